#include "live/strip_special_emoji.h"

#include <algorithm>

namespace {

bool IsSurrogate(const std::string& text, size_t pos)
{
    if (pos + 1 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED)
        return false;
    const unsigned char second = static_cast<unsigned char>(text[pos + 1]);
    return second >= 0xA0 && second <= 0xBF;
}

// Bytes of the character outside the basic plane at pos, 0 for any other
// byte. A sequence cut short by the end of the text counts up to the end.
size_t OuterPlaneLength(const std::string& text, size_t pos)
{
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = 0;
    if (lead >= 0xF0 && lead <= 0xF7)
        length = 4;
    else if (IsSurrogate(text, pos))
        length = IsSurrogate(text, pos + 3) ? 6 : 3;
    return std::min(length, text.size() - pos);
}

std::string Strip(const std::string& text, const char* marker)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t outer = OuterPlaneLength(text, pos);
        if (outer == 0) {
            out += text[pos++];
            continue;
        }
        out += marker;
        pos += outer;
    }
    return out;
}

}  // namespace

std::string NameStripSpecialEmoji(const std::string& name)
{
    return Strip(name, "*");
}

std::string TextStripSpecialEmoji(const std::string& text)
{
    return Strip(text, "[Emoji]");
}
