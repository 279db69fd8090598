/*
 * Writes a flag as its marker and one byte; reading takes only the byte and turns any nonzero
 * value into 1.
 */
#include "rtmp/amf/amf_boolean.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

int CAmfBoolean::Encode(CFlashStream& stream)
{
    const int rv = CAmfType::Encode(stream);
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    return stream.PutUI8(m_value ? 1 : 0);
}

int CAmfBoolean::Decode(CFlashStream& stream)
{
    UI8 byte = 0;
    const int rv = stream.GetUI8(byte);
    if (RV_SUCCEEDED(rv)) {
        m_value = byte ? 1 : 0;
    }
    return rv;
}
