/*
 * Writes and reads a double behind the one-byte marker; a failed marker write stops Encode before
 * the body.
 */
#include "rtmp/amf/amf_number.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

int CAmfNumber::Encode(CFlashStream& stream)
{
    const int rv = CAmfType::Encode(stream);
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    return stream.PutDouble(m_value);
}

int CAmfNumber::Decode(CFlashStream& stream)
{
    return stream.GetDouble(m_value);
}
