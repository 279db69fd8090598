// Names and chat texts lose the characters outside the basic plane (emoji)
// before they go to the service, which cannot store them: each becomes a
// marker. Such a character is either a 4-byte UTF-8 sequence or, from
// encoders that write UTF-16 surrogates as such, a pair of 3-byte
// sequences (ED A0..AF xx ED B0..BF xx). Every other character, the Hangul
// of U+D000..U+D7FF (ED 80..9F xx) included, stays. Stateless.
#pragma once

#include <string>

// Each such character becomes "*".
std::string NameStripSpecialEmoji(const std::string& name);
// Each such character becomes "[Emoji]".
std::string TextStripSpecialEmoji(const std::string& text);
