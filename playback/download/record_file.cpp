/*
 * Stores records as a four-byte little-endian length followed by the bytes, behind a four-byte
 * header holding the position up to which they were consumed. WriteRecord appends at the end.
 * ReadRecords is called in a loop: each call first commits the position the previous one returned,
 * then reads the next batch, so a batch that is never committed is read again in the next run.
 * Once everything is consumed, the commit cuts the file back to its header. Each call opens the
 * file anew, and a CFileCloser closes it on every way out.
 */
#include "playback/download/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/log_wrapper.h"

namespace {

// Closes the file when the scope ends.
class CFileCloser
{
public:
    explicit CFileCloser(FILE* fp) : m_fp(fp) {}
    ~CFileCloser()
    {
        if (m_fp) {
            fclose(m_fp);
        }
    }
    CFileCloser(const CFileCloser&) = delete;
    CFileCloser& operator=(const CFileCloser&) = delete;

private:
    FILE* m_fp;
};

// Little-endian 32-bit values; the count of bytes moved.
size_t WriteU32(FILE* fp, DWORD value)
{
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return fwrite(bytes, 1, sizeof(bytes), fp);
}

size_t ReadU32(FILE* fp, DWORD& value)
{
    // Zeroed first, so that a short read gives a defined value: an empty file yields 0, which
    // ReadRecords turns away as a position inside the header.
    BYTE bytes[4] = {};
    const size_t read = fread(bytes, 1, sizeof(bytes), fp);
    value = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    return read;
}

LONGLONG FileLength(FILE* fp)
{
    struct stat status;
    return fstat(fileno(fp), &status) == 0 ? status.st_size : -1;
}

}  // namespace

CRecordFile::CRecordFile(const std::string& strFileName, BOOL bRead) : m_filename(strFileName), m_bRead(bRead)
{
    if (m_filename.empty()) {
        RV_ASSERT_FAILED("m_filename.length() > 0");
        return;
    }
    // A reader creates nothing, and a writer leaves a file that exists as it is, since opening it
    // with "wb" would empty it.
    if (m_bRead || access(m_filename.c_str(), F_OK) == 0) {
        return;
    }
    FILE* fp = fopen(m_filename.c_str(), "wb");
    if (!fp) {
        RV_LOG_ERROR_THIS("CRecordFile::CRecordFile, can't create file=" << m_filename << ", errno=" << errno);
        return;
    }
    CFileCloser closer(fp);
    SetLock(fp, TRUE);
    WriteU32(fp, kHeaderLen);
    fflush(fp);
    SetLock(fp, FALSE);
}

int CRecordFile::SetLock(FILE* fp, BOOL bLock)
{
    if (!fp) {
        RV_ASSERT_FAILED("fp");
        return RV_ERROR_INVALID_ARG;
    }
    struct flock lock = {};
    lock.l_type = bLock ? F_WRLCK : F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // With l_start 0, a length of 0 covers the file to its end however far it grows, so bytes
    // appended under the lock are covered too.
    lock.l_len = 0;
    // F_SETLKW waits for the holder; a signal can break that wait, which is then taken up again.
    while (fcntl(fileno(fp), F_SETLKW, &lock) != 0 && (errno == EINTR || errno == EAGAIN)) {
    }
    return RV_OK;
}

int CRecordFile::WriteRecord(const std::string& strRecord)
{
    if (m_bRead) {
        RV_ASSERT_FAILED("!m_bRead");
        return RV_ERROR_INVALID_STATE;
    }
    if (strRecord.empty()) {
        RV_ASSERT_FAILED("dwPos > 0");
        return RV_ERROR_INVALID_ARG;
    }
    FILE* fp = fopen(m_filename.c_str(), "ab");
    if (!fp) {
        RV_ASSERT_FAILED("fp");
        return RV_ERROR_INVALID_STATE;
    }
    CFileCloser closer(fp);
    // The committing reader takes the same lock. Without it a record could land between that
    // reader's look at the length and its truncation, and be cut off unread.
    SetLock(fp, TRUE);
    WriteU32(fp, static_cast<DWORD>(strRecord.size()));
    fwrite(strRecord.data(), 1, strRecord.size(), fp);
    // The bytes must leave the stdio buffer while the lock is held; otherwise fclose would write
    // them after the unlock.
    fflush(fp);
    SetLock(fp, FALSE);
    return RV_OK;
}

