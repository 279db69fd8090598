// UTF-8 in the six-byte form of RFC 2279 (values up to 0x7FFFFFFF), and the
// characters XML text may hold.
#include "base/log_wrapper.h"
#include "base/util_api.h"

namespace {

const int kMaxUTF8Len = 6;

// Decodes the first `avail` bytes of a `len`-byte sequence; the lead keeps
// 7 - len bits (all 8 for a single byte), each continuation byte 6.
DWORD Decode(const BYTE* seq, int len, int avail)
{
    if (len == 1)
        return seq[0];
    // For three bytes the mask is 0xff >> 4 = 0x0f: E2 82 AC starts as 2, becomes 0x82 and ends as
    // 0x20AC.
    DWORD code = seq[0] & (0xffu >> (len + 1));
    for (int i = 1; i < avail; ++i)
        code = (code << 6) | (seq[i] & 0x3f);
    return code;
}

struct Range
{
    DWORD from;
    DWORD to;
};

// Both ends belong to a range, so a single character such as 0x24C2 has equal ends.
const Range kEmoji[] = {{0x2194, 0x2199},   {0x23E9, 0x23F3},   {0x24C2, 0x24C2},
                        {0x2702, 0x27B0},   {0x1F170, 0x1F19A}, {0x1F1E0, 0x1F1FF},
                        {0x1F300, 0x1F5EE}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6C5}};

bool IsContinuation(BYTE c)
{
    return (c & 0xc0) == 0x80;
}

}  // namespace

int CUtilAPI::GetUTF8Len(BYTE lead)
{
    // The tests go upwards, so each needs only its upper bound. 0xFE and 0xFF also end up as 6.
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return -1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

void CUtilAPI::UTF82Unicode(const BYTE* seq, int len, DWORD& code)
{
    if (len < 1 || len > kMaxUTF8Len) {
        RV_ASSERT(FALSE);
        // The caller gets a defined value even for a refused length.
        code = 0;
        return;
    }
    code = Decode(seq, len, len);
}

int CUtilAPI::UTF82Unicode(const std::string& text, DWORD* codes, int max)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    const size_t size = text.size();
    int count = 0;
    size_t pos = 0;
    // `max` limits the walk only when there is an array to fill; a pure count ignores it.
    while (pos < size && (!codes || count < max)) {
        // A stray continuation byte stands for itself, so the walk always moves.
        int len = GetUTF8Len(bytes[pos]);
        if (len < 0)
            len = 1;
        const size_t avail = size - pos;
        const bool whole = size_t(len) <= avail;
        // A cut-off sequence is decoded from the bytes that exist and still counts as one
        // character: a final E2 82 gives 0x82.
        if (codes)
            codes[count] = Decode(bytes + pos, len, whole ? len : int(avail));
        ++count;
        RV_ASSERT(whole);
        if (!whole)
            break;  // a cut-off last character ends the walk
        pos += len;
    }
    return count;
}

void CUtilAPI::Unicode2UTF8(DWORD code, BYTE* out, int& len)
{
    if (!out || len < kMaxUTF8Len) {
        RV_ASSERT(out && len >= kMaxUTF8Len);
        len = 0;
        return;
    }
    if (code > 0x7FFFFFFF) {
        RV_ASSERT(FALSE);
        len = 0;
        return;
    }
    if (code < 0x80) {
        out[0] = BYTE(code);
        len = 1;
        return;
    }
    static const DWORD kLimits[] = {0x800, 0x10000, 0x200000, 0x4000000, 0x80000000};
    int n = 2;
    // Finds the shortest form: kLimits[n - 2] is the first value too large for n bytes. 0x20AC is
    // past 0x800 but below 0x10000, so n is 3. The check against 0x7FFFFFFF above guarantees that
    // the last limit stops the loop.
    while (code >= kLimits[n - 2])
        ++n;
    // Filled from the back, six bits at a time: 0x20AC gives AC, then 82, and leaves 2 for the
    // lead byte.
    for (int i = n - 1; i > 0; --i) {
        out[i] = BYTE(0x80 | (code & 0x3f));
        code >>= 6;
    }
    // The shift puts n one bits at the top of the low byte and the cast drops the rest: 0xff00 >>
    // 3 is 0x1FE0, so E0 joined with 2 gives E2.
    out[0] = BYTE((0xff00 >> n) | code);
    len = n;
}

BOOL CUtilAPI::Unicode2UTF8(const DWORD* codes, int count, std::string& out)
{
    if (!codes || count <= 0)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        BYTE bytes[kMaxUTF8Len];
        int len = sizeof(bytes);
        Unicode2UTF8(codes[i], bytes, len);
        // A length of 0 marks a value that could not be encoded; it is left out and the remaining
        // values are still appended.
        if (len == 0) {
            RV_ASSERT(FALSE);
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes), len);
    }
    return TRUE;
}

BOOL CUtilAPI::IsLegalUTF8(const std::string& text, BOOL noControls)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    const size_t size = text.size();
    for (size_t pos = 0; pos < size;) {
        const BYTE lead = bytes[pos];
        if (lead < 0x80) {
            // Only CR and LF pass among the controls below 0x20; a tab is refused as well, and
            // 0x7F is not covered by this test.
            if (noControls && lead < 0x20 && lead != '\r' && lead != '\n')
                return FALSE;
            ++pos;
            continue;
        }
        const int len = GetUTF8Len(lead);
        // Judges the pattern of lead and continuation bytes only; the value is never decoded here,
        // and five-byte sequences pass.
        if (len < 2 || len > 5)
            return FALSE;  // continuation or 0xFC..0xFF lead
        if (size_t(len) > size - pos)
            return FALSE;
        for (int i = 1; i < len; ++i) {
            if (!IsContinuation(bytes[pos + i]))
                return FALSE;
        }
        pos += len;
    }
    return TRUE;
}

BOOL CUtilAPI::IsEmoji(DWORD code)
{
    for (const Range& r : kEmoji) {
        if (code >= r.from && code <= r.to)
            return TRUE;
    }
    return FALSE;
}

BOOL CUtilAPI::IsValidXMLChar(DWORD code)
{
    if (code < 0x20)
        return code == 0x9 || code == 0xA || code == 0xD;
    // Must come before the range tests, which would accept the emoji values.
    if (IsEmoji(code))
        return FALSE;
    if (code <= 0xD7FF)
        return TRUE;
    // What falls between these ranges is refused: the surrogates 0xD800 to 0xDFFF, then 0xFFFE and
    // 0xFFFF.
    return (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void CUtilAPI::UnLegalXMLUTF82Space(std::string& text)
{
    const size_t size = text.size();
    for (size_t pos = 0; pos < size;) {
        // Here a byte that cannot lead counts as a six-byte character.
        int len = GetUTF8Len(BYTE(text[pos]));
        if (len < 0)
            len = kMaxUTF8Len;
        if (size_t(len) > size - pos) {
            RV_ASSERT(FALSE);
            return;
        }
        DWORD code = 0;
        UTF82Unicode(reinterpret_cast<const BYTE*>(text.data()) + pos, len, code);
        // One blank for each byte, not for each character, keeps the text's length, so `size` and
        // `pos` stay valid. The four bytes of 0x1F600 become four blanks.
        if (!IsValidXMLChar(code))
            text.replace(pos, len, len, ' ');
        pos += len;
    }
}
