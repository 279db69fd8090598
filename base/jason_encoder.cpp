/*
 * Collects members in one cJSON tree and data items in a second, separate array, and turns both
 * into text only in End. Every Add overload builds a cJSON value and passes it to AddMember, which
 * takes it over. The array is lent to the member tree while printing and taken back afterwards, so
 * adding and printing can alternate.
 */
#include "base/jason_encoder.h"

#include <charconv>
#include <cmath>

#include "base/log_wrapper.h"

using MorvexLibrary::cJSON;

CJasonEncoder::CJasonEncoder(const std::string& name)
    : m_strName(name)
    , m_pMembers(cJSON_CreateObject())
{
}

CJasonEncoder::~CJasonEncoder()
{
    cJSON_Delete(m_pMembers);
    cJSON_Delete(m_pData);
}

int CJasonEncoder::Add(const std::string& strKey, const std::string& value)
{
    return AddMember(strKey, cJSON_CreateString(value.c_str()));
}

// Numbers go in as raw text so that their digits stay exactly as formatted.
int CJasonEncoder::Add(const std::string& strKey, long value)
{
    return AddMember(strKey, cJSON_CreateRaw(std::to_string(value).c_str()));
}

int CJasonEncoder::Add(const std::string& strKey, DWORD value)
{
    return AddMember(strKey, cJSON_CreateRaw(std::to_string(value).c_str()));
}

int CJasonEncoder::Add(const std::string& strKey, double value)
{
    if (!std::isfinite(value)) {
        RV_LOG_WARN("CJasonEncoder::Add, value of " << strKey.c_str() << " is not finite");
        return RV_ERROR_INVALID_ARG;
    }
    // "%f" digits, with a point whatever the process's locale.
    char text[400];  // DBL_MAX has 309 integer digits
    // One byte is held back for the null written at end.ptr. The longest result, a sign, 309
    // digits, a point and six decimals, takes 317 characters.
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text) - 1, value, std::chars_format::fixed, 6);
    *end.ptr = '\0';
    return AddMember(strKey, cJSON_CreateRaw(text));
}

int CJasonEncoder::AddArray(const std::string& type, const std::string& content)
{
    if (m_pData == nullptr) {
        m_pData = cJSON_CreateArray();
    }
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "type", type.c_str());
    cJSON_AddStringToObject(item, "content", content.c_str());
    return cJSON_AddItemToArray(m_pData, item) ? RV_OK : RV_ERROR_OUT_OF_MEMORY;
}

int CJasonEncoder::End()
{
    // The items join the members only for printing, so later additions still
    // land before them.
    if (m_pData != nullptr) {
        cJSON_AddItemToObject(m_pMembers, "data", m_pData);
    }
    char* printed = cJSON_PrintUnformatted(m_pMembers);
    // Needed after a failed print as well: an array left in the member tree would be freed twice,
    // once with m_pMembers and once as m_pData.
    if (m_pData != nullptr) {
        cJSON_DetachItemViaPointer(m_pMembers, m_pData);
    }
    if (printed == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // With the name f and one member a of 1, the text is f({"a":1}).
    m_strText = m_strName.empty() ? std::string(printed) : m_strName + "(" + printed + ")";
    cJSON_free(printed);
    return RV_OK;
}

void CJasonEncoder::Clear()
{
    cJSON_Delete(m_pMembers);
    m_pMembers = cJSON_CreateObject();
    cJSON_Delete(m_pData);
    m_pData = nullptr;
    m_strText.clear();
    m_strName.clear();
}

// Takes `value` in every case.
int CJasonEncoder::AddMember(const std::string& strKey, cJSON* value)
{
    if (strKey.empty()) {
        RV_ASSERT_FAILED("!strKey.empty()");
        cJSON_Delete(value);
        return RV_ERROR_FAILURE;
    }
    // A value that could not be created arrives as null, which cJSON refuses to add, so it too
    // ends as out of memory.
    return cJSON_AddItemToObject(m_pMembers, strKey.c_str(), value) ? RV_OK : RV_ERROR_OUT_OF_MEMORY;
}
