/*
 * Builds, writes and reads an object: an optional marker, a class name for typed objects, then the
 * member list, which is handed the result so far. The typed setters wrap their value and go
 * through Set.
 */
#include "rtmp/amf/amf_simple_object.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_number.h"

CAmfSimpleObject::CAmfSimpleObject(BYTE includeType, AmfType type)
    : CAmfType(type), m_bIncludeType(includeType), m_className(0)
{
}

void CAmfSimpleObject::Set(const std::string& name, CAmfType* value)
{
    // Include type 0 writes the name as length and bytes, without a string marker.
    m_members.Append(new CAmfSimpleKeyValue(name, value, 0));
}

void CAmfSimpleObject::SetString(const std::string& name, const std::string& text)
{
    Set(name, new CAmfString(text, 0));
}

void CAmfSimpleObject::SetNumber(const std::string& name, double value)
{
    Set(name, new CAmfNumber(value));
}

void CAmfSimpleObject::SetBoolean(const std::string& name, BYTE value)
{
    Set(name, new CAmfBoolean(value));
}

int CAmfSimpleObject::Encode(CFlashStream& stream)
{
    int rv = RV_OK;
    if (m_bIncludeType) {
        rv = CAmfType::Encode(stream);
    }
    if (m_type == AMF_CLASS_OBJECT) {
        rv = m_className.Encode(stream);
    }
    return m_members.Encode(stream, rv);
}

DWORD CAmfSimpleObject::GetEncodeLen() const
{
    // Has to mirror Encode term by term, since writers size their stream from it.
    return (m_bIncludeType ? 1 : 0) + (m_type == AMF_CLASS_OBJECT ? m_className.GetEncodeLen() : 0) +
           m_members.GetEncodeLen();
}

int CAmfSimpleObject::Decode(CFlashStream& stream)
{
    int rv = RV_OK;
    if (m_bIncludeType) {
        UI8 var = static_cast<UI8>(m_type);
        rv = stream.GetUI8(var);
        RV_ASSERT(var == AMF_OBJECT || var == AMF_CLASS_OBJECT);
        // The marker read decides the form from here on: an object made as AMF_OBJECT that meets
        // 0x10 goes on to read a class name.
        m_type = static_cast<AmfType>(var);
    }
    if (m_type == AMF_CLASS_OBJECT) {
        rv = m_className.Decode(stream);
    }
    return m_members.Decode(stream, 0, rv);
}
