// Where the online reader's transfers write: a folder of the reader's own
// inside the recording's folder, which another player may play from at the
// same time. A fetched file takes its name in the recording's folder only
// once whole, so that no reader of the folder finds half of it, and two
// transfers of one file never append to the same bytes. Made when first
// needed and locked (flock) for its life, so that the lock goes with the
// process; removed, with what is left in it, by the destructor, or by a
// later reader of the folder once nobody holds its lock. Used on the
// reader's thread.
#pragma once

#include <string>

class CTransferFolder
{
public:
    CTransferFolder() = default;
    ~CTransferFolder();
    CTransferFolder(const CTransferFolder&) = delete;
    CTransferFolder& operator=(const CTransferFolder&) = delete;

    // The recording's folder, ending in '/'.
    void SetFolder(const std::string& folder) { m_folder = folder; }
    // Removes the folders of transfers whose reader ended without removing
    // its own (a crash): every one whose lock can be taken, never one a
    // running reader, of this process or another, holds.
    void RemoveLeftOvers() const;
    // Where a transfer of the file (a safe relative name) writes, the
    // folders its name holds made; empty when they cannot be.
    std::string PathOf(const std::string& name);
    // A transfer that wrote `path` whole: the file goes under its name in
    // the recording's folder, the folders its name holds made there. Its
    // path there (a path outside the folder of its own is there already),
    // or empty when it cannot go: a fault of the local files.
    std::string Keep(const std::string& path) const;

private:
    // Makes the folder of its own and takes its lock; false when it cannot.
    bool MakeOwn();

    std::string m_folder;
    // The folder of its own, ending in '/'; empty until made.
    std::string m_own;
    // Its descriptor, which holds the lock; -1 until made.
    int m_lock = -1;
};
