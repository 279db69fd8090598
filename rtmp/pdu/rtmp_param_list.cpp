/*
 * Keeps the AMF values of a message in order and runs the length, encode and decode steps over
 * them.
 */
#include "rtmp/pdu/rtmp_param_list.h"

#include "base/log_wrapper.h"

CRtmpParamList::~CRtmpParamList()
{
    // Values that are not owned belong to whoever appended them and must outlive the last Encode.
    if (!m_bOwns) {
        return;
    }
    for (CAmfType* value : m_values) {
        delete value;
    }
}

DWORD CRtmpParamList::GetEncodeLen() const
{
    DWORD length = 0;
    for (const CAmfType* value : m_values) {
        length += value->GetEncodeLen();
    }
    return length;
}

int CRtmpParamList::Encode(CFlashStream& stream, int rv)
{
    // Each result replaces the one before; an empty list returns the caller's rv unchanged.
    for (CAmfType* value : m_values) {
        rv = value->Encode(stream);
        RV_ASSERT(RV_SUCCEEDED(rv));
    }
    return rv;
}

int CRtmpParamList::Decode(CFlashStream& stream, AmfReader reader, int rv)
{
    return CAmfValueReader::DecodeList(stream, reader, m_values, rv);
}
