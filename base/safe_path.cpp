#include "base/safe_path.h"

#include <algorithm>

BOOL IsSafeRelativePath(const std::string& name)
{
    if (name.empty() || name[0] == '/') {
        return FALSE;
    }
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            return FALSE;
        }
    }
    size_t begin = 0;
    while (begin <= name.size()) {
        const size_t end = std::min(name.find('/', begin), name.size());
        if (name.compare(begin, end - begin, "..") == 0) {
            return FALSE;
        }
        begin = end + 1;
    }
    return TRUE;
}

BOOL IsSafeFolderPath(const std::string& path)
{
    const size_t first = path.find_first_not_of('/');
    return first != std::string::npos && IsSafeRelativePath(path.substr(first));
}
