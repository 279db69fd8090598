/*
 * Tests a file through which writers pass records to a reader: a four-byte header, then records of
 * id, key and content laid end to end. The reader's only state is the position it passes to each
 * call, beginning at kFirstRecord. A read that finds nothing new in a file left unchanged for long
 * enough deletes it and sets the position back, and the next write creates file and header again.
 * Most tests compare the file with bytes built by hand; the last two call the exported functions
 * in a process of their own, whose run folder is a temporary one.
 */
#include "base/notify_file.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The length is given because a string made from the bare literal would end at the first zero
// byte.
const std::string kHeader("\x04\0\0\0", 4);

// Builds the bytes that a written record must have: an 8-byte id, then each text behind its 2-byte
// length, in the machine's byte order. Record(1, "a", "1") takes 8 + 2 + 1 + 2 + 1 = 14 bytes.
std::string Record(LONGLONG id, const std::string& key, const std::string& content)
{
    std::string out(reinterpret_cast<const char*>(&id), sizeof(id));
    const WORD keyLength = static_cast<WORD>(key.size());
    const WORD contentLength = static_cast<WORD>(content.size());
    out.append(reinterpret_cast<const char*>(&keyLength), sizeof(keyLength)) += key;
    out.append(reinterpret_cast<const char*>(&contentLength), sizeof(contentLength)) += content;
    return out;
}

struct Read
{
    int rv;
    std::vector<std::tuple<LONGLONG, std::string, std::string>> records;
};

// Takes the records out of the list and deletes them.
std::vector<std::tuple<LONGLONG, std::string, std::string>> Take(std::list<CNotifyFileRecord*>& list)
{
    std::vector<std::tuple<LONGLONG, std::string, std::string>> records;
    for (CNotifyFileRecord* record : list) {
        records.emplace_back(record->m_id, record->m_strKey, record->m_strContent);
        delete record;
    }
    // The pointers are dangling now; clearing them lets the caller use the same list for its next
    // read.
    list.clear();
    return records;
}

// Each call opens a reader of its own, so nothing but `pos` is carried from one read to the next.
Read ReadFrom(const std::string& path, WORD maxCount, DWORD& pos)
{
    std::list<CNotifyFileRecord*> list;
    const int rv = CNotifyFile(path, TRUE).ReadRecords(list, maxCount, pos);
    return {rv, Take(list)};
}

using Records = std::vector<std::tuple<LONGLONG, std::string, std::string>>;

}  // namespace

TEST(NotifyFileTest, WritersCreateTheHeaderOnceAndAppendWholeRecords)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    CNotifyFile writer(path, FALSE);
    EXPECT_EQ(kHeader, ReadWholeFile(path));

    // An id of eight different bytes shows their order in the file, lowest first.
    EXPECT_EQ(RV_OK, writer.WriteRecord(0x0102030405060708LL, "k", "c"));
    const std::string expected = kHeader + std::string("\x08\x07\x06\x05\x04\x03\x02\x01\x01\0k\x01\0c", 14);
    EXPECT_EQ(expected, ReadWholeFile(path));
    // A second writer finds the header in place and must neither add another nor shorten the file.
    CNotifyFile second(path, FALSE);
    EXPECT_EQ(expected, ReadWholeFile(path));

    // A reader deleted the file since the writer was made: the header comes back first.
    fs::remove(path);
    // A negative id and an empty key are both valid; only empty content is refused.
    EXPECT_EQ(RV_OK, writer.WriteRecord(-1, "", "x"));
    EXPECT_EQ(kHeader + Record(-1, "", "x"), ReadWholeFile(path));
}

