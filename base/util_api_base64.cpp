// Base64 (RFC 4648 standard alphabet, '=' padding, no line breaks).
#include "base/util_api.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const BYTE kNotInAlphabet = 64;

struct ReverseTable
{
    // Six-bit value for each character of the alphabet, kNotInAlphabet for every other byte, the
    // terminating NUL included.
    BYTE value[256];
    ReverseTable()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = kNotInAlphabet;
        for (int i = 0; i < 64; ++i)
            value[BYTE(kAlphabet[i])] = BYTE(i);
    }
};

const ReverseTable kReverse;

}  // namespace

void CUtilAPI::Base64Encoder(const BYTE* data, DWORD len, std::string& out)
{
    out.clear();
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((size_t(len) + 2) / 3 * 4);
    DWORD i = 0;
    for (; i + 2 < len; i += 3) {
        const DWORD group = (DWORD(data[i]) << 16) | (DWORD(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3f];
        out += kAlphabet[(group >> 6) & 0x3f];
        out += kAlphabet[group & 0x3f];
    }
    // One or two bytes are left; the missing ones count as zero bits and their characters become
    // '='. The single byte 0x4D gives indexes 19 and 16, hence "TQ==".
    if (i < len) {
        const bool two = i + 1 < len;
        const DWORD group = (DWORD(data[i]) << 16) | (two ? DWORD(data[i + 1]) << 8 : 0);
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3f];
        out += two ? kAlphabet[(group >> 6) & 0x3f] : '=';
        out += '=';
    }
}

void CUtilAPI::Base64Decoder(const char* text, std::string& out)
{
    out.clear();
    if (!text)
        return;
    while (*text == ' ' || *text == '\t')
        ++text;

    size_t n = 0;
    // The NUL is outside the alphabet, so this scan ends at the end of the text at the latest.
    while (kReverse.value[BYTE(text[n])] != kNotInAlphabet)
        ++n;

    out.reserve((n + 3) / 4 * 3);
    for (size_t i = 0; i < n; i += 4) {
        DWORD group = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Absent characters of the last group count as zero, and the surplus bytes are cut off
            // below: "TQ" first yields three bytes, then keeps only 0x4D.
            const DWORD bits = i + k < n ? kReverse.value[BYTE(text[i + k])] : 0;
            group = (group << 6) | bits;
        }
        out += char(group >> 16);
        out += char(group >> 8);
        out += char(group);
    }
    // A short last group carries fewer whole bytes.
    if (n % 4 == 2)
        out.resize(out.size() - 2);
    if (n % 4 == 3)
        out.resize(out.size() - 1);
}
