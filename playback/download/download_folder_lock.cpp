/*
 * Holds a folder's lock through an open descriptor: m_fd is -1 without the lock, and closing it
 * gives the lock up. Take reports an error only when someone else holds the lock.
 */
#include "playback/download/download_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/types.h"

CDownloadFolderLock& CDownloadFolderLock::operator=(CDownloadFolderLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        // Leaves one owner of the descriptor; otherwise both destructors would close it.
        other.m_fd = -1;
    }
    return *this;
}

int CDownloadFolderLock::Take(const std::string& folder)
{
    // Comes first because a second open of the same folder would conflict with the lock this
    // object already holds.
    Release();
    // The name stands for a file in the folder: only the folder is made.
    if (!MakeFoldersOf(folder, "lock")) {
        RV_LOG_WARN_THIS("can't make the download folder " << folder << ", errno=" << errno);
        return RV_OK;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        RV_LOG_WARN_THIS("can't open the download folder " << folder << ", errno=" << errno);
        return RV_OK;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the thread.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return RV_OK;
    }
    // Saved because close may overwrite errno.
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
        RV_LOG_WARN_THIS("another download is writing the folder " << folder);
        return RV_ERROR_NOT_AVAILABLE;
    }
    RV_LOG_WARN_THIS("the download folder " << folder << " keeps no locks, errno=" << error);
    return RV_OK;
}

void CDownloadFolderLock::Release()
{
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
}
