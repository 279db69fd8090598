// One timed unit of a recorded session on its way from a source to the
// player: a piece of media (audio, or video as TAG_TYPE_AVC_*), or a data
// unit (TAG_TYPE_DATA) carrying one event record. A value type: the unit owns
// its payload chain and its record, and a copy duplicates the chain (sharing
// the blocks) and copies the record.
//
//   unit = time-stamp:32 tag-type:16 stream-id:16 [record] [payload]
//
// little-endian; the record (its base fields only) travels only on a data
// unit, and the payload takes the rest. GetLength does not count the payload.
#pragma once

#include "base/data_package.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "playback/reader/data_info.h"

class CFlvData
{
public:
    CFlvData() = default;
    // With bDuplicate the unit holds a duplicate of the package; otherwise it
    // takes the package itself, which the caller no longer releases.
    CFlvData(DWORD dwTimeStamp, TagType tagType, WORD wStreamID, CDataPackage& package, BYTE bDuplicate);
    // A data unit of stream 1 holding a copy of the record; the caller keeps
    // its own.
    CFlvData(const CDataInfo* pDataInfo, DWORD dwTimeStamp);
    CFlvData(const CFlvData& other);
    CFlvData& operator=(const CFlvData& other);
    // Takes the other unit's payload and record; the other is left empty.
    CFlvData(CFlvData&& other) noexcept;
    CFlvData& operator=(CFlvData&& other) noexcept;
    ~CFlvData();

    // A new record of the kind the code names. Fields the source really has
    // are copied; a source of a plainer kind (a decoded record) leaves the
    // kind's own fields at their defaults. Null for a null source.
    static CDataInfo* CopyDataInfo(const CDataInfo* pSource);

    // Encode writes the fixed fields and the record into the package's free
    // room and links a duplicate of the payload behind it. Decode reads from
    // the package; on a data unit the rest of the input stays unread.
    // 0, or 10009 when the stream goes bad.
    int Encode(CDataPackage& package) const;
    int Decode(CDataPackage& package);
    DWORD GetLength() const;

    DWORD m_dwTimeStamp = 0;
    TagType m_TagType = static_cast<TagType>(0);
    // 1 the main FLV file (and every data unit), 2 the sub-record's, 0 unknown.
    WORD m_wStreamID = 0;
    CDataPackage* m_pPackage = nullptr;
    CDataInfo* m_pDataInfo = nullptr;

private:
    void Release();
    // Releases what the unit holds and takes the other's fixed fields.
    void ReplaceFields(const CFlvData& other);
    BOOL CarriesRecord() const { return m_TagType == TAG_TYPE_DATA && m_pDataInfo != nullptr; }
};
