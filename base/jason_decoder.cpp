#include "base/jason_decoder.h"

#include <cstdint>
#include <cstdlib>

#include "base/log_wrapper.h"

using MorvexLibrary::cJSON;

namespace {

// The compact JSON text of `item`, empty when out of memory.
std::string Print(const cJSON* item)
{
    char* printed = cJSON_PrintUnformatted(item);
    if (printed == nullptr) {
        return std::string();
    }
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

}  // namespace

CJasonDecoder::CJasonDecoder(const std::string& strContent)
{
    Parse(strContent);
}

int CJasonDecoder::Parse(const std::string& strContent)
{
    return ParseAs(strContent, Want::kObjectOrArray);
}

int CJasonDecoder::ParseArray(const std::string& strContent)
{
    return ParseAs(strContent, Want::kArray);
}

int CJasonDecoder::GetValue(const std::string& key, std::string& value) const
{
    const auto found = m_mapMembers.find(key);
    if (found != m_mapMembers.end()) {
        value = found->second;
    }
    return RV_OK;
}

int CJasonDecoder::GetValue(const std::string& key, int& value) const
{
    const auto found = m_mapMembers.find(key);
    if (found != m_mapMembers.end()) {
        value = static_cast<int32_t>(static_cast<uint32_t>(strtol(found->second.c_str(), nullptr, 10)));
    }
    return RV_OK;
}

// Member values are neither logged nor echoed: they may hold session ids.
int CJasonDecoder::ParseAs(const std::string& strContent, Want want)
{
    if (strContent.find_first_not_of(" \t\r\n") == std::string::npos) {
        return RV_OK;
    }
    if (strContent.size() > kMaxTextSize) {
        RV_LOG_WARN("CJasonDecoder::Parse, text too large, size=" << strContent.size());
        return RV_ERROR_INVALID_ARG;
    }
    // The length takes in the terminating null so that cJSON refuses
    // anything after the value.
    cJSON* root = cJSON_ParseWithLengthOpts(strContent.c_str(), strContent.size() + 1, nullptr, 1);
    const bool isArray = cJSON_IsArray(root);
    const bool wanted = isArray || (want == Want::kObjectOrArray && cJSON_IsObject(root));
    if (wanted && isArray) {
        AddElements(root);
    } else if (wanted) {
        AddMembers(root);
    } else {
        RV_LOG_WARN("CJasonDecoder::Parse, not a JSON " << (want == Want::kArray ? "array" : "object or array")
                                                        << ", size=" << strContent.size());
    }
    cJSON_Delete(root);
    return wanted ? RV_OK : RV_ERROR_INVALID_ARG;
}

void CJasonDecoder::AddMembers(const cJSON* object)
{
    for (const cJSON* member = object->child; member != nullptr; member = member->next) {
        m_mapMembers[member->string] = cJSON_IsString(member) ? std::string(member->valuestring) : Print(member);
    }
}

void CJasonDecoder::AddElements(const cJSON* array)
{
    for (const cJSON* element = array->child; element != nullptr; element = element->next) {
        if (cJSON_IsObject(element)) {
            m_lstElements.push_back(Print(element));
        }
    }
}
