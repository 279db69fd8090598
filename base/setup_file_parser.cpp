/*
 * Reads an INI-like file line by line and hands section and key lines to the caller's handler,
 * which ends the scan by returning false. Nothing is stored: all that is remembered between lines
 * is whether a section has been seen.
 */
#include "base/setup_file_parser.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/config_reader.h"

namespace {

const char kBlanks[] = " \t\r\n";

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// "'/data/rec';" and "/data/rec;" both give "/data/rec".
std::string CleanValue(const std::string& raw)
{
    std::string value = Trim(raw);
    // The semicolon goes before the quotes because it stands outside them; one inside the quotes,
    // as in 'a;', stays in the value.
    if (!value.empty() && value.back() == ';') {
        value = Trim(value.substr(0, value.size() - 1));
    }
    // At least two characters, or a lone quote would count as both ends of a pair.
    if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
        value = Trim(value.substr(1, value.size() - 2));
    }
    return value;
}

}  // namespace

BOOL CSetupFileParser::Scan(const char* path, const LineHandler& handler)
{
    if (path == nullptr || access(path, R_OK) != 0) {
        return FALSE;
    }
    FILE* file = fopen(path, "rt");
    if (file == nullptr) {
        return FALSE;
    }

    bool inSection = false;
    // getline allocates this buffer and grows it as needed, so it serves every line and is freed
    // once after the loop.
    char* buffer = nullptr;
    size_t capacity = 0;
    bool goOn = true;
    while (goOn && getline(&buffer, &capacity, file) >= 0) {
        if (CConfigReader::IsCommentLine(buffer)) {
            continue;
        }
        const std::string line = CConfigReader::TrimString(buffer);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            inSection = true;
            goOn = handler(SECTION_LINE, line.substr(1, line.size() - 2), std::string());
            continue;
        }
        // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const size_t equal = line.find('=');
        if (inSection && equal != std::string::npos) {
            goOn = handler(KEY_LINE, Trim(line.substr(0, equal)), CleanValue(line.substr(equal + 1)));
        }
    }
    free(buffer);
    fclose(file);
    return TRUE;
}
