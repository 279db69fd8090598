// Builds one flat JSON object, optionally framed as a call: name({...}), the
// framing of the live command channel's replies. Members are kept in the
// order added; data items form a "data" array of {"type","content"} objects
// written last. The text is printed by cJSON, so keys and values are escaped
// whatever they hold. One thread.
#pragma once

#include <string>

#include "base/json.h"
#include "base/types.h"

class CJasonEncoder
{
public:
    // With `name` empty the text is the bare object.
    explicit CJasonEncoder(const std::string& name);
    ~CJasonEncoder();
    CJasonEncoder(const CJasonEncoder&) = delete;
    CJasonEncoder& operator=(const CJasonEncoder&) = delete;

    // Each adds one member, a key added twice appearing twice; an empty key is
    // refused with RV_ERROR_FAILURE.
    int Add(const std::string& strKey, const std::string& value);
    int Add(const std::string& strKey, long value);
    int Add(const std::string& strKey, DWORD value);
    // Fixed notation with six decimals (1.5 gives 1.500000); a value that is
    // not finite has no JSON form and is refused with RV_ERROR_INVALID_ARG.
    int Add(const std::string& strKey, double value);
    // One item of the "data" array.
    int AddArray(const std::string& type, const std::string& content);

    // Prints what was added so far as the text; calling it again after more
    // additions prints them all anew.
    int End();
    // The text of the last End(), empty before.
    const std::string& GetText() const { return m_strText; }
    // Forgets the members, the items, the text and the name.
    void Clear();

private:
    int AddMember(const std::string& strKey, MorvexLibrary::cJSON* value);

    std::string m_strName;
    std::string m_strText;
    MorvexLibrary::cJSON* m_pMembers;
    MorvexLibrary::cJSON* m_pData = nullptr;  // null until the first item
};
