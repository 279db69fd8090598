#include "base/jason_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/log_wrapper.h"

using MorvexLibrary::cJSON;

namespace {

// cJSON skips every byte up to the space between tokens.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

size_t SkipBlanks(const std::string& text, size_t pos)
{
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    return pos;
}

// Just past the string whose opening quote is at `pos`.
size_t StringEnd(const std::string& text, size_t pos)
{
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        pos += text[pos] == '\\' ? 1 : 0;
    }
    return std::min(pos + 1, text.size());
}

// Just past the value that starts at `pos`.
size_t ValueEnd(const std::string& text, size_t pos)
{
    int depth = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = StringEnd(text, i) - 1;
            if (depth == 0) {
                return i + 1;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth <= 0) {
                return depth == 0 ? i + 1 : i;
            }
        } else if (depth == 0 && (c == ',' || IsBlank(c))) {
            return i;
        }
    }
    return text.size();
}

// text[begin, end) without the blanks between tokens.
std::string Compact(const std::string& text, size_t begin, size_t end)
{
    std::string compact;
    compact.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '"') {
            const size_t close = StringEnd(text, i);
            compact.append(text, i, close - i);
            i = close - 1;
        } else if (!IsBlank(text[i])) {
            compact += text[i];
        }
    }
    return compact;
}

// The compact texts of the values of the top-level object or array, in
// order, read from a text cJSON accepted: numbers keep the digits they
// were written with, which a reprint of cJSON's double would not.
std::vector<std::string> TopLevelValueTexts(const std::string& text)
{
    std::vector<std::string> values;
    size_t pos = SkipBlanks(text, text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
    const bool object = pos < text.size() && text[pos] == '{';
    pos = SkipBlanks(text, pos + 1);
    while (pos < text.size() && text[pos] != '}' && text[pos] != ']') {
        if (object) {
            pos = SkipBlanks(text, StringEnd(text, pos));  // the name, then ':'
            pos = SkipBlanks(text, pos + 1);
        }
        const size_t end = ValueEnd(text, pos);
        values.push_back(Compact(text, pos, end));
        pos = SkipBlanks(text, end);
        if (pos < text.size() && text[pos] == ',') {
            pos = SkipBlanks(text, pos + 1);
        }
    }
    return values;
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
    if (wanted) {
        const std::vector<std::string> texts = TopLevelValueTexts(strContent);
        if (isArray) {
            AddElements(root, texts);
        } else {
            AddMembers(root, texts);
        }
    } else {
        RV_LOG_WARN("CJasonDecoder::Parse, not a JSON " << (want == Want::kArray ? "array" : "object or array")
                                                        << ", size=" << strContent.size());
    }
    cJSON_Delete(root);
    return wanted ? RV_OK : RV_ERROR_INVALID_ARG;
}

void CJasonDecoder::AddMembers(const cJSON* object, const std::vector<std::string>& texts)
{
    size_t index = 0;
    for (const cJSON* member = object->child; member != nullptr && index < texts.size(); member = member->next) {
        m_mapMembers[member->string] = cJSON_IsString(member) ? std::string(member->valuestring) : texts[index];
        ++index;
    }
}

void CJasonDecoder::AddElements(const cJSON* array, const std::vector<std::string>& texts)
{
    size_t index = 0;
    for (const cJSON* element = array->child; element != nullptr && index < texts.size(); element = element->next) {
        if (cJSON_IsObject(element)) {
            m_lstElements.push_back(texts[index]);
        }
        ++index;
    }
}
