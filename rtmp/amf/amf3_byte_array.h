// An AMF3 byte array inside an AMF0 stream:
//   amf3-byte-array = 0x11 0x0C U29(length * 2 + 1) bytes
// U29 is AMF3's variable-length integer: 1 to 4 bytes, 7 bits per byte with
// the top bit set when another byte follows, all 8 bits in the fourth byte.
// The 0x11 switch marker is read by whoever chose the class; Decode reads
// the 0x0C behind it. The array frees its bytes only when it owns them.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmf3ByteArray : public CAmfType
{
public:
    CAmf3ByteArray() : CAmfType(AMF_SWITCH_TO_AMF3) {}
    // copy set: the array copies data and owns the copy. Clear: it refers to
    // the caller's bytes, which must outlive it.
    CAmf3ByteArray(BYTE* data, DWORD length, BYTE copy);
    ~CAmf3ByteArray() override;

    CAmf3ByteArray(const CAmf3ByteArray&) = delete;
    CAmf3ByteArray& operator=(const CAmf3ByteArray&) = delete;

    BYTE* GetBuf() const { return m_buf; }
    DWORD GetLength() const { return m_dwLength; }

    // The U29 form of n * 2 + 1 (the low bit marks the bytes as inline).
    static int WriteInt(int n, CFlashStream& stream);
    static int ReadInt(int& n, CFlashStream& stream);

    // Without bytes it writes nothing and returns 0 (and its length is 0).
    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override;
    int Decode(CFlashStream& stream) override;

private:
    void Clear();

    DWORD m_dwLength = 0;
    BYTE* m_buf = nullptr;
    BYTE m_bOwns = 0;
};
