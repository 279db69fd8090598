/*
 * Writes and reads one named member: the key goes through a string, the value through a class that
 * the value reader picks from the marker byte. The member deletes its value when it is destroyed
 * or decoded again.
 */
#include "rtmp/amf/amf_simple_key_value.h"

#include "media/flash_stream.h"
#include "rtmp/amf/amf_value_reader.h"

CAmfSimpleKeyValue::CAmfSimpleKeyValue(BYTE includeType) : m_key(0), m_pValue(nullptr)
{
    m_key.SetIncludeType(includeType);
}

CAmfSimpleKeyValue::CAmfSimpleKeyValue(const std::string& name, CAmfType* value, BYTE includeType)
    : m_key(name, 0), m_pValue(value)
{
    // The key's text constructor turns its marker on, so the flag has to be set afterwards.
    m_key.SetIncludeType(includeType);
}

CAmfSimpleKeyValue::~CAmfSimpleKeyValue()
{
    delete m_pValue;
}

int CAmfSimpleKeyValue::Encode(CFlashStream& stream)
{
    m_key.Encode(stream);
    // A member without value was read from null; it is written as null, so
    // that the members behind it still parse.
    return m_pValue ? m_pValue->Encode(stream) : stream.PutUI8(AMF_NULL);
}

DWORD CAmfSimpleKeyValue::GetEncodeLen() const
{
    return m_key.GetEncodeLen() + (m_pValue ? m_pValue->GetEncodeLen() : 1);
}

int CAmfSimpleKeyValue::Decode(CFlashStream& stream)
{
    m_key.Decode(stream);
    UI8 marker = 0;
    int rv = stream.GetUI8(marker);
    if (RV_FAILED(rv)) {
        return rv;
    }
    delete m_pValue;
    m_pValue = nullptr;
    // For null and undefined rv keeps the success of the marker read above.
    if (!CAmfValueReader::Read(stream, marker, AMF_READER_MEMBER, m_pValue, rv)) {
        return RV_ERROR_NOT_IMPLEMENTED;
    }
    return rv;
}
