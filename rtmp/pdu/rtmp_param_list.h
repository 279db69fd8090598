// The parameters of a command or data message: AMF values in order, owned
// or not as the message says.
#pragma once

#include "rtmp/amf/amf_value_reader.h"

class CRtmpParamList
{
public:
    explicit CRtmpParamList(BYTE owns) : m_bOwns(owns) {}
    ~CRtmpParamList();

    CRtmpParamList(const CRtmpParamList&) = delete;
    CRtmpParamList& operator=(const CRtmpParamList&) = delete;

    void Append(CAmfType* value) { m_values.push_back(value); }
    const AmfValueList& Get() const { return m_values; }
    // Null when index is out of range.
    CAmfType* At(DWORD index) const { return index < m_values.size() ? m_values[index] : nullptr; }

    DWORD GetEncodeLen() const;
    // Writes every value, also those behind one that failed; returns the
    // last result, starting from rv.
    int Encode(CFlashStream& stream, int rv);
    // The reader's parameter loop (CAmfValueReader::DecodeList).
    int Decode(CFlashStream& stream, AmfReader reader, int rv);

private:
    AmfValueList m_values;
    BYTE m_bOwns;
};