TEST(NotifyFileTest, RefusedWritesLeaveTheFileAlone)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    CNotifyFile writer(path, FALSE);
    CNotifyFile reader(path, TRUE);
    LogCapture capture;

    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteRecord(1, "key", ""));
    EXPECT_EQ(1u, capture.Count("Assert failed: dwPos > 0"));
    // One more than a 2-byte length can hold: 65536 would be stored as 0 and the reader would take
    // the text for the next record.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteRecord(1, "key", std::string(65536, 'c')));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteRecord(1, std::string(65536, 'k'), "c"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader.WriteRecord(1, "key", "c"));
    EXPECT_EQ(1u, capture.Count("Assert failed: !m_bRead"));
    std::list<CNotifyFileRecord*> records;
    DWORD pos = CNotifyFile::kFirstRecord;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.ReadRecords(records, 10, pos));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_bRead"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.SetLock(nullptr, TRUE));
    // Six refused calls later the file still holds just its header, and `pos` has not moved, so
    // the read below can start from it.
    EXPECT_EQ(kHeader, ReadWholeFile(path));

    // The longest texts that fit are written whole.
    EXPECT_EQ(RV_OK, writer.WriteRecord(2, std::string(65535, 'k'), std::string(65535, 'c')));
    const Read read = ReadFrom(path, 10, pos);
    ASSERT_EQ(1u, read.records.size());
    EXPECT_EQ(std::string(65535, 'k'), std::get<1>(read.records[0]));
    EXPECT_EQ(std::string(65535, 'c'), std::get<2>(read.records[0]));
}

TEST(NotifyFileTest, ReadersKeepTheirPositionAcrossCalls)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    CNotifyFile writer(path, FALSE);
    Records written;
    for (int i = 0; i < 5; ++i) {
        // Texts travel byte for byte, embedded zero bytes included.
        written.emplace_back(i, "k" + std::to_string(i), std::string("c\0", 2) + std::to_string(i));
        ASSERT_EQ(RV_OK, writer.WriteRecord(i, std::get<1>(written[i]), std::get<2>(written[i])));
    }
    // 8 + 2 + 2 + 2 + 3 = 17 bytes, so the positions below are 4 + 51 = 55 and 4 + 85 = 89. The
    // literal is split because "\00" would be read as a single zero byte.
    const DWORD recordSize = Record(0, "k0", std::string("c\0" "0", 3)).size();

    DWORD pos = CNotifyFile::kFirstRecord;
    Read read = ReadFrom(path, 3, pos);
    EXPECT_EQ(RV_OK, read.rv);
    EXPECT_EQ(Records(written.begin(), written.begin() + 3), read.records);
    EXPECT_EQ(4 + 3 * recordSize, pos);
    read = ReadFrom(path, 3, pos);
    EXPECT_EQ(Records(written.begin() + 3, written.end()), read.records);
    EXPECT_EQ(4 + 5 * recordSize, pos);
    // At the end of a file changed just now a read returns nothing and leaves the position, so the
    // reader can simply try again later.
    EXPECT_TRUE(ReadFrom(path, 3, pos).records.empty());
    EXPECT_EQ(4 + 5 * recordSize, pos);

    DWORD fresh = CNotifyFile::kFirstRecord;
    // Reading removes nothing: another reader that begins at the first record gets all five.
    EXPECT_EQ(written, ReadFrom(path, 100, fresh).records);
    DWORD missing = CNotifyFile::kFirstRecord;
    // A missing file counts as one without records, not as an error, so a reader may run before
    // any writer.
    read = ReadFrom(folder / "missing", 100, missing);
    EXPECT_EQ(RV_OK, read.rv);
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(CNotifyFile::kFirstRecord, missing);
}

// A writer of another program may be half-way through its record.
TEST(NotifyFileTest, AnIncompleteRecordIsLeftForTheNextRead)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    const std::string last = Record(3, "key", "content");
    // A record with empty content is passed over but counts towards the limit.
    WriteWholeFile(path, kHeader + Record(1, "a", "1") + Record(2, "skip", "") + last.substr(0, last.size() - 2));

    DWORD pos = CNotifyFile::kFirstRecord;
    Read read = ReadFrom(path, 100, pos);
    EXPECT_EQ((Records{{1, "a", "1"}}), read.records);
    // 4 + 14 + 16 = 34, the start of the cut record. The position has passed the record with empty
    // content but none of the 20 bytes already there of the last one.
    const DWORD beforeLast = static_cast<DWORD>(fs::file_size(path) - (last.size() - 2));
    EXPECT_EQ(beforeLast, pos);
    EXPECT_TRUE(ReadFrom(path, 100, pos).records.empty());
    EXPECT_EQ(beforeLast, pos);

    // The last two bytes complete the record, and the same position now yields it whole.
    AppendToFile(path, last.substr(last.size() - 2));
    read = ReadFrom(path, 100, pos);
    EXPECT_EQ((Records{{3, "key", "content"}}), read.records);
    EXPECT_EQ(fs::file_size(path), pos);

    // The limit of 2 is used up by the first record and the empty one, so a result shorter than
    // the limit does not mean that the end was reached.
    DWORD fromStart = CNotifyFile::kFirstRecord;
    EXPECT_EQ((Records{{1, "a", "1"}}), ReadFrom(path, 2, fromStart).records);
}

