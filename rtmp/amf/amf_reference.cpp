/*
 * Writes the marker and a 16-bit index; Decode reads the index alone and does not resolve it.
 */
#include "rtmp/amf/amf_reference.h"

#include "media/flash_stream.h"

int CAmfReference::Encode(CFlashStream& stream)
{
    CAmfType::Encode(stream);
    return stream.PutUI16(m_index, TRUE);
}

int CAmfReference::Decode(CFlashStream& stream)
{
    return stream.GetUI16(m_index, TRUE);
}
