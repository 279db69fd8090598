/*
 * Puts one buffer in front of a CKVFileSimple and uses it in one direction, chosen by the open
 * flag. In read mode it holds bytes read ahead, with m_readPos marking how far the caller has
 * come; otherwise it holds bytes still to be written, and m_dataLen counts them. The inner file's
 * position therefore differs from the caller's, which ftell and fseek make up for. Except in
 * SetBufferSize and fclose, an open file is required.
 */
#include "base/kv_buffer_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

CKVBufferFile::~CKVBufferFile()
{
    fclose();
}

int CKVBufferFile::fopen(const std::string& name, const std::string& flag)
{
    RV_ASSERT_RETURN(m_file.Get() == NULL, RV_ERROR_INVALID_STATE);

    // After a failed open the unopened inner file stays until fclose.
    m_file = new CKVFileSimple();
    const int rv = m_file->fopen(name, flag);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // An r anywhere in the flag selects read mode; fwrite then bypasses the buffer.
    m_bRead = flag.find('r') != std::string::npos;
    m_fileName = name;
    m_lastWriteTime = time(nullptr);
    RefreshFilePos();
    return RV_OK;
}

void CKVBufferFile::RefreshFilePos()
{
    if (m_bRead) {
        m_filePos = m_file->ftell();
    }
}

int CKVBufferFile::fclose()
{
    if (!m_file) {
        return RV_OK;
    }
    // Bytes read ahead need no writing. When WriteOut fails it has already dropped m_file, so the
    // inner fclose must be skipped.
    const bool written = m_bRead || m_dataLen == 0 || WriteOut(time(nullptr));
    const int rv = written ? m_file->fclose() : RV_ERROR_FAILURE;
    m_file = nullptr;
    m_readPos = m_dataLen = 0;
    return rv;
}

bool CKVBufferFile::WriteOut(time_t now)
{
    const size_t written = m_file->fwrite(m_buffer, m_dataLen);
    if (written < m_dataLen) {
        RV_LOG_WARN_THIS("short write, file=" << m_fileName << ", wanted=" << m_dataLen << ", written=" << written
                                              << ", err=" << strerror(errno));
        // A short write ends the use of this file: the pending bytes are discarded and later calls
        // find no open file until fopen is called again.
        m_file = nullptr;
        m_dataLen = 0;
        return false;
    }
    m_dataLen = 0;
    m_lastWriteTime = now;
    return true;
}

size_t CKVBufferFile::fwrite(const BYTE* data, size_t len)
{
    RV_ASSERT_RETURN(m_file, static_cast<size_t>(-1));
    if (m_bRead) {
        const size_t written = m_file->fwrite(data, len);
        RefreshFilePos();
        return written;
    }

    const time_t now = time(nullptr);
    for (size_t done = 0; done < len;) {
        // With a buffer size of 4096 and 4000 bytes pending, a write of 200 copies 96, writes out
        // the full buffer and keeps the other 104 pending.
        const size_t count = std::min<size_t>(m_bufferSize - m_dataLen, len - done);
        memcpy(m_buffer + m_dataLen, data + done, count);
        m_dataLen += count;
        done += count;
        if (m_dataLen >= static_cast<DWORD>(m_bufferSize) && !WriteOut(now)) {
            return 0;
        }
    }
    // The delay is checked only when fwrite is called; no timer runs, so after the last write the
    // bytes wait for fflush, fclose or a seek.
    if (m_dataLen > 0 && now > m_lastWriteTime + kWriteOutDelay && !WriteOut(now)) {
        return 0;
    }
    return len;
}

size_t CKVBufferFile::fwrite(const std::string& data)
{
    return fwrite(reinterpret_cast<const BYTE*>(data.data()), data.size());
}

size_t CKVBufferFile::fread(BYTE* data, size_t len)
{
    RV_ASSERT_RETURN(m_file, static_cast<size_t>(-1));
    if (!m_bRead) {
        return m_file->fread(data, len);
    }

    for (size_t done = 0; done < len;) {
        const size_t count = std::min<size_t>(m_dataLen - m_readPos, len - done);
        memcpy(data + done, m_buffer + m_readPos, count);
        m_readPos += count;
        done += count;
        // Bytes left over mean the request is already met, so the loop ends here without reading
        // ahead.
        if (m_readPos < m_dataLen) {
            continue;
        }
        // Read ahead as soon as the buffer is used up, so that fEof turns
        // TRUE right after the last byte when the file ended in this read.
        if (m_file->fEof()) {
            return done;
        }
        m_readPos = 0;
        m_dataLen = static_cast<DWORD>(m_file->fread(m_buffer, m_bufferSize));
        m_filePos += m_dataLen;
        if (m_dataLen == 0 && !m_file->fEof()) {
            return done;  // a read error: nothing more will come
        }
    }
    return len;
}

int CKVBufferFile::fflush()
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_STATE);
    if (!m_bRead && m_dataLen > 0) {
        if (!WriteOut(time(nullptr))) {
            return RV_ERROR_FAILURE;
        }
        m_readPos = 0;
    }
    return m_file->fflush();
}

int CKVBufferFile::fseek(long offset, int origin)
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_STATE);
    // The inner file stands past the bytes read ahead, so a relative seek would start from the
    // wrong place. With 8192 bytes buffered from the file's start and 100 consumed, moving by 50
    // becomes an absolute seek to 150.
    if (m_bRead && origin == SEEK_CUR) {
        offset += ftell();
        origin = SEEK_SET;
    }
    // Pending writes belong at the old position and must go out before the file moves.
    if (m_dataLen > 0) {
        const int rv = fflush();
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    const int rv = m_file->fseek(offset, origin);
    m_readPos = m_dataLen = 0;
    RefreshFilePos();
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("offset=" << offset << ", errrason=" << strerror(errno));
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

off_t CKVBufferFile::ftell()
{
    RV_ASSERT_RETURN(m_file, -1);
    const off_t pos = m_bRead ? m_filePos : m_file->ftell();
    if (pos < 0) {
        return pos;
    }
    // Unread bytes are subtracted when reading: 8192 less 8092 gives 100. Pending ones are added
    // when writing: 4096 written out and 10 buffered give 4106.
    return m_bRead ? pos - (m_dataLen - m_readPos) : pos + m_dataLen;
}

BOOL CKVBufferFile::fEof()
{
    RV_ASSERT_RETURN(m_file, TRUE);
    if (!m_file->fEof()) {
        return FALSE;
    }
    // The inner file reaches its end while read-ahead bytes may still be waiting, so the end
    // counts only once they are consumed.
    if (m_bRead) {
        return m_readPos == m_dataLen;
    }
    RV_ASSERT(FALSE);
    return TRUE;
}

int CKVBufferFile::Lock(BOOL lock, BOOL wait)
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_ARG);
    return m_file->Lock(lock, wait);
}

void CKVBufferFile::SetBufferSize(int size)
{
    const int bufferSize = std::clamp(size, kMinBufferSize, static_cast<int>(kBufferCapacity));
    // Buffered writes must fit the smaller size.
    if (m_file && !m_bRead && m_dataLen >= static_cast<DWORD>(bufferSize)) {
        WriteOut(time(nullptr));
    }
    m_bufferSize = bufferSize;
}
