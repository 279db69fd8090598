/*
 * Keeps a download's bytes in a file or in memory, behind one queue of waiting pieces. Add puts
 * pieces on the queue, and Save moves them to the file with gathered writes or onto the memory
 * chain. An empty path is what marks memory mode. The saved and waiting counts add up to the bytes
 * held, so code that moves or drops bytes must adjust them in the same step.
 */
#include "http/download_store.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/log_wrapper.h"

namespace {

// Pieces written by one call.
constexpr DWORD kIovPerWrite = 64;

// Writes the count pieces whole, going on after a short write; the bytes
// written, fewer when the file refused the rest.
size_t WriteAll(int fd, iovec* iov, DWORD count)
{
    size_t written = 0;
    for (DWORD first = 0; first < count;) {
        const ssize_t n = ::writev(fd, iov + first, static_cast<int>(count - first));
        // Interrupted before a byte was written: the same call is made again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        // Steps over the pieces written whole, then trims the one cut in the middle. With pieces
        // of 100 and 50 bytes and 120 written, the second goes on 20 bytes in, with 30 left. The
        // caller's array is changed by this.
        while (first < count && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < count) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return written;
}

}  // namespace

CDownloadStore::~CDownloadStore()
{
    CloseFile();
}

int CDownloadStore::OpenFile(const std::string& path, bool append)
{
    CloseFile();
    // Put back if the open fails, so the store does not take on a path it could not open.
    const std::string previous = m_path;
    m_path = path;
    if (RV_FAILED(Open(!append))) {
        m_path = previous;
        return RV_ERROR_FAILURE;
    }
    const off_t size = ::lseek(m_fd, 0, SEEK_END);
    m_memory.reset();
    DropWaiting();
    // Bytes already in the file count as saved, so Held starts from them.
    m_saved = size > 0 ? static_cast<DWORD>(size) : 0;
    return RV_OK;
}

int CDownloadStore::Open(bool truncate)
{
    // O_APPEND puts each write at the file's current end, so none needs a seek, even after CutTo
    // has shortened the file.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    m_fd = ::open(m_path.c_str(), flags, 0644);
    return m_fd != -1 ? RV_OK : RV_ERROR_FAILURE;
}

void CDownloadStore::UseMemory()
{
    CloseFile();
    m_memory.reset();
    DropWaiting();
    m_path.clear();
    m_saved = 0;
}

void CDownloadStore::Add(CDataPackage& data)
{
    const DWORD length = data.GetPackageLength();
    if (length == 0) {
        return;
    }
    CDataPackage* pieces = data.DuplicatePackage();
    RV_ASSERT_RETURN_VOID(pieces);
    if (m_waiting) {
        m_waiting->Append(pieces);
    } else {
        m_waiting.reset(pieces);
    }
    m_buffered += length;
}

int CDownloadStore::Save()
{
    if (!m_waiting) {
        return RV_OK;
    }
    if (InMemory()) {
        m_saved += static_cast<DWORD>(m_buffered);
        m_buffered = 0;
        if (m_memory) {
            m_memory->Append(m_waiting.release());
        } else {
            m_memory = std::move(m_waiting);
        }
        return RV_OK;
    }
    // Opened without truncating, as the file may hold bytes saved before CloseFile.
    if (m_fd == -1 && RV_FAILED(Open(false))) {
        RV_LOG_INFO_THIS("can't open the file:" << m_path << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    return WriteWaiting();
}

int CDownloadStore::WriteWaiting()
{
    // Taken now because DropWaiting zeroes the count before the comparison below.
    const size_t size = m_buffered;
    size_t written = 0;
    iovec iov[kIovPerWrite];
    for (const CDataPackage* next = m_waiting.get(); next != nullptr;) {
        DWORD total = 0;
        const CDataPackage* rest = nullptr;
        const DWORD count = next->FillIov(iov, kIovPerWrite, total, rest);
        const size_t done = WriteAll(m_fd, iov, count);
        written += done;
        // Going on after a short write would put later bytes where the missing ones belong.
        if (done != total) {
            break;
        }
        next = rest;
    }
    // Only what reached the file is counted, and the rest is dropped. If 20000 of 32768 bytes were
    // written, Held grows by 20000 over the saved count, and a resumed download asks from there.
    m_saved += static_cast<DWORD>(written);
    DropWaiting();
    if (written != size) {
        RV_ASSERT_FAILED("nWrite == m_strBuf.length()");
        return RV_ERROR_PARSE_FAILED;
    }
    return RV_OK;
}

void CDownloadStore::CloseFile()
{
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CDownloadStore::DropWaiting()
{
    m_waiting.reset();
    m_buffered = 0;
}

void CDownloadStore::Discard()
{
    DropWaiting();
    m_saved = 0;
    m_memory.reset();
    CloseFile();
    // The path is kept, so the store stays in file mode and the next Save creates the file anew.
    if (!m_path.empty()) {
        std::remove(m_path.c_str());
    }
}

int CDownloadStore::CutTo(DWORD offset)
{
    if (offset >= Held()) {
        return RV_OK;
    }
    // Waiting bytes before the cut stay: they are written first.
    const int saved = Save();
    if (RV_FAILED(saved)) {
        return saved;
    }
    if (InMemory()) {
        if (offset == 0) {
            m_memory.reset();
        } else {
            // The part from offset on is split off, and `rest` frees it on leaving this block.
            CDataPackagePtr rest(m_memory->Disjoint(offset));
        }
    } else if ((m_fd == -1 && RV_FAILED(Open(false))) || ::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) {
        return RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("the bytes from offset=" << offset << " go, held=" << m_saved);
    // Appending goes on from the new end.
    m_saved = offset;
    return RV_OK;
}