TEST(NotifyFileTest, AConsumedFileIsDeletedOnceQuiet)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    ASSERT_EQ(RV_OK, CNotifyFile(path, FALSE).WriteRecord(1, "k", "c"));
    DWORD pos = CNotifyFile::kFirstRecord;
    ASSERT_EQ(1u, ReadFrom(path, 10, pos).records.size());
    const DWORD end = pos;

    // Fully read but changed only 20 seconds ago, the file stays, as a writer may still be adding
    // to it; at 30 seconds it goes.
    SetModifiedSecondsAgo(path, 20);
    EXPECT_TRUE(ReadFrom(path, 10, pos).records.empty());
    EXPECT_EQ(end, pos);
    EXPECT_TRUE(fs::exists(path));

    SetModifiedSecondsAgo(path, 30);
    EXPECT_EQ(RV_OK, ReadFrom(path, 10, pos).rv);
    // The position starts over with the deletion. Kept at the old end, it would skip the first
    // records of the next file.
    EXPECT_EQ(CNotifyFile::kFirstRecord, pos);
    EXPECT_FALSE(fs::exists(path));
}

// The files sit at fixed names: a symlink planted there is never followed.
TEST(NotifyFileTest, NeverFollowsASymlinkAtTheName)
{
    TempFolder folder;
    const std::string target = folder / "target";
    // The target is a valid file with a record, so a reader that followed the link would return
    // that record instead of nothing.
    WriteWholeFile(target, kHeader + Record(1, "k", "secret"));
    const std::string path = folder / ".notify.svr";
    fs::create_symlink(target, path);

    LogCapture capture;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, CNotifyFile(path, FALSE).WriteRecord(2, "k", "c"));
    EXPECT_EQ(kHeader + Record(1, "k", "secret"), ReadWholeFile(target));
    DWORD pos = CNotifyFile::kFirstRecord;
    const Read read = ReadFrom(path, 10, pos);
    // Unlike a missing file, a link at the name is reported as a failure.
    EXPECT_EQ(RV_ERROR_FAILURE, read.rv);
    EXPECT_TRUE(read.records.empty());
}

