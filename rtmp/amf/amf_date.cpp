#include "rtmp/amf/amf_date.h"

#include "media/flash_stream.h"

int CAmfDate::Encode(CFlashStream& stream)
{
    CAmfType::Encode(stream);
    stream.PutDouble(m_time);
    return stream.PutUI16(m_zone, TRUE);
}

int CAmfDate::Decode(CFlashStream& stream)
{
    // A truncated date must not pass for one read whole.
    const int rv = stream.GetDouble(m_time);
    return RV_SUCCEEDED(rv) ? stream.GetUI16(m_zone, TRUE) : rv;
}
