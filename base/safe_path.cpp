#include "base/safe_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

// One folder level, made or there already as a folder (through a link only
// where `followLink`).
BOOL MakeLevel(const std::string& path, bool followLink)
{
    if (mkdir(path.c_str(), 0755) == 0) {
        return TRUE;
    }
    if (errno != EEXIST) {
        return FALSE;
    }
    struct stat st;
    if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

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

BOOL MakeFoldersOf(const std::string& folder, const std::string& name)
{
    if (!IsSafeRelativePath(name)) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string path = base + name;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] != '/' && !MakeLevel(path.substr(0, slash), slash < base.size())) {
            return FALSE;
        }
    }
    return TRUE;
}