// Appenders of one process: each record lands whole.
TEST(NotifyFileTest, ConcurrentWritersNeverInterleave)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    const int kThreads = 4;
    const int kRecords = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread opens a writer of its own, so they also race to create the file and its
            // header.
            CNotifyFile writer(path, FALSE);
            for (int i = 0; i < kRecords; ++i) {
                // The id names the thread, the key counts its records and the content repeats its
                // letter, so bytes of another thread within a record would show.
                writer.WriteRecord(t, std::to_string(i), std::string(20000, static_cast<char>('a' + t)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    DWORD pos = CNotifyFile::kFirstRecord;
    std::vector<int> next(kThreads, 0);
    // A read may stop at its limit, so reading goes on until one returns nothing. Each thread's
    // keys must come in the order written.
    for (Read read = ReadFrom(path, 1000, pos); !read.records.empty(); read = ReadFrom(path, 1000, pos)) {
        for (const auto& [id, key, content] : read.records) {
            // Fatal, because the id is used as an index just below.
            ASSERT_TRUE(id >= 0 && id < kThreads);
            EXPECT_EQ(std::to_string(next[id]++), key);
            EXPECT_EQ(std::string(20000, static_cast<char>('a' + id)), content);
        }
    }
    EXPECT_EQ(std::vector<int>(kThreads, kRecords), next);
    // Nothing is left over behind the last whole record.
    EXPECT_EQ(fs::file_size(path), pos);
}

// A reader deleting the file it has read races the writers that opened it
// just before: every record must reach the reader or be reported failed.
TEST(NotifyFileTest, WritersRaceADeletingReaderWithoutLoss)
{
    TempFolder folder;
    const std::string path = folder / ".notify.svr";
    const int kThreads = 4;
    const int kRounds = 10;
    const int kRecordsPerRound = 25;
    // A writer starts its next round only once the reader deleted the file
    // after this round began, so deletions fall among the writes however
    // the threads are run. Until then a record of the round is in the file
    // for the reader to read and delete.
    std::mutex mutex;
    std::condition_variable deleted;
    int deletions = 0;
    const auto deletionsSoFar = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return deletions;
    };
    // The count is compared under the lock, so a deletion made before the wait began is not missed
    // and a spurious wake-up does no harm.
    const auto awaitDeletionAfter = [&](int seen) {
        std::unique_lock<std::mutex> lock(mutex);
        deleted.wait(lock, [&] { return deletions > seen; });
    };
    std::atomic<int> writing{kThreads};
    // Each writer appends to its own vector and the test reads them after the join, so they need
    // no lock.
    std::vector<std::vector<int>> results(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Taken before the round's first write. Taken after it, the reader might already
                // have read and deleted everything, and this writer could wait for a deletion that
                // never comes.
                const int seen = deletionsSoFar();
                for (int i = round * kRecordsPerRound; i < (round + 1) * kRecordsPerRound; ++i) {
                    // The file is opened anew for each record, so many openings can meet a
                    // deletion. The result is kept, not checked, since a reported failure is
                    // allowed here.
                    results[t].push_back(CNotifyFile(path, FALSE).WriteRecord(t, std::to_string(i), "c"));
                }
                // No round follows the last one, so its writer leaves without waiting.
                if (round + 1 < kRounds) {
                    awaitDeletionAfter(seen);
                }
            }
            --writing;
        });
    }
    std::set<std::pair<LONGLONG, std::string>> delivered;
    DWORD pos = CNotifyFile::kFirstRecord;
    // Any read may delete the file: the position then starts over.
    const auto readOnce = [&] {
        const DWORD before = pos;
        const Read read = ReadFrom(path, 1000, pos);
        for (const auto& [id, key, content] : read.records) {
            // The insertion fails for a pair already there, which catches a record read twice when
            // the position starts over.
            EXPECT_TRUE(delivered.emplace(id, key).second) << id << "/" << key << " twice";
        }
        // A deletion shows only as a position that falls back to the first record; one that stood
        // there before the read proves nothing.
        if (before != CNotifyFile::kFirstRecord && pos == CNotifyFile::kFirstRecord) {
            std::lock_guard<std::mutex> lock(mutex);
            ++deletions;
            deleted.notify_all();
        }
        return !read.records.empty();
    };
    while (writing > 0) {
        while (readOnce()) {
        }
        // Everything read: old enough to be deleted by the next read.
        const timeval old = {time(nullptr) - 60, 0};
        const timeval times[2] = {old, old};
        // The result is ignored because an earlier read may have deleted the file already.
        utimes(path.c_str(), times);
        readOnce();
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // Writers may have added records after the loop's last read, so the rest is drained once they
    // have all ended.
    while (readOnce()) {
    }

    // Every writer waits after nine of its ten rounds, each time for a deletion later than the one
    // it had seen, so there are at least nine.
    EXPECT_GE(deletions, kRounds - 1);
    size_t failed = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds * kRecordsPerRound; ++i) {
            const bool arrived = delivered.count({t, std::to_string(i)}) > 0;
            failed += results[t][i] != RV_OK ? 1 : 0;
            // Holds both ways: a record reported written must arrive, and one reported failed must
            // not.
            EXPECT_EQ(results[t][i] == RV_OK, arrived) << t << "/" << i << " result " << results[t][i];
        }
    }
    // 4 * 10 * 25 = 1000 records, each either delivered or failed, so nothing unknown was
    // delivered either.
    EXPECT_EQ(static_cast<size_t>(kThreads * kRounds * kRecordsPerRound), delivered.size() + failed);
}

