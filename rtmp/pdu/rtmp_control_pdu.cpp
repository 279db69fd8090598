/*
 * Encodes and decodes the bodies of the control messages, every number most significant byte
 * first. Sizes are not checked here: the caller supplies a stream holding the whole body, and the
 * last access gives the bandwidth messages their result.
 */
#include "rtmp/pdu/rtmp_control_pdu.h"

#include "media/flash_stream.h"

template <RtmpObjectType kType>
int CRtmpWordPdu<kType>::Encode(CFlashStream& stream)
{
    return stream.PutUI32(m_dwValue, TRUE);
}

template <RtmpObjectType kType>
int CRtmpWordPdu<kType>::Decode(CFlashStream& stream)
{
    return stream.GetUI32(m_dwValue, TRUE);
}

// The template's method bodies are visible in this source only, so each type code a class derives
// from must be instantiated here or linking fails.
template class CRtmpWordPdu<RTMP_OBJECT_CHUNK_SIZE>;
template class CRtmpWordPdu<RTMP_OBJECT_BYTES_READ>;
template class CRtmpWordPdu<RTMP_OBJECT_SERVER_BW>;

int CRtmpClientBandwidth::Encode(CFlashStream& stream)
{
    stream.PutUI32(m_dwSize, TRUE);
    return stream.PutUI8(m_byLimitType);
}

int CRtmpClientBandwidth::Decode(CFlashStream& stream)
{
    stream.GetUI32(m_dwSize, TRUE);
    return stream.GetUI8(m_byLimitType);
}

int CRtmpPing::Encode(CFlashStream& stream)
{
    stream.PutUI16(m_wEvent, TRUE);
    stream.PutUI32(m_dwValue1, TRUE);
    if (m_dwValue2 != kNoValue) {
        stream.PutUI32(m_dwValue2, TRUE);
    }
    if (m_dwValue3 != kNoValue) {
        stream.PutUI32(m_dwValue3, TRUE);
    }
    return RV_OK;
}

int CRtmpPing::Decode(CFlashStream& stream)
{
    stream.GetUI16(m_wEvent, TRUE);
    stream.GetUI32(m_dwValue1, TRUE);
    // The body's length alone tells how many values follow, so absent ones keep kNoValue.
    if (!stream.Eof(TRUE)) {
        stream.GetUI32(m_dwValue2, TRUE);
    }
    if (!stream.Eof(TRUE)) {
        stream.GetUI32(m_dwValue3, TRUE);
    }
    return RV_OK;
}

DWORD CRtmpPing::GetLength() const
{
    // Two bytes of event and four of first value: 6, 10 or 14 in all.
    return 6 + (m_dwValue2 != kNoValue ? 4 : 0) + (m_dwValue3 != kNoValue ? 4 : 0);
}
