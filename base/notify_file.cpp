/*
 * Passes records between processes through two append-only files in the run folder, a main one and
 * a backup. Writers append whole records under an exclusive lock; readers poll from a position the
 * caller keeps and advance it only past complete records. A file that has been read to its end is
 * deleted under the writers' lock, and a writer left holding the deleted file notices it and opens
 * the name again. The functions at the end either touch one file once or drain the backup, then
 * write its records back or over to the main file.
 */
#include "base/notify_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/no_follow_file.h"

namespace {

// Written once at the start of an empty file; readers skip these four bytes without checking them.
const int32_t kHeader = 4;
const off_t kHeaderSize = sizeof(kHeader);
const time_t kQuietSeconds = 30;
// Far above the largest record, 8 + 2 + 65535 + 2 + 65535 = 131082 bytes, so a capped read still
// holds at least one whole record and the position can advance.
const size_t kMaxReadBytes = 0xA00000;
const size_t kMaxTextLength = 0xFFFF;
const char kNotifyFileName[] = ".notify.svr";
const char kBackupSuffix[] = ".bak";
// A writer whose file a reader deleted tries the new one; more than one
// deletion in a row needs 30 quiet seconds each.
const int kAppendAttempts = 3;

template <class T>
void AppendValue(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Reads fields of the records in a buffer; every read fails once the
// buffer ends inside the field.
class CRecordCursor
{
public:
    CRecordCursor(const char* data, size_t size) : m_data(data), m_size(size) {}

    template <class T>
    bool Read(T& value)
    {
        // m_pos never passes m_size, so the subtraction cannot wrap around.
        if (m_size - m_pos < sizeof(value)) {
            return false;
        }
        memcpy(&value, m_data + m_pos, sizeof(value));
        m_pos += sizeof(value);
        return true;
    }

    bool ReadText(std::string& text)
    {
        WORD length = 0;
        // A failure here may leave the cursor past the length field, so Pos is meaningful only
        // after a whole record has been read.
        if (!Read(length) || m_size - m_pos < length) {
            return false;
        }
        text.assign(m_data + m_pos, length);
        m_pos += length;
        return true;
    }

    size_t Pos() const { return m_pos; }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

CNotifyFile::CNotifyFile(const std::string& name, BOOL bRead) : m_filename(name), m_bRead(bRead)
{
    RV_ASSERT_RETURN_VOID(m_filename.length() > 0);
    // A writer makes sure the file exists: appending nothing creates it with just the header. If
    // another writer got there first, Append finds a non-empty file and adds nothing.
    if (!m_bRead && access(m_filename.c_str(), F_OK) != 0) {
        Append(std::string());
    }
}

int CNotifyFile::SetLock(FILE* fp, BOOL bLock)
{
    RV_ASSERT_RETURN(fp, RV_ERROR_INVALID_ARG);
    // Readers share the lock and writers exclude everyone. RemoveIfRead needs the exclusive one
    // even on a reader, so it calls LockWholeFile directly.
    LockWholeFile(fileno(fp), !bLock ? F_UNLCK : (m_bRead ? F_RDLCK : F_WRLCK));
    return RV_OK;
}

void CNotifyFile::LockWholeFile(int fd, short type)
{
    struct flock range;
    // Zero start and length cover the whole file however far it grows, and this kind of lock
    // requires l_pid to be 0.
    memset(&range, 0, sizeof(range));
    range.l_type = type;
    range.l_whence = SEEK_SET;
    // Open-file-description locks: they also keep threads of one process
    // apart, and conflict with other processes' record locks as usual.
    while (fcntl(fd, F_OFD_SETLKW, &range) != 0 && (errno == EINTR || errno == EAGAIN)) {
    }
}

int CNotifyFile::Append(const std::string& bytes)
{
    for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
        FILE* fp = FopenNoFollow(m_filename.c_str(), "ab");
        RV_ASSERT_RETURN(fp, RV_ERROR_INVALID_STATE);
        // Unbuffered: the record goes out in one write.
        setvbuf(fp, nullptr, _IONBF, 0);
        SetLock(fp, TRUE);
        struct stat st;
        const bool stated = fstat(fileno(fp), &st) == 0;
        // A reader deleted the file between our open and our lock: its
        // successor at the name takes the record.
        const bool deleted = stated && st.st_nlink == 0;
        bool written = false;
        if (stated && !deleted) {
            std::string out;
            // Judged under the lock, so only one writer adds the header. A first record with key
            // "ab" and content "xyz" takes 8 + 2 + 2 + 2 + 3 = 17 bytes and makes the file 21
            // long.
            if (st.st_size == 0) {
                AppendValue(out, kHeader);
            }
            out += bytes;
            written = out.empty() || fwrite(out.data(), 1, out.size(), fp) == out.size();
        }
        SetLock(fp, FALSE);
        fclose(fp);
        // Only a deleted file is worth another attempt; a failed fstat or a short write ends here
        // as a failure.
        if (!deleted) {
            return written ? RV_OK : RV_ERROR_FAILURE;
        }
    }
    RV_LOG_WARN_THIS("the file was deleted under every attempt, name=" << m_filename.c_str());
    return RV_ERROR_FAILURE;
}

BOOL CNotifyFile::RemoveIfRead(DWORD pos)
{
    // Opened for update although nothing is written, because an exclusive lock needs a writable
    // descriptor.
    FILE* fp = FopenNoFollow(m_filename.c_str(), "r+b");
    if (fp == nullptr) {
        // A missing file counts as removed; a symlink or any other failure to open does not.
        return errno == ENOENT ? TRUE : FALSE;
    }
    // The writers' lock: no record can be appended between the check and
    // the deletion.
    LockWholeFile(fileno(fp), F_WRLCK);
    const off_t end = pos == kFirstRecord ? kHeaderSize : pos;
    struct stat held;
    struct stat named;
    // Bytes beyond the read position forbid the deletion. The inode and device must also match, or
    // the unlink would hit a newer file that has taken the name.
    const bool read = fstat(fileno(fp), &held) == 0 && held.st_size <= end
        && stat(m_filename.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    const bool removed = read && unlink(m_filename.c_str()) == 0;
    LockWholeFile(fileno(fp), F_UNLCK);
    fclose(fp);
    return removed ? TRUE : FALSE;
}

int CNotifyFile::WriteRecord(LONGLONG id, const std::string& key, const std::string& content)
{
    RV_ASSERT_RETURN(!m_bRead, RV_ERROR_INVALID_STATE);
    const size_t dwPos = content.size();
    RV_ASSERT_RETURN(dwPos > 0, RV_ERROR_INVALID_ARG);
    // The 16-bit lengths must agree with the bytes: longer texts are refused.
    if (key.size() > kMaxTextLength || content.size() > kMaxTextLength) {
        RV_LOG_WARN_THIS("text too long, key length=" << key.size() << ", content length=" << content.size());
        return RV_ERROR_INVALID_ARG;
    }

    std::string record;
    try {
        // Reserving the exact size up front makes running out of memory show here; the appends
        // below then need no further allocation.
        record.reserve(sizeof(id) + 2 * sizeof(WORD) + key.size() + content.size());
    } catch (const std::bad_alloc&) {
        return RV_ERROR_FAILURE;
    }
    AppendValue(record, id);
    AppendValue(record, static_cast<WORD>(key.size()));
    record += key;
    AppendValue(record, static_cast<WORD>(content.size()));
    record += content;
    return Append(record);
}

int CNotifyFile::ReadRecords(std::list<CNotifyFileRecord*>& outRecords, WORD maxCount, DWORD& ioPos)
{
    RV_ASSERT_RETURN(m_bRead, RV_ERROR_INVALID_STATE);
    struct stat st;
    // A missing file is no error: nothing is added and ioPos stays as it was.
    if (stat(m_filename.c_str(), &st) != 0) {
        return RV_OK;
    }
    // With everything read and the last change at second 1000, a poll at 1029 leaves the file
    // alone and one at 1030 tries to delete it. After a deletion the position starts over for the
    // next file.
    if (ioPos != kFirstRecord && ioPos >= st.st_size && time(nullptr) >= st.st_mtime + kQuietSeconds) {
        if (RemoveIfRead(ioPos)) {
            ioPos = kFirstRecord;
        }
        return RV_OK;
    }
    const off_t start = ioPos == kFirstRecord ? kHeaderSize : ioPos;
    if (start >= st.st_size) {
        return RV_OK;
    }

    // Sized from the stat above, so records appended since then wait for the next call.
    const size_t size = static_cast<size_t>(std::min<off_t>(st.st_size - start, kMaxReadBytes));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
        return RV_OK;
    }
    FILE* fp = FopenNoFollow(m_filename.c_str(), "rb");
    if (fp == nullptr) {
        return RV_ERROR_FAILURE;
    }
    SetLock(fp, TRUE);
    const bool complete = fseeko(fp, start, SEEK_SET) == 0 && fread(buffer.get(), 1, size, fp) == size;
    SetLock(fp, FALSE);
    fclose(fp);
    // A short read leaves ioPos unchanged, so the next call tries the same range again.
    if (!complete) {
        return RV_OK;
    }

    CRecordCursor cursor(buffer.get(), size);
    for (WORD count = 0; count < maxCount; ++count) {
        LONGLONG id = 0;
        std::string key;
        std::string content;
        if (!cursor.Read(id) || !cursor.ReadText(key) || !cursor.ReadText(content)) {
            break;  // incomplete: read again once its writer is done
        }
        if (!content.empty()) {
            // The caller owns the new records and must delete them.
            outRecords.push_back(new CNotifyFileRecord(id, std::move(key), std::move(content)));
        }
        // Moves only past whole records, including those skipped for empty content. The 17-byte
        // record above takes it from 4 to 21, while one cut off by the buffer's end is read again
        // from its start.
        ioPos = static_cast<DWORD>(start + cursor.Pos());
    }
    return RV_OK;
}

int CNotifyFile::GetDefaultNotifyFile(std::string& outPath, BOOL bBak)
{
    outPath = std::string(CConfigReader::GetProcRunHome()) + "/" + kNotifyFileName;
    if (bBak) {
        outPath += kBackupSuffix;
    }
    return RV_OK;
}

namespace {

// The records read from a file; deletes them when it goes.
class CRecordList
{
public:
    CRecordList() = default;
    ~CRecordList()
    {
        for (CNotifyFileRecord* record : m_records) {
            delete record;
        }
    }
    CRecordList(const CRecordList&) = delete;
    CRecordList& operator=(const CRecordList&) = delete;

    std::list<CNotifyFileRecord*> m_records;
};

const WORD kMaxRecordsPerRead = 0xC9FF;

std::string DefaultNotifyFile(BOOL bNotify)
{
    std::string path;
    // The flag is inverted: TRUE picks the main file, FALSE the backup.
    CNotifyFile::GetDefaultNotifyFile(path, !bNotify);
    return path;
}

// Reads the records from `pos` on, in rounds when one read cannot hold them all.
void ReadToEnd(CNotifyFile& reader, CRecordList& records, DWORD& pos)
{
    for (;;) {
        const DWORD before = pos;
        reader.ReadRecords(records.m_records, kMaxRecordsPerRead, pos);
        // An unmoved position means nothing complete is left. ReadRecords may also have deleted a
        // quiet file itself and reset the position, which ends the reading too.
        if (pos == before || pos == CNotifyFile::kFirstRecord) {
            return;
        }
    }
}

// Reads every record of the backup file, then deletes it once nothing came
// in meanwhile.
void TakeBackupRecords(CRecordList& records)
{
    CNotifyFile reader(DefaultNotifyFile(FALSE), TRUE);
    DWORD pos = CNotifyFile::kFirstRecord;
    ReadToEnd(reader, records, pos);
    // Fails when a record arrived after the last read, so the newcomers are fetched before trying
    // again. If ReadToEnd already deleted the file, the missing name counts as success.
    while (!reader.RemoveIfRead(pos)) {
        const DWORD before = pos;
        ReadToEnd(reader, records, pos);
        if (pos == before) {
            return;  // not deletable, and nothing new to read
        }
    }
}

}  // namespace

int Notify2Backsvr(LONGLONG id, const std::string& key, const std::string& content, BOOL bNotify)
{
    return CNotifyFile(DefaultNotifyFile(bNotify), FALSE).WriteRecord(id, key, content);
}

int ReadFromNotify(std::list<CNotifyFileRecord*>& outRecords, WORD maxCount, DWORD& ioPos, BOOL bNotify)
{
    // The reader object lasts for this call only, so the caller must keep ioPos between calls to
    // go on where it stopped.
    return CNotifyFile(DefaultNotifyFile(bNotify), TRUE).ReadRecords(outRecords, maxCount, ioPos);
}

int RemoveFromBackNotify(LONGLONG id, const std::string& key, const std::string& /*content*/)
{
    CRecordList records;
    TakeBackupRecords(records);
    // Created only after the backup was drained, since its constructor puts a fresh file at the
    // name even when no record is kept.
    CNotifyFile writer(DefaultNotifyFile(FALSE), FALSE);
    for (const CNotifyFileRecord* record : records.m_records) {
        // Both id and key must match for a record to be dropped, and every such record goes; the
        // content is not compared.
        if (record->m_id != id || record->m_strKey != key) {
            writer.WriteRecord(record->m_id, record->m_strKey, record->m_strContent);
        }
    }
    return RV_OK;
}

int NotifyAll2Back()
{
    CRecordList records;
    TakeBackupRecords(records);
    // Records move from the backup to the main file, in their old order and behind whatever is
    // already there.
    CNotifyFile writer(DefaultNotifyFile(TRUE), FALSE);
    for (const CNotifyFileRecord* record : records.m_records) {
        writer.WriteRecord(record->m_id, record->m_strKey, record->m_strContent);
    }
    return RV_OK;
}
