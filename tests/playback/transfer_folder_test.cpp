// The online reader's transfer folders in a cache folder that several
// players share: one left by a reader that ended without removing it (a
// crash) goes when the recording is played again; one a running reader
// writes, of this process or another, stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "playback/sources/online/online_vod_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Takes the lock of the folder it is given, as a reader of another process
// holds its own, and says so.
const char kHoldLock[] =
    "import fcntl, os, sys, time\n"
    "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
    "fcntl.flock(fd, fcntl.LOCK_EX)\n"
    "print('locked', flush=True)\n"
    "time.sleep(600)\n";

class TransferFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { fs::copy_file(CachedRecording("segments") + "/record.xml", cache / "record.xml"); }

    // A reader of the recording in the cache folder, as the player opens
    // it; its transfers never get an answer.
    std::unique_ptr<IDFlvReader> Open(RecordingSink& sink) const
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(refused.Port()) + "/rec/record.xml";
        std::unique_ptr<IDFlvReader> reader(
            CreateOnlineVodReader(&sink, url, cache.Path(), FALSE, TRUE, std::string(), TRUE));
        EXPECT_TRUE(reader);
        if (reader) {
            reader->Init(0, FALSE, TRUE);
        }
        return reader;
    }
    std::vector<std::string> TransferFolders() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cache.Path())) {
            const std::string name = entry.path().filename();
            if (name.rfind(".transfer-", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
    bool Holds(const std::string& name) const { return fs::exists(cache / name); }

    TempFolder cache;
    TempFolder outside;
    RefusingPort refused;
};

TEST_F(TransferFolderTest, AFolderOfAReaderThatEndedGoesAtTheNextStartAndOneStillWrittenStays)
{
    // Written by a running reader of this process.
    RecordingSink firstSink;
    std::unique_ptr<IDFlvReader> first = Open(firstSink);
    ASSERT_EQ(RV_OK, first->Start(0, TRUE, FALSE));
    ASSERT_EQ(1u, TransferFolders().size());
    // Left by a crash: a part of an FLV, a page one folder down.
    fs::create_directories(cache / ".transfer-Crash1/hls/deck");
    WriteWholeFile(cache / ".transfer-Crash1/seg0.flv", "FLV part");
    WriteWholeFile(cache / ".transfer-Crash1/hls/deck/7_2.png", "PNG part");
    // A link by that name is no folder of a reader: what it leads to stays.
    WriteWholeFile(outside / "kept.flv", "kept");
    fs::create_directory_symlink(outside.Path(), cache / ".transfer-Link01");
    // Written by a reader of another process.
    fs::create_directory(cache / ".transfer-Other1");
    auto other = std::make_unique<LoopbackPeer>(
        std::vector<std::string>{"python3", "-c", kHoldLock, cache / ".transfer-Other1"});
    ASSERT_EQ("locked", other->ReadLine());
    ASSERT_EQ(4u, TransferFolders().size());

    RecordingSink secondSink;
    std::unique_ptr<IDFlvReader> second = Open(secondSink);
    EXPECT_FALSE(Holds(".transfer-Crash1"));
    EXPECT_EQ("kept", ReadWholeFile(outside / "kept.flv"));
    EXPECT_TRUE(Holds(".transfer-Other1"));
    EXPECT_EQ(3u, TransferFolders().size());
    EXPECT_TRUE(Holds("record.xml"));

    // Once the other process and the first reader ended, the next start
    // removes the other's folder; the first reader removed its own.
    other.reset();
    first.reset();
    second.reset();
    RecordingSink thirdSink;
    std::unique_ptr<IDFlvReader> third = Open(thirdSink);
    EXPECT_EQ(std::vector<std::string>{".transfer-Link01"}, TransferFolders());
}

}  // namespace
