/*
 * Cuts elements and attribute values out of a record index's text and turns such values into
 * numbers. FindElement yields an element's text, GetAttribute takes a value from a text of that
 * kind, and the readers and converters make integers, seconds or milliseconds of it. Nothing is
 * carried from one call to the next; bad input shows as an error code, false, zero or a pinned
 * value.
 */
#include "playback/index/record_index_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>

#include "base/log_wrapper.h"

namespace {

const char* SkipBlanks(const char* p)
{
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

// Reads an optional sign; true for a minus.
bool ReadSign(const char*& p)
{
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    return negative;
}

// Casts with the out-of-range cases pinned: a float-to-integer conversion
// outside the target's range is undefined.
DWORD ClampToMs(double ms)
{
    // Negated so that a NaN, which fails every comparison, also gives 0.
    if (!(ms > 0)) {
        return 0;
    }
    if (ms >= 4294967295.0) {
        return 0xFFFFFFFF;
    }
    return static_cast<DWORD>(ms);
}

// Single precision as the writer has it; pinned first, since a double beyond
// the float range does not convert.
float ToSingle(double seconds)
{
    // The pins do not change the final milliseconds: -1 still ends as 0, and 1e7 seconds is 1e10
    // ms, already past the DWORD limit.
    return static_cast<float>(std::clamp(seconds, -1.0, 1e7));
}

}  // namespace

int GetAttribute(const std::string& tag, const std::string& name, std::string& value)
{
    if (name.empty()) {
        return RV_ERROR_NOT_FOUND;
    }
    size_t at = tag.find(name);
    // Passes over hits that are only part of something longer: looking for "name" in <a name2="x"
    // name="y">, the first hit is followed by '2', so the search goes on to the second.
    for (; at != std::string::npos; at = tag.find(name, at + 1)) {
        const size_t equals = tag.find_first_not_of(' ', at + name.size());
        if (equals != std::string::npos && tag[equals] == '=') {
            break;
        }
    }
    if (at == std::string::npos) {
        return RV_ERROR_NOT_FOUND;
    }
    char quote = '"';
    size_t open = tag.find(quote, at);
    if (open == std::string::npos) {
        quote = '\'';
        open = tag.find(quote, at);
    }
    if (open == std::string::npos) {
        return RV_ERROR_NOT_FOUND;
    }
    const size_t close = tag.find(quote, open + 1);
    if (close == std::string::npos) {
        return RV_ERROR_NOT_FOUND;
    }
    value = tag.substr(open + 1, close - open - 1);
    return RV_OK;
}

int FindElement(const std::string& text, size_t start, const std::string& name, ElementForm form,
                std::string& element, size_t& end)
{
    const std::string open = "<" + name;
    const size_t begin = text.find(open, start);
    if (begin == std::string::npos) {
        return RV_ERROR_NOT_FOUND;
    }
    static const std::string kSelfClose = "/>";
    const std::string close = "</" + name + ">";
    const std::string* token = form == ELEMENT_SELF_CLOSING ? &kSelfClose : &close;
    size_t tokenAt = text.find(*token, begin);
    // In <doc a="1"/><doc>x</doc> the first "</doc>" lies beyond the second "<doc", so it belongs
    // to that one, and the first element ends at its own "/>".
    if (form == ELEMENT_EITHER) {
        const size_t next = text.find(open, begin + 1);
        if (tokenAt == std::string::npos || (next != std::string::npos && next < tokenAt)) {
            token = &kSelfClose;
            tokenAt = text.find(kSelfClose, begin);
        }
    }
    if (tokenAt == std::string::npos) {
        return RV_ERROR_NOT_FOUND;
    }
    // Just past the token, so passing it back as start continues with what follows this element.
    end = tokenAt + token->size();
    element = text.substr(begin, end - begin);
    return RV_OK;
}

LONGLONG GetTime(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    struct tm fields = {};
    if (sscanf(text.c_str(), "%04d-%02d-%02d %02d:%02d:%02d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
               &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
        RV_LOG_WARN("CXmlReader::GetTime, malformed, strTime=" << text);
        return 0;
    }
    // Kept for the log, since timegm may normalise the fields.
    const int hour = fields.tm_hour;
    // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const LONGLONG seconds = timegm(&fields);
    RV_LOG_INFO("CXmlReader::GetTime,strTime=" << text << ",HOUR=" << hour << " " << seconds);
    return seconds;
}

LONGLONG ReadInteger(const std::string& value)
{
    const char* p = SkipBlanks(value.c_str());
    const bool negative = ReadSign(p);
    unsigned long long magnitude = 0;
    // A negative number may be one larger in magnitude, as LLONG_MIN is.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Compared before multiplying, so the product cannot overflow; once at the limit, further
        // digits leave it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) {
        return static_cast<LONGLONG>(magnitude);
    }
    // The magnitude of LLONG_MIN does not fit a LONGLONG, so it is not negated but returned
    // directly.
    return magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN : -static_cast<LONGLONG>(magnitude);
}

double ReadSeconds(const std::string& value)
{
    const char* p = SkipBlanks(value.c_str());
    const bool negative = ReadSign(p);
    // Bounds the number to digits and one point, so "12.5abc" gives 12.5 and words such as "inf"
    // give 0. The sign is already consumed because from_chars accepts no plus.
    const char* last = p;
    while (isdigit(static_cast<unsigned char>(*last))) {
        ++last;
    }
    if (*last == '.') {
        ++last;
        while (isdigit(static_cast<unsigned char>(*last))) {
            ++last;
        }
    }
    double seconds = 0;
    // Locale-independent and correctly rounded, as the writer's "%.3f" needs.
    if (std::from_chars(p, last, seconds, std::chars_format::fixed).ec != std::errc()) {
        return 0;
    }
    return negative ? -seconds : seconds;
}

bool ToDwordIfInRange(double value, DWORD& result)
{
    // Written as a negated range so that NaN is refused too.
    if (!(value >= 0 && value <= 4294967295.0)) {
        return false;
    }
    result = static_cast<DWORD>(value);
    return true;
}

DWORD SecondsToMs(double seconds)
{
    return ClampToMs(seconds * 1000);
}

DWORD SecondsToMsSingle(double seconds)
{
    // The product is single precision as well, which can differ by a millisecond: 1.001 gives 1001
    // here, but 1000 from SecondsToMs, where the double product falls just short of 1001.
    return ClampToMs(ToSingle(seconds) * 1000.0f);
}

DWORD SecondsToMsRounded(double seconds)
{
    // Widened before multiplying, so only the seconds are rounded to single; 2.0006 becomes about
    // 2001.1 and is cut to 2001.
    return ClampToMs(static_cast<double>(ToSingle(seconds)) * 1000 + 0.5);
}
