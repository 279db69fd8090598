// The plain-text scanners of the record index: elements and attributes are
// found by substring search, not by an XML parser, because recordings from
// other writers are read leniently. The matching rules are deliberate:
//
// - An attribute is the first occurrence of its name followed, after any
//   spaces, by '='; the character before the name is not examined. Its value
//   runs between the next two double quotes, or single quotes when no double
//   quote follows the name at all. No entity is decoded.
// - An element is found by "<" + name (a prefix match) and runs through its
//   end token: "/>" for a self-closing form, "</name>" for a form with body,
//   and for either form "</name>" when it comes before the next element of
//   that name, else "/>".
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

enum ElementForm {
    ELEMENT_SELF_CLOSING = 0,
    ELEMENT_WITH_BODY = 1,
    ELEMENT_EITHER = 2,
};

// 0 and the value, or 10011 (value untouched) when the attribute is absent
// or its value has no closing quote.
int GetAttribute(const std::string& tag, const std::string& name, std::string& value);

// The first element at or after `start`: 0 with its text from "<" through
// its end token and `end` just after that token; 10011 when there is none.
int FindElement(const std::string& text, size_t start, const std::string& name, ElementForm form,
                std::string& element, size_t& end);

// "YYYY-MM-DD hh:mm:ss" in UTC, as the recorder writes it, to seconds since
// the epoch; 0 for an empty or malformed text.
LONGLONG GetTime(const std::string& text);

// The leading number of a value (blanks, a sign, digits), as atoll reads it;
// 0 without digits. Out-of-range values saturate.
LONGLONG ReadInteger(const std::string& value);
// The same with an optional fraction, for times in seconds.
double ReadSeconds(const std::string& value);

// A number read from a recording's text, truncated to a DWORD; false, with
// the result untouched, when it is negative, beyond 32 bits or not a
// number: such a value counts as missing.
bool ToDwordIfInRange(double value, DWORD& result);

// Seconds to timeline milliseconds, truncated (negative gives 0).
DWORD SecondsToMs(double seconds);
// The same computed in single precision, as key positions and FLV starts are.
DWORD SecondsToMsSingle(double seconds);
// Rounded to single precision, then to the nearest millisecond: durations.
DWORD SecondsToMsRounded(double seconds);
