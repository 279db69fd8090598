// Reading and writing the text of session XML messages: numbers are read
// leniently (a missing or odd value is 0, never an error), and text the
// user typed is made safe before it goes into a message the server parses.
#pragma once

#include <string>

#include "base/types.h"

// Leading blanks, one sign, then decimal digits up to the first other
// character; 0 without digits. Callers truncate to the width they need.
LONGLONG LiveXmlNumber(const std::string& text);

// The five XML special characters escaped, for text and attribute values.
std::string XmlEscaped(const std::string& text);

// Text for inside a CDATA section: every "]]>" split across two sections,
// so the text cannot end the section early.
std::string CdataSafe(const std::string& text);
