/*
 * Builds, writes and reads a list of named values with a count in front. The Set overloads wrap
 * plain values in AMF objects and pass them to the first one, which appends to m_members. Encode
 * and Decode handle the count here and leave the members and the end marker to that list.
 */
#include "rtmp/amf/amf_ecma_array.h"

#include "media/flash_stream.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"

CAmfECMAArray::CAmfECMAArray(DWORD count) : CAmfType(AMF_ECMA_ARRAY), m_dwCount(count)
{
}

// Appends without looking for the name, so setting a name twice keeps both members in order.
void CAmfECMAArray::Set(const std::string& name, CAmfType* value)
{
    m_members.Append(new CAmfSimpleKeyValue(name, value, 0));
}

void CAmfECMAArray::Set(const std::string& name, const std::string& text)
{
    // The string picks the long form by itself for long texts.
    Set(name, static_cast<CAmfType*>(new CAmfString(text, 0)));
}

void CAmfECMAArray::Set(const std::string& name, double value)
{
    Set(name, static_cast<CAmfType*>(new CAmfNumber(value)));
}

void CAmfECMAArray::SetBoolean(const std::string& name, BYTE value)
{
    Set(name, static_cast<CAmfType*>(new CAmfBoolean(value)));
}

int CAmfECMAArray::GetKeyValue(DWORD index, std::string& name, CAmfType*& value) const
{
    const AmfKeyValueList& members = m_members.Get();
    if (index >= members.size()) {
        return RV_ERROR_INVALID_ARG;
    }
    name = members[index]->GetName();
    value = members[index]->GetValue();
    return RV_OK;
}

int CAmfECMAArray::Encode(CFlashStream& stream)
{
    // The count is taken from the list, whatever the constructor or an earlier read left there.
    m_dwCount = static_cast<DWORD>(m_members.Get().size());
    CAmfType::Encode(stream);
    const int rv = stream.PutUI32(m_dwCount == 1 ? 0 : m_dwCount, TRUE);
    return m_members.Encode(stream, rv);
}

int CAmfECMAArray::Decode(CFlashStream& stream)
{
    const int rv = stream.GetUI32(m_dwCount, TRUE);
    return m_members.Decode(stream, m_dwCount, rv);
}
