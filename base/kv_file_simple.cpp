/*
 * Wraps a FILE pointer that is null while the file is closed. Each call checks for that first and
 * returns an error, 0 bytes, -1 or end-of-file instead of handing libc a null stream. fopen and
 * fclose are the only places that change the pointer, and the destructor closes whatever is still
 * open.
 */
#include "base/kv_file_simple.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

CKVFileSimple::~CKVFileSimple()
{
    fclose();
}

int CKVFileSimple::fopen(const std::string& name, const std::string& flag)
{
    // An open stream must be closed first; overwriting m_fp would lose it.
    RV_ASSERT_RETURN(!m_fp, RV_ERROR_ALREADY_INITIALIZED);
    m_fileName = name;
    m_fp = ::fopen(name.c_str(), flag.c_str());
    if (m_fp == nullptr) {
        RV_LOG_WARN("CKVFileSimple::fopen,file=" << name << ",flag=" << flag << ",err=" << strerror(errno));
        return RV_ERROR_FILE_OPEN;
    }
    return RV_OK;
}

int CKVFileSimple::fclose()
{
    if (m_fp == nullptr) {
        return RV_OK;
    }
    const int rv = ::fclose(m_fp);
    // Cleared even when fclose fails, because the stream may not be used again after that call.
    m_fp = nullptr;
    if (rv != 0) {
        RV_LOG_WARN_THIS("fclose failed, file=" << m_fileName << ", err=" << strerror(errno));
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CKVFileSimple::fseek(long offset, int origin)
{
    if (m_fp == nullptr) {
        return RV_ERROR_INVALID_STATE;
    }
    return ::fseek(m_fp, offset, origin) == 0 ? RV_OK : RV_ERROR_FAILURE;
}

int CKVFileSimple::fflush()
{
    if (m_fp == nullptr) {
        return RV_ERROR_INVALID_STATE;
    }
    return ::fflush(m_fp) == 0 ? RV_OK : RV_ERROR_FAILURE;
}

size_t CKVFileSimple::fwrite(const BYTE* data, size_t len)
{
    if (m_fp == nullptr) {
        return 0;
    }
    // An item size of 1 makes the returned count a number of bytes; a short count means the write
    // failed partway.
    return ::fwrite(data, 1, len, m_fp);
}

size_t CKVFileSimple::fwrite(const std::string& data)
{
    return fwrite(reinterpret_cast<const BYTE*>(data.data()), data.size());
}

size_t CKVFileSimple::fread(BYTE* data, size_t len)
{
    if (m_fp == nullptr) {
        return 0;
    }
    return ::fread(data, 1, len, m_fp);
}

off_t CKVFileSimple::ftell()
{
    if (m_fp == nullptr) {
        return -1;
    }
    return ftello(m_fp);
}

BOOL CKVFileSimple::fEof()
{
    if (m_fp == nullptr) {
        // No stream counts as the end, so a loop that reads until fEof stops.
        return TRUE;
    }
    return feof(m_fp) != 0;
}

// The lock covers the whole file, whatever its length. It is held per
// process: it keeps other processes out, not other descriptors of this one.
int CKVFileSimple::Lock(BOOL lock, BOOL wait)
{
    RV_ASSERT_RETURN(m_fp, RV_ERROR_INVALID_ARG);

    struct flock range;
    // The zeroed l_start and l_len mean from the first byte to the end of the file, however far it
    // grows.
    memset(&range, 0, sizeof(range));
    range.l_type = lock ? F_WRLCK : F_UNLCK;
    range.l_whence = SEEK_SET;

    // POSIX grants F_WRLCK only on a descriptor open for writing, and drops the process's locks on
    // a file when it closes any descriptor of that file.
    const int fd = fileno(m_fp);
    int rv;
    do {
        // A signal can interrupt the wait, so EINTR tries again.
        rv = fcntl(fd, wait ? F_SETLKW : F_SETLK, &range);
    } while (rv != 0 && errno == EINTR);
    if (rv != 0) {
        // EAGAIN and EACCES both mean that another process holds the lock, an expected answer
        // without waiting, so it is not logged.
        if (wait || (errno != EAGAIN && errno != EACCES)) {
            RV_LOG_WARN_THIS("lock failed, file=" << m_fileName << ", lock=" << lock << ", err=" << strerror(errno));
        }
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}
