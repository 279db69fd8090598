// XML escaping and the plain-text element and attribute scanners that read
// the servers' short XML answers.
#include <cctype>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/util_api.h"

namespace {

struct Entity
{
    char ch;
    const char* text;
};

const Entity kEntities[] = {{'>', "&gt;"}, {'<', "&lt;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'"', "&quot;"}};

const char* EntityOf(char c)
{
    for (const Entity& e : kEntities) {
        if (e.ch == c)
            return e.text;
    }
    return nullptr;
}

}  // namespace

int CUtilAPI::XMLSCEncode(const std::string& in, std::string& out)
{
    if (in.find_first_of("\"&'<>") == std::string::npos) {
        out = in;
        return RV_OK;
    }
    out.reserve(out.size() + in.size() + in.size() / 4);
    for (char c : in) {
        const char* entity = EntityOf(c);
        if (entity) {
            out += entity;
        } else {
            out += c;
        }
    }
    return RV_OK;
}

int CUtilAPI::XMLSCDecode(const std::string& in, std::string& out)
{
    std::string decoded;
    size_t pos = 0;
    for (size_t amp = in.find('&'); amp != std::string::npos; amp = in.find('&', pos)) {
        decoded.append(in, pos, amp - pos);
        RV_ASSERT(in.size() >= amp + 3);
        const Entity* found = nullptr;
        for (const Entity& e : kEntities) {
            if (in.compare(amp, strlen(e.text), e.text) == 0) {
                found = &e;
                break;
            }
        }
        if (!found) {
            RV_ASSERT(FALSE);
            out.swap(decoded);
            return RV_ERROR_INVALID_STATE;
        }
        decoded += found->ch;
        pos = amp + strlen(found->text);
    }
    decoded.append(in, pos, std::string::npos);
    out.swap(decoded);
    return RV_OK;
}

// Finds "<name" from `pos` (a prefix match: "item" also matches "<items"),
// then its '>'. A self-closed tag is returned whole. Otherwise the element
// ends at the first "</name>" and `out` is either the whole element or the
// text from the open tag's start plus the length of "<name>"; with attributes
// that start lies inside the open tag, and callers depend on it. `pos` moves
// one character beyond the closing tag.
int CUtilAPI::XMLGetElement(const std::string& xml, unsigned int& pos, const std::string& name, std::string& out,
                            BOOL withTags)
{
    const std::string openTag = "<" + name;
    const size_t open = xml.find(openTag, pos);
    if (open == std::string::npos)
        return RV_ERROR_FAILURE;
    const size_t gt = xml.find('>', open + openTag.size());
    if (gt == std::string::npos)
        return RV_ERROR_FAILURE;

    if (xml[gt - 1] == '/') {
        pos = unsigned(gt + 1);
        out = xml.substr(open, gt + 1 - open);
        return RV_OK;
    }

    const std::string closeTag = "</" + name + ">";
    const size_t close = xml.find(closeTag, open);
    if (close == std::string::npos)
        return RV_ERROR_FAILURE;

    const size_t end = close + closeTag.size();
    pos = unsigned(end + 1);
    if (withTags) {
        out = xml.substr(open, end - open);
    } else {
        const size_t start = open + openTag.size() + 1;
        out = start < close ? xml.substr(start, close - start) : std::string();
    }
    return RV_OK;
}

// The first occurrence of `name` that follows a blank and is followed by
// white space or '=' names the attribute; its value stands between the next
// pair of double quotes, or of single quotes when no double quote follows.
int CUtilAPI::XMLGetAttribute(const std::string& xml, const std::string& name, std::string& value)
{
    if (name.empty())
        return RV_ERROR_NOT_FOUND;
    size_t at = xml.find(name);
    for (;; at = xml.find(name, at + 1)) {
        if (at == std::string::npos)
            return RV_ERROR_NOT_FOUND;
        const size_t after = at + name.size();
        if (after >= xml.size())
            return RV_ERROR_NOT_FOUND;
        const char next = xml[after];
        if (at > 0 && xml[at - 1] == ' ' && (isspace(static_cast<unsigned char>(next)) || next == '=')) {
            break;
        }
    }

    char quote = '"';
    size_t first = xml.find(quote, at);
    if (first == std::string::npos) {
        quote = '\'';
        first = xml.find(quote, at);
        if (first == std::string::npos)
            return RV_ERROR_NOT_FOUND;
    }
    const size_t second = xml.find(quote, first + 1);
    if (second == std::string::npos)
        return RV_ERROR_NOT_FOUND;
    value = xml.substr(first + 1, second - first - 1);
    return RV_OK;
}