int CRecordFile::ReadRecords(std::list<std::string>& records, WORD wCount, DWORD& dwPos)
{
    if (!m_bRead) {
        RV_ASSERT_FAILED("m_bRead");
        return RV_ERROR_INVALID_STATE;
    }
    // Starting only reads the saved position, so "rb" will do; a commit writes the header and
    // needs "rb+".
    const bool starting = dwPos == 0xFFFFFFFF;
    FILE* fp = fopen(m_filename.c_str(), starting ? "rb" : "rb+");
    if (!fp) {
        RV_LOG_WARN_THIS("CRecordFile::ReadRecords, can't open file=" << m_filename);
        return RV_ERROR_INVALID_STATE;
    }
    CFileCloser closer(fp);
    if (starting) {
        DWORD dwSavePos = 0;
        if (ReadU32(fp, dwSavePos) != sizeof(dwSavePos)) {
            RV_ASSERT_FAILED("iRead == sizeof(dwSavePos)");
        }
        const LONGLONG length = FileLength(fp);
        // A saved position outside the records (a damaged header) would read
        // the header as a record or nothing ever again: start over.
        if (dwSavePos < kHeaderLen || dwSavePos > length) {
            RV_LOG_WARN_THIS("CRecordFile::ReadRecords, wrong dwSavePos=" << dwSavePos << ", len=" << length);
            dwSavePos = kHeaderLen;
        }
        dwPos = dwSavePos;
        fseek(fp, dwPos, SEEK_SET);
    } else {
        SetLock(fp, TRUE);
        const LONGLONG length = FileLength(fp);
        if (dwPos < kHeaderLen || dwPos > length) {
            SetLock(fp, FALSE);
            RV_LOG_WARN_THIS("CRecordFile::ReadRecords, wrong dwPos=" << dwPos << ", len=" << length);
            return RV_ERROR_INVALID_ARG;
        }
        // With one record "abc" the file is 4 + 4 + 3 = 11 bytes, and the first batch returns
        // dwPos 11. If the file is still 11 long at the commit, it is emptied; if another record
        // has come in, 11 goes into the header and reading goes on there.
        if (dwPos != length) {
            fseek(fp, 0, SEEK_SET);
            WriteU32(fp, dwPos);
            fflush(fp);
            // Writing the header moved the file position to 4, and C asks for a flush or seek
            // between a write and a read on one stream.
            fseek(fp, dwPos, SEEK_SET);
        } else if (dwPos != kHeaderLen) {
            // Everything was consumed: back to an empty file.
            fflush(fp);
            if (ftruncate(fileno(fp), kHeaderLen) != 0) {
                RV_LOG_WARN_THIS("CRecordFile::ReadRecords, ftruncate failed, errno=" << errno);
            }
            // An earlier commit may have left a higher position in the header, which would now lie
            // past the end of the file.
            fseek(fp, 0, SEEK_SET);
            WriteU32(fp, kHeaderLen);
            fflush(fp);
            dwPos = kHeaderLen;
            SetLock(fp, FALSE);
            return RV_OK;
        }
        SetLock(fp, FALSE);
    }

    const LONGLONG length = FileLength(fp);
    for (WORD read = 0; read < wCount; ++read) {
        DWORD dwLen = 0;
        const size_t got = ReadU32(fp, dwLen);
        // No byte at all is the plain end of the records; one to three bytes are a length cut
        // short.
        if (got == 0) {
            break;
        }
        if (got != sizeof(dwLen)) {
            RV_ASSERT_FAILED("iRead == sizeof(dwLen)");
            break;
        }
        // A record cut short, or a length that is no length: the batch ends
        // before it, so nothing is allocated for it.
        if (dwLen > length - (dwPos + sizeof(dwLen))) {
            RV_ASSERT_FAILED("iRead == dwLen");
            break;
        }
        // The extra character is the closing zero and counts in the string's size: "abc" arrives
        // with size 4.
        std::string record(dwLen + 1, '\0');
        if (fread(&record[0], 1, dwLen, fp) != dwLen) {
            RV_ASSERT_FAILED("iRead == dwLen");
            break;
        }
        records.push_back(std::move(record));
        // Moved only past a record that was read whole, so the next commit never skips one that
        // was not handed out.
        dwPos += sizeof(dwLen) + dwLen;
    }
    return RV_OK;
}
