// The AVC video body behind its first byte (0x17 or 0x27):
//
//   avc-packet-type:8 (0 configuration record, 1 NAL units)
//   composition-time:24 (unsigned, milliseconds) data
//
// The data is an AVC decoder configuration record after packet type 0, and
// NAL units each behind a 4-byte big-endian length after packet type 1.
#pragma once

#include "base/data_package.h"
#include "base/types.h"

class CFlashStream;

class CKVFlvAVCVideo
{
public:
    CKVFlvAVCVideo();
    // NAL units. With bDuplicate the object keeps a duplicate of data (shared
    // bytes) and owns it; otherwise it uses the caller's package, which must
    // outlive the object.
    CKVFlvAVCVideo(CDataPackage& data, UI24 dwCompositionTime, BOOL bDuplicate);
    // A decoder configuration record, composition time 0.
    CKVFlvAVCVideo(CDataPackage& data, BOOL bDuplicate);
    ~CKVFlvAVCVideo();

    CKVFlvAVCVideo(const CKVFlvAVCVideo&) = delete;
    CKVFlvAVCVideo& operator=(const CKVFlvAVCVideo&) = delete;

    // 10015 without data.
    int Encode(CFlashStream& stream);
    // Takes every byte left in the stream as the data (shared, owned).
    int Decode(CFlashStream& stream);
    UI32 GetEncodeLen() const;

    BOOL IsSequenceHeader() const { return m_bSequenceHeader; }
    UI32 GetCompositionTime() const { return m_dwCompositionTime; }
    CDataPackage* GetData() const { return m_avcData; }

private:
    static constexpr UI32 kHeaderLen = 4;

    void ReleaseData();

    UI32 m_dwCompositionTime;
    BOOL m_bSequenceHeader;
    CDataPackage* m_avcData;
    BOOL m_bOwnData;
};
