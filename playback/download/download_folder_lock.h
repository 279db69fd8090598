// The one-writer lock of a download folder: an exclusive flock on the
// folder itself, so that no two downloads write one folder at once, be they
// in two processes or in one (the lock belongs to the open folder, not to
// the process). It goes when its holder does, or with the process.
// A plain movable object, used on its holder's thread.
#pragma once

#include <string>

class CDownloadFolderLock
{
public:
    CDownloadFolderLock() = default;
    ~CDownloadFolderLock() { Release(); }
    CDownloadFolderLock(CDownloadFolderLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CDownloadFolderLock& operator=(CDownloadFolderLock&& other) noexcept;
    CDownloadFolderLock(const CDownloadFolderLock&) = delete;
    CDownloadFolderLock& operator=(const CDownloadFolderLock&) = delete;

    // Makes the folder's missing levels and takes its lock: 0, or 10009
    // (RV_ERROR_NOT_AVAILABLE) while another download holds it. A folder
    // that cannot be made or opened, or a file system that keeps no locks,
    // also gives 0 without the lock: the download then fails or runs as
    // it always did.
    int Take(const std::string& folder);
    void Release();
    bool Held() const { return m_fd != -1; }

private:
    int m_fd = -1;
};
