// AMF0 object and typed object:
//   object       = 0x03 *(object-property) object-end
//   typed-object = 0x10 u16-length class-name *(object-property) object-end
// The marker is written and read only with the include-type flag set (the
// connect command's object); objects read as members or parameters are made
// with it clear, since their marker was read already, and write it again.
// The object owns its members; a value handed to Set becomes owned.
#pragma once

#include <string>

#include "rtmp/amf/amf_member_list.h"
#include "rtmp/amf/amf_string.h"

class CAmfSimpleObject : public CAmfType
{
public:
    // type: AMF_OBJECT or AMF_CLASS_OBJECT.
    CAmfSimpleObject(BYTE includeType, AmfType type);

    void SetIncludeType(BYTE on) { m_bIncludeType = on; }
    // Appends a member; a repeated name adds a second member.
    void Set(const std::string& name, CAmfType* value);
    void SetString(const std::string& name, const std::string& text);
    void SetNumber(const std::string& name, double value);
    void SetBoolean(const std::string& name, BYTE value);
    // The value of the first member so named, or null.
    CAmfType* GetValue(const std::string& name) const { return m_members.Find(name); }

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override;
    int Decode(CFlashStream& stream) override;

private:
    BYTE m_bIncludeType;
    CAmfString m_className;
    CAmfMemberList m_members;
};
