#include "playback/download/record_file.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "playback/download/relative_time_stamp.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/temp_folder.h"

namespace {

const char kPeer[] = STROVIK_SOURCE_DIR "/tests/playback/record_file_peer.py";

// What python3 reads from the file: the saved position, then each pending
// record in hex.
std::string PeerRead(const std::string& path)
{
    std::string printed;
    EXPECT_TRUE(RunProgram({"python3", kPeer, "read", path}, &printed));
    return printed;
}

std::string Zeroed(const std::string& record)
{
    return record + std::string(1, '\0');
}

}  // namespace

TEST(RecordFileTest, WriterAndPythonAgreeOnTheBytes)
{
    TempFolder folder;
    const std::string path = folder / "records";
    CRecordFile writer(path, FALSE);
    EXPECT_EQ("04000000", Hex(ReadWholeFile(path)));

    ASSERT_EQ(RV_OK, writer.WriteRecord("abc"));
    EXPECT_EQ("04000000" "03000000" "616263", Hex(ReadWholeFile(path)));
    EXPECT_EQ("4\n616263\n", PeerRead(path));

    // A second writer leaves the existing file alone.
    CRecordFile again(path, FALSE);
    EXPECT_EQ(11u, ReadWholeFile(path).size());
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteRecord(""));

    CRecordFile reader(path, TRUE);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader.WriteRecord("x"));
    std::list<std::string> records;
    DWORD pos = 0xFFFFFFFF;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.ReadRecords(records, 10, pos));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, CRecordFile(folder / "missing", TRUE).ReadRecords(records, 10, pos));
}

TEST(RecordFileTest, ReaderConsumesWhatPythonWroteAndCommitsItsPosition)
{
    TempFolder folder;
    const std::string path = folder / "records";
    ASSERT_TRUE(RunProgram({"python3", kPeer, "write", path, "abc", "de"}));
    CRecordFile reader(path, TRUE);

    std::list<std::string> records;
    DWORD pos = 0xFFFFFFFF;
    ASSERT_EQ(RV_OK, reader.ReadRecords(records, 10, pos));
    EXPECT_EQ((std::list<std::string>{Zeroed("abc"), Zeroed("de")}), records);
    EXPECT_EQ(17u, pos);
    // Committing the end empties the file down to its header.
    records.clear();
    ASSERT_EQ(RV_OK, reader.ReadRecords(records, 10, pos));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(4u, pos);
    EXPECT_EQ("04000000", Hex(ReadWholeFile(path)));

    // One at a time: the saved position follows each commit.
    CRecordFile writer(path, FALSE);
    for (const char* record : {"abc", "de", "f"}) {
        ASSERT_EQ(RV_OK, writer.WriteRecord(record));
    }
    pos = 0xFFFFFFFF;
    const std::vector<std::string> expected = {"abc", "de", "f"};
    const std::vector<const char*> saved = {"04000000", "0b000000", "11000000"};
    for (size_t i = 0; i < expected.size(); ++i) {
        records.clear();
        ASSERT_EQ(RV_OK, reader.ReadRecords(records, 1, pos));
        EXPECT_EQ((std::list<std::string>{Zeroed(expected[i])}), records);
        EXPECT_EQ(saved[i], Hex(ReadWholeFile(path).substr(0, 4)));
    }
    // A restarted reader goes on from the saved position.
    records.clear();
    DWORD restart = 0xFFFFFFFF;
    ASSERT_EQ(RV_OK, CRecordFile(path, TRUE).ReadRecords(records, 10, restart));
    EXPECT_EQ((std::list<std::string>{Zeroed("f")}), records);
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.ReadRecords(records, 1, restart = 3));
}

TEST(RecordFileTest, DamagedFilesAllocateNothingForWhatIsNotThere)
{
    TempFolder folder;
    const std::string path = folder / "records";
    // A whole record, then one claiming 4 GiB with five bytes behind it.
    WriteWholeFile(path, std::string("\x04\x00\x00\x00\x02\x00\x00\x00hi\xff\xff\xff\xffshort", 19));
    CRecordFile reader(path, TRUE);
    std::list<std::string> records;
    DWORD pos = 0xFFFFFFFF;
    ASSERT_EQ(RV_OK, reader.ReadRecords(records, 10, pos));
    EXPECT_EQ((std::list<std::string>{Zeroed("hi")}), records);
    EXPECT_EQ(10u, pos);

    // A saved position beyond the file starts over at the first record.
    WriteWholeFile(path, std::string("\x40\x00\x00\x00\x02\x00\x00\x00hi", 10));
    records.clear();
    pos = 0xFFFFFFFF;
    ASSERT_EQ(RV_OK, reader.ReadRecords(records, 10, pos));
    EXPECT_EQ((std::list<std::string>{Zeroed("hi")}), records);
}

TEST(RelativeTimeStampTest, CountsFromTheRootAcrossTheTickWrap)
{
    CRelativeTimeStamp* clock = CRelativeTimeStamp::Instance();
    ASSERT_EQ(clock, CRelativeTimeStamp::Instance());
    clock->SetRootTimestamp(1000, 5000);
    EXPECT_EQ(1000, clock->GetRelativeTimeStamp(5000));
    EXPECT_EQ(1250, clock->GetRelativeTimeStamp(5250));

    clock->SetRootTimestamp(0, 0xFFFFFF00);
    EXPECT_EQ(0x10F, clock->GetRelativeTimeStamp(0x10));
    EXPECT_EQ(0x10F + 0x20, clock->GetRelativeTimeStamp(0x30));

    clock->SetRootTimestamp(1000);
    const int now = clock->GetRelativeTimeStamp();
    EXPECT_GE(now, 1000);
    EXPECT_LT(now, 1000 + 60000);
    CRelativeTimeStamp::DestroyInstance();
}
