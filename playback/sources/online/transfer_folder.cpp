#include "playback/sources/online/transfer_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

namespace {

// Names no file of a recording takes.
const char kOwnPrefix[] = ".transfer-";
const char kOwnPattern[] = ".transfer-XXXXXX";
// A folder swept away by another reader before its lock was taken is made
// afresh under another name.
constexpr int kMakeTries = 3;

// The folder at path, opened without following a link, its lock taken; -1
// when it cannot be opened or its lock cannot be had. Where the file system
// keeps no locks at all a folder of its own is taken all the same: no
// reader can take its lock to sweep it away either.
int OpenLocked(const std::string& path, bool ownFolder)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || !ownFolder)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the locked descriptor is still the folder at path: a reader that
// swept it away held the lock until it was gone.
bool StillAt(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

CTransferFolder::~CTransferFolder()
{
    if (!m_own.empty()) {
        CUtilAPI::RemoveAllFiles(m_own, TRUE);
        close(m_lock);
    }
}

void CTransferFolder::RemoveLeftOvers() const
{
    DIR* dir = opendir(m_folder.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof(kOwnPrefix) - 1, kOwnPrefix) == 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = m_folder + name;
        const int fd = OpenLocked(path, false);
        if (fd < 0) {
            continue;
        }
        RV_LOG_INFO("CTransferFolder, removing the folder of a reader that ended: " << path);
        CUtilAPI::RemoveAllFiles(path, TRUE);
        close(fd);
    }
}

bool CTransferFolder::MakeOwn()
{
    for (int tries = 0; tries < kMakeTries; ++tries) {
        std::string pattern = m_folder + kOwnPattern;
        if (!mkdtemp(&pattern[0])) {
            RV_LOG_WARN("CTransferFolder, can't make a folder in " << m_folder << ", errno=" << errno);
            return false;
        }
        const int fd = OpenLocked(pattern, true);
        if (fd >= 0 && StillAt(fd, pattern)) {
            m_own = pattern + "/";
            m_lock = fd;
            return true;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    RV_LOG_WARN("CTransferFolder, can't hold a folder of its own in " << m_folder);
    return false;
}

std::string CTransferFolder::PathOf(const std::string& name)
{
    if (m_own.empty() && !MakeOwn()) {
        return std::string();
    }
    if (!MakeFoldersOf(m_own, name)) {
        RV_LOG_WARN("CTransferFolder, can't make the folders of " << name << " in " << m_own << ", errno=" << errno);
        return std::string();
    }
    return m_own + name;
}

std::string CTransferFolder::Keep(const std::string& path) const
{
    if (m_own.empty() || path.compare(0, m_own.size(), m_own) != 0) {
        return path;
    }
    const std::string name = path.substr(m_own.size());
    const std::string kept = m_folder + name;
    if (!MakeFoldersOf(m_folder, name) || std::rename(path.c_str(), kept.c_str()) != 0) {
        RV_LOG_WARN("CTransferFolder, can't keep " << path << " as " << kept << ", errno=" << errno);
        return std::string();
    }
    return kept;
}
