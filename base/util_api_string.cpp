// Small C-string helpers.
#include <strings.h>

#include <cstring>

#include "base/util_api.h"

const char* CUtilAPI::GetLastSubStrNoCase(const char* text, const char* sub)
{
    if (!text || !sub || !*text || !*sub)
        return nullptr;
    const size_t textLen = strlen(text);
    const size_t subLen = strlen(sub);
    if (subLen > textLen)
        return nullptr;
    // Walks back from the last position where `sub` still fits. The test comes before the
    // decrement, so position 0 is tried and the unsigned index ends the loop properly. "BC" in
    // "abcabc" matches at 4.
    for (size_t at = textLen - subLen + 1; at-- > 0;) {
        if (strncasecmp(text + at, sub, subLen) == 0)
            return text + at;
    }
    return nullptr;
}

char* CUtilAPI::CopyString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t size = strlen(text) + 1;
    char* copy = new char[size];
    memcpy(copy, text, size);
    return copy;
}
