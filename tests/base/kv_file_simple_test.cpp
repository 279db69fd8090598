/*
 * Runs the factory and the plain file kind against real files: reading, writing, seeking, the
 * failure values with their log lines, and record locks between processes. MakeFile puts the
 * factory's raw pointer into a smart pointer, so the tests need not release it themselves. The
 * lock tests start python3 as a second process, because record locks taken within one process do
 * not conflict with each other.
 */
#include "base/kv_file_simple.h"

#include <gtest/gtest.h>

#include "base/kv_file_factory.h"
#include "base/smart_pointer.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

namespace {

CSmartPointer<IKVFile> MakeFile(CKVFileFactory::KV_FILE_TYPE type)
{
    return CSmartPointer<IKVFile>(CKVFileFactory::CreateKVFile(type));
}

}  // namespace

TEST(KVFileFactoryTest, MakesTheThreeKindsAndNothingElse)
{
    // dynamic_cast gives null for a wrong class as well as for a null pointer, so one check covers
    // both.
    EXPECT_NE(nullptr, dynamic_cast<CKVFileSimple*>(MakeFile(CKVFileFactory::KV_FILE_SIMPLE).Get()));
    EXPECT_NE(nullptr, MakeFile(CKVFileFactory::KV_FILE_BUFFER).Get());
    EXPECT_NE(nullptr, MakeFile(CKVFileFactory::KV_FILE_MEMORY).Get());
    // The cast forces a value that is none of the three kinds; the result is null, so there is
    // nothing to release.
    EXPECT_EQ(nullptr, CKVFileFactory::CreateKVFile(static_cast<CKVFileFactory::KV_FILE_TYPE>(3)));
}

TEST(KVFileSimpleTest, WritesReadsSeeksAndReportsEndOfFile)
{
    TempFolder folder;
    const std::string path = folder / "data.bin";
    CSmartPointer<IKVFile> file = MakeFile(CKVFileFactory::KV_FILE_SIMPLE);

    ASSERT_EQ(RV_OK, file->fopen(path, "w+b"));
    EXPECT_EQ(path, file->GetFileName());
    EXPECT_EQ(5u, file->fwrite(std::string("hello")));
    // The count limits the write, not the text: of the four characters in " you" three go out,
    // making 5 + 3 = 8 bytes.
    EXPECT_EQ(3u, file->fwrite(reinterpret_cast<const BYTE*>(" you"), 3));
    EXPECT_EQ(8, file->ftell());
    EXPECT_EQ(RV_OK, file->fflush());
    EXPECT_EQ("hello yo", ReadWholeFile(path));

    // Standard C wants a flush or a seek before an update stream turns from writing to reading.
    // This one lands on 8 - 2 = 6.
    EXPECT_EQ(RV_OK, file->fseek(-2, SEEK_END));
    BYTE tail[8] = {};
    // Asking for 8 bytes with 2 left runs into the end of the file, which is what sets a C
    // stream's end-of-file state.
    EXPECT_EQ(2u, file->fread(tail, sizeof(tail)));
    EXPECT_EQ(std::string("yo"), reinterpret_cast<char*>(tail));
    EXPECT_TRUE(file->fEof());
    EXPECT_EQ(RV_OK, file->fclose());
}

TEST(KVFileSimpleTest, ClosedFileAndSecondOpen)
{
    TempFolder folder;
    CSmartPointer<IKVFile> file = MakeFile(CKVFileFactory::KV_FILE_SIMPLE);
    LogCapture capture;

    EXPECT_EQ(RV_ERROR_INVALID_STATE, file->fseek(0, SEEK_SET));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, file->fflush());
    EXPECT_EQ(-1, file->ftell());
    EXPECT_TRUE(file->fEof());
    EXPECT_EQ(0u, file->fwrite(std::string("x")));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, file->Lock(TRUE, FALSE));
    // Of the six calls above, one alone logs this assertion; the others fail without it.
    EXPECT_EQ(1u, capture.Count("Assert failed: m_fp"));
    EXPECT_EQ(RV_OK, file->fclose());

    ASSERT_EQ(RV_OK, file->fopen(folder / "a", "wb"));
    // The other path makes no difference: what counts is that this object already has a file open.
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, file->fopen(folder / "b", "wb"));
    EXPECT_EQ(1u, capture.Count("Assert failed: !m_fp"));
}

