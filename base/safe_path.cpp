#include "base/safe_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// Whether `fits` holds for every level of the path (the text between two
// slashes, empty ones included).
template <typename Fits>
bool EveryLevel(const std::string& path, Fits fits)
{
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = std::min(path.find('/', begin), path.size());
        if (!fits(begin, end - begin)) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What the file system can name: checked whole before any level is made, so
// that a name too long for it leaves no folders behind.
bool FitsNameLimits(const std::string& path)
{
    return path.size() < PATH_MAX && EveryLevel(path, [](size_t, size_t length) { return length <= NAME_MAX; });
}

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
    const bool down = EveryLevel(name, [&name](size_t begin, size_t length) {
        return name.compare(begin, length, "..") != 0;
    });
    return down ? TRUE : FALSE;
}

BOOL IsSafeFolderPath(const std::string& path)
{
    const size_t first = path.find_first_not_of('/');
    return first != std::string::npos && IsSafeRelativePath(path.substr(first));
}

BOOL IsSafeNameIn(const std::string& folder, const std::string& name)
{
    return IsSafeRelativePath(name) && FitsNameLimits(Joined(folder, name));
}

BOOL MakeFoldersOf(const std::string& folder, const std::string& name)
{
    if (!IsSafeRelativePath(name)) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string base = Joined(folder, std::string());
    const std::string path = base + name;
    if (!FitsNameLimits(path)) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] != '/' && !MakeLevel(path.substr(0, slash), slash < base.size())) {
            return FALSE;
        }
    }
    return TRUE;
}
