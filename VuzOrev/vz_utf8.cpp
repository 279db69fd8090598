/*
 * Converts between UTF-8 and code points, one character a call. The decoder gathers the bits first
 * and judges the finished value afterwards, so an overlong form is consumed whole before it
 * becomes U+FFFD.
 */
#include "VuzOrev/vz_utf8.h"

#include "base/util_api.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Lowest value each sequence length may carry; below it the form is overlong.
constexpr uint32_t kMinimum[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

bool is_forbidden(uint32_t value, int length)
{
    if (value < kMinimum[length])
        return true;
    return length == 3 && ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF);
}

}  // namespace

uint32_t decode_next_unicode_character(const char** cursor)
{
    const unsigned char lead = static_cast<unsigned char>(**cursor);
    if (lead == 0)
        return 0;
    ++*cursor;
    if (lead < 0x80)
        return lead;

    // 0xFE and 0xFF begin no sequence; GetUTF8Len would call them six-byte leads.
    const int length = lead >= 0xFE ? -1 : CUtilAPI::GetUTF8Len(lead);
    if (length < 2)
        return kReplacement;

    // The mask strips the length bits: E2 82 AC has length 3, keeps 2 from the lead and builds
    // 0x82, then 0x20AC.
    uint32_t value = lead & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(**cursor);
        // The cursor stays on the terminator, so a truncated string ends here and later calls
        // return 0 too.
        if (next == 0)
            return 0;
        // The offending byte is not consumed: C3 41 gives U+FFFD, then the next call reads A.
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (next & 0x3F);
        ++*cursor;
    }
    return is_forbidden(value, length) ? kReplacement : value;
}

void encode_unicode_character(char* buffer, int* index, uint32_t code)
{
    if (code > 0x7FFFFFFF)
        return;
    int length = 6;
    CUtilAPI::Unicode2UTF8(code, reinterpret_cast<BYTE*>(buffer + *index), length);
    *index += length;
}