TEST(KVFileSimpleTest, FailedOpenIsLoggedWithTheSystemError)
{
    TempFolder folder;
    CSmartPointer<IKVFile> file = MakeFile(CKVFileFactory::KV_FILE_SIMPLE);
    LogCapture capture;
    const std::string missing = folder / "missing/file";
    EXPECT_EQ(RV_ERROR_FILE_OPEN, file->fopen(missing, "rb"));
    EXPECT_EQ(missing, file->GetFileName());
    EXPECT_EQ(1u, capture.Count("CKVFileSimple::fopen,file=" + missing + ",flag=rb,err=No such file or directory"));
    // With no file open, a null buffer and a count of 0 must simply give 0.
    EXPECT_EQ(0u, file->fread(nullptr, 0));
}

TEST(KVFileSimpleTest, FailedSeekAndFlushAreReported)
{
    TempFolder folder;
    CSmartPointer<IKVFile> file = MakeFile(CKVFileFactory::KV_FILE_SIMPLE);
    ASSERT_EQ(RV_OK, file->fopen(folder / "a", "wb"));
    EXPECT_EQ(RV_ERROR_FAILURE, file->fseek(-10, SEEK_SET));
    file->fclose();

    // Every write to /dev/full fails with "no space left".
    ASSERT_EQ(RV_OK, file->fopen("/dev/full", "wb"));
    // 100 bytes normally fit in the stream's own buffer, so the error is expected from the flush
    // and the result of this write is not checked.
    file->fwrite(std::string(100, 'x'));
    EXPECT_EQ(RV_ERROR_FAILURE, file->fflush());
}

// While this process holds the lock, another process cannot take it; after
// the release it can.
TEST(KVFileSimpleTest, RecordLockKeepsOtherProcessesOut)
{
    TempFolder folder;
    const std::string path = folder / "locked";
    // Prints whether another process can take the lock now.
    const auto probe = [&path] {
        std::string out;
        // An exclusive lockf needs a file open for writing, hence 'r+'. LOCK_NB makes a held lock
        // raise OSError at once instead of blocking the test.
        EXPECT_TRUE(RunProgram({"python3", "-c",
                                "import fcntl,sys\n"
                                "f = open(sys.argv[1], 'r+')\n"
                                "try:\n"
                                "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                "    print('free')\n"
                                "except OSError:\n"
                                "    print('busy')",
                                path},
                               &out));
        return out;
    };

    for (auto type : {CKVFileFactory::KV_FILE_SIMPLE, CKVFileFactory::KV_FILE_BUFFER}) {
        CSmartPointer<IKVFile> file = MakeFile(type);
        ASSERT_EQ(RV_OK, file->fopen(path, "wb"));
        ASSERT_EQ(RV_OK, file->Lock(TRUE, FALSE));
        EXPECT_EQ("busy\n", probe());
        ASSERT_EQ(RV_OK, file->Lock(FALSE, FALSE));
        EXPECT_EQ("free\n", probe());
        // The second argument asks to wait for the lock. The probe's own lock went with its
        // process, so nothing holds this call up.
        ASSERT_EQ(RV_OK, file->Lock(TRUE, TRUE));
        EXPECT_EQ("busy\n", probe());
    }
}

// The non-waiting lock gives up at once while another process holds it.
TEST(KVFileSimpleTest, NonWaitingLockFailsWhileAnotherProcessHoldsIt)
{
    TempFolder folder;
    const std::string path = folder / "locked";
    const std::string release = folder / "release";
    // The holder opens with 'r+', which does not create a file, so it must exist beforehand.
    WriteWholeFile(path, "");
    // The holder prints once it has the lock and keeps it until `release`
    // exists (at most 30 s).
    LoopbackPeer holder({"python3", "-c",
                         "import fcntl,os,sys,time\n"
                         "f = open(sys.argv[1], 'r+')\n"
                         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                         "print('held', flush=True)\n"
                         "end = time.time() + 30\n"
                         "while not os.path.exists(sys.argv[2]) and time.time() < end:\n"
                         "    time.sleep(0.01)",
                         path, release});
    // Waiting for this line ensures that the lock is taken before this process tries it.
    ASSERT_EQ("held", holder.ReadLine());

    CSmartPointer<IKVFile> file = MakeFile(CKVFileFactory::KV_FILE_SIMPLE);
    // An exclusive record lock needs write access; with a read-only open, Lock would fail for a
    // reason other than the holder.
    ASSERT_EQ(RV_OK, file->fopen(path, "r+b"));
    EXPECT_EQ(RV_ERROR_FAILURE, file->Lock(TRUE, FALSE));

    WriteWholeFile(release, "");
    // The end of its output: it has gone, and its lock with it.
    EXPECT_EQ("", holder.ReadLine());
    EXPECT_EQ("", holder.Failure());
    EXPECT_EQ(RV_OK, file->Lock(TRUE, FALSE));
}
