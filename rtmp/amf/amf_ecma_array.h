// AMF0 ECMA (associative) array:
//   ecma-array = 0x08 u32-associative-count *(object-property) object-end
// The marker is always written. A one-member array writes the count 0 (as
// the service's peers expect); reading takes the count as the number of
// members to read before looking for the end marker, so either form reads
// back whole. The array owns its members; a value handed to Set becomes owned.
#pragma once

#include <string>

#include "rtmp/amf/amf_member_list.h"

class CAmfECMAArray : public CAmfType
{
public:
    // Readers pass 0.
    explicit CAmfECMAArray(DWORD count);

    void Set(const std::string& name, CAmfType* value);
    // A string member; long form above 65535 bytes.
    void Set(const std::string& name, const std::string& text);
    void Set(const std::string& name, double value);
    void SetBoolean(const std::string& name, BYTE value);

    // 10008 (nothing touched) when index is out of range; the value stays
    // owned by the array.
    int GetKeyValue(DWORD index, std::string& name, CAmfType*& value) const;
    const AmfKeyValueList& GetValue() const { return m_members.Get(); }
    const AmfKeyValueList& GetArray() const { return m_members.Get(); }

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override { return 1 + 4 + m_members.GetEncodeLen(); }
    int Decode(CFlashStream& stream) override;

private:
    DWORD m_dwCount;
    CAmfMemberList m_members;
};
