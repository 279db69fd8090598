// One member of an AMF object or ECMA array:
//   object-property = u16-length name-bytes value
// The name is a string without marker; the value carries its marker. A
// member read from null or undefined has no value and is written as null.
// The member owns its value.
#pragma once

#include <string>

#include "rtmp/amf/amf_string.h"

class CAmfSimpleKeyValue
{
public:
    // An empty member to read into.
    explicit CAmfSimpleKeyValue(BYTE includeType);
    // Takes value over (it may be null).
    CAmfSimpleKeyValue(const std::string& name, CAmfType* value, BYTE includeType);
    ~CAmfSimpleKeyValue();

    CAmfSimpleKeyValue(const CAmfSimpleKeyValue&) = delete;
    CAmfSimpleKeyValue& operator=(const CAmfSimpleKeyValue&) = delete;

    const std::string& GetName() const { return m_key.GetValue(); }
    // Still owned by the member; null for null and undefined.
    CAmfType* GetValue() const { return m_pValue; }

    // The key, then the value (or the null marker); the value's result.
    int Encode(CFlashStream& stream);
    DWORD GetEncodeLen() const;
    // Key, marker (from the member reader's set), value.
    int Decode(CFlashStream& stream);

private:
    CAmfString m_key;
    CAmfType* m_pValue;
};
