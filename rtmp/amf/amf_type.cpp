/*
 * Gives the value classes their shared marker write, a Decode that refuses, and the count of
 * unread bytes, 0 without a buffer.
 */
#include "rtmp/amf/amf_type.h"

#include "media/flash_stream.h"

int CAmfType::Encode(CFlashStream& stream)
{
    return stream.PutUI8(static_cast<UI8>(m_type));
}

int CAmfType::Decode(CFlashStream&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

DWORD CAmfType::BytesLeft(CFlashStream& stream)
{
    const CDataPackage* data = stream.GetBuf();
    return data ? data->GetPackageLength() : 0;
}
