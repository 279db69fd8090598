// Reads the setup file: INI sections in square brackets, key=value lines and
// '#' comment lines. Lines are trimmed of " \t\r\n"; a section name keeps
// what stands between its brackets; a key is trimmed, and a value is trimmed,
// loses one trailing ';' and then one pair of enclosing quotes (' or ").
// Key lines before the first section and lines without '=' are skipped.
#pragma once

#include <functional>
#include <string>

#include "base/types.h"

class CSetupFileParser
{
public:
    enum LineKind { SECTION_LINE, KEY_LINE };
    // Gets each section line (name, empty value) and key line (key, value)
    // in file order; returns false to stop the scan.
    using LineHandler = std::function<bool(LineKind kind, const std::string& name, const std::string& value)>;

    // FALSE when the file cannot be read.
    static BOOL Scan(const char* path, const LineHandler& handler);
};