TEST(NotifyFileTest, ExportedFunctionsUseTheRunFolder)
{
    SharedTempFolder home;
    // The exported functions take no path, so their folder is set through the environment of a
    // separate process.
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        const std::string notify = home / ".notify.svr";
        const std::string backup = home / ".notify.svr.bak";
        std::string path;
        EXPECT_EQ(RV_OK, CNotifyFile::GetDefaultNotifyFile(path, FALSE));
        EXPECT_EQ(notify, path);
        EXPECT_EQ(RV_OK, CNotifyFile::GetDefaultNotifyFile(path, TRUE));
        EXPECT_EQ(backup, path);

        // With no backup file: removing leaves an empty one, moving creates
        // the notify file and deletes the backup.
        EXPECT_EQ(RV_OK, RemoveFromBackNotify(1, "k", "c"));
        EXPECT_EQ(kHeader, ReadWholeFile(backup));
        EXPECT_EQ(RV_OK, NotifyAll2Back());
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_EQ(kHeader, ReadWholeFile(notify));

        // The last argument is TRUE for the notify file and FALSE for the backup, the reverse of
        // GetDefaultNotifyFile, where TRUE gives the backup.
        EXPECT_EQ(RV_OK, Notify2Backsvr(7, "first", "in notify", TRUE));
        EXPECT_EQ(RV_OK, Notify2Backsvr(1, "a", "one", FALSE));
        EXPECT_EQ(RV_OK, Notify2Backsvr(2, "b", "two", FALSE));
        EXPECT_EQ(RV_OK, Notify2Backsvr(2, "other", "kept: other key", FALSE));
        EXPECT_EQ(RV_OK, Notify2Backsvr(3, "b", "kept: other id", FALSE));
        EXPECT_EQ(RV_OK, Notify2Backsvr(2, "b", "also removed", FALSE));
        // Removes every record whose id and key both match, here two of them; the others keep
        // their order.
        EXPECT_EQ(RV_OK, RemoveFromBackNotify(2, "b", "content not compared"));

        std::list<CNotifyFileRecord*> list;
        DWORD pos = CNotifyFile::kFirstRecord;
        EXPECT_EQ(RV_OK, ReadFromNotify(list, 100, pos, FALSE));
        EXPECT_EQ((Records{{1, "a", "one"}, {2, "other", "kept: other key"}, {3, "b", "kept: other id"}}), Take(list));

        EXPECT_EQ(RV_OK, NotifyAll2Back());
        EXPECT_FALSE(fs::exists(backup));
        pos = CNotifyFile::kFirstRecord;
        EXPECT_EQ(RV_OK, ReadFromNotify(list, 100, pos, TRUE));
        // The moved records are appended, so the one already in the notify file stays first.
        EXPECT_EQ((Records{{7, "first", "in notify"},
                           {1, "a", "one"},
                           {2, "other", "kept: other key"},
                           {3, "b", "kept: other id"}}),
                  Take(list));
    });
}

// More records than one read may take: none is lost when the backup file goes.
TEST(NotifyFileTest, MovingALongBackupFileKeepsEveryRecord)
{
    SharedTempFolder home;
    const int kCount = 60000;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        std::string backup = kHeader;
        for (int i = 0; i < kCount; ++i) {
            backup += Record(i, "k", "c");
        }
        // Written in one go, in the very bytes that 60000 WriteRecord calls would leave.
        WriteWholeFile(home / ".notify.svr.bak", backup);

        EXPECT_EQ(RV_OK, NotifyAll2Back());
        EXPECT_FALSE(fs::exists(home / ".notify.svr.bak"));
        // The notify file did not exist, so it must equal the backup byte for byte, with one
        // header and the same order.
        EXPECT_EQ(backup, ReadWholeFile(home / ".notify.svr"));
    });
}
