// File and folder helpers: recursive removal, copying, the cache folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/util_api.h"

namespace {

// Cleared by the first failing sendfile; the copy then goes through a buffer
// for the rest of the process.
std::atomic<bool> s_sendfileAllowed{true};

const size_t kCopyPiece = 64 * 1024;

bool IsDirectoryEntry(int dirFd, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes everything inside the open folder `dirFd`, which it takes over.
// Entries are reached relative to their folder's descriptor, so no path is
// ever built or cut, and a symlink is removed, never followed.
void EmptyFolder(int dirFd)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (!IsDirectoryEntry(dirfd(dir), entry)) {
            unlinkat(dirfd(dir), name, 0);
            continue;
        }
        const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            EmptyFolder(child);
        unlinkat(dirfd(dir), name, AT_REMOVEDIR);
    }
    closedir(dir);
}

bool IsRootFolder(int dirFd)
{
    struct stat folder, root;
    return fstat(dirFd, &folder) == 0 && stat("/", &root) == 0 && folder.st_dev == root.st_dev &&
           folder.st_ino == root.st_ino;
}

bool WriteAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

// Copies the `size` bytes from the current offset of `src` to `dst`.
bool CopyContent(int src, int dst, off_t size)
{
    off_t done = 0;
    while (done < size && s_sendfileAllowed) {
        const ssize_t n = sendfile(dst, src, nullptr, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            s_sendfileAllowed = false;  // both offsets stay where the copy stopped
            break;
        }
        if (n == 0)
            return false;  // the source shrank
        done += n;
    }

    std::vector<char> piece(kCopyPiece);
    while (done < size) {
        const ssize_t n = read(src, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (!WriteAll(dst, piece.data(), size_t(n)))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

int CUtilAPI::RemoveAllFiles(const std::string& path, BOOL bRemoveFolder)
{
    RV_ASSERT_RETURN(path.length() > 0, RV_ERROR_INVALID_ARG);

    std::string folder = path;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder[0] != '/') {
        RV_LOG_WARN("refused to empty the folder \"" << path << "\": not absolute, or root");
        return RV_ERROR_INVALID_ARG;
    }

    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return RV_ERROR_INVALID_ARG;
    if (IsRootFolder(dirFd)) {
        close(dirFd);
        RV_LOG_WARN("refused to empty the folder \"" << path << "\": it is the root");
        return RV_ERROR_INVALID_ARG;
    }
    EmptyFolder(dirFd);

    if (bRemoveFolder)
        rmdir(folder.c_str());
    return RV_OK;
}

BOOL CUtilAPI::IsFileExist(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

BOOL CUtilAPI::CopyFile(const std::string& from, const std::string& to, BOOL bFailIfExists)
{
    if (bFailIfExists && access(to.c_str(), F_OK) == 0)
        return FALSE;

    const int src = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0)
        return FALSE;
    struct stat st;
    if (fstat(src, &st) != 0) {
        close(src);
        return FALSE;
    }

    // The copy becomes visible under its name only once it is complete.
    const std::string temp = to + ".1";
    const int dst = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (dst < 0) {
        close(src);
        return FALSE;
    }
    RV_LOG_INFO("CUtilAPI::CopyFile,copy file=" << from << ",size=" << (long long)st.st_size << ", to =" << temp);

    bool ok = CopyContent(src, dst, st.st_size);
    close(src);
    ok = close(dst) == 0 && ok;
    ok = ok && rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) {
        RV_LOG_WARN("CUtilAPI::CopyFile failed, from=" << from << ", to=" << to);
        unlink(temp.c_str());
    }
    return ok;
}

const char* CUtilAPI::GetCacheTmpPath()
{
    static const std::string path = [] {
        std::string folder = CConfigReader::GetProcRunHome();
        folder += "/cache";
        mkdir(folder.c_str(), 0755);
        return folder;
    }();
    return path.c_str();
}

const char* CUtilAPI::GetMaxFreeSpaceDisk()
{
    return "/tmp";
}

BOOL CUtilAPI::IsUSBDisk(const char*)
{
    return FALSE;
}
