// The recorded-session player's media path on local recordings made by
// ffmpeg: decoded pictures against ffmpeg's own decoding, the amount of PCM
// at normal and double speed, seeking, and the padding clip filter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/util_api.h"
#include "playback/player/offline_play.h"
#include "playback/reader/data_info.h"
#include "playback/reader/flv_data.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;

// The payloads of an FLV's video key frames (AVC NAL units, the 5-byte
// video tag header removed), by time stamp.
std::map<DWORD, std::string> KeyFramePayloads(const std::string& path)
{
    const std::string flv = ReadWholeFile(path);
    std::map<DWORD, std::string> keys;
    for (size_t pos = 13; pos + 11 <= flv.size();) {
        const auto byte = [&](size_t at) { return static_cast<DWORD>(static_cast<unsigned char>(flv[at])); };
        const DWORD size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
        const DWORD time = byte(pos + 7) << 24 | byte(pos + 4) << 16 | byte(pos + 5) << 8 | byte(pos + 6);
        const size_t body = pos + 11;
        if (byte(pos) == 9 && size > 5 && byte(body) >> 4 == 1 && byte(body + 1) == 1) {
            keys[time] = flv.substr(body + 5, size - 5);
        }
        pos = body + size + 4;
    }
    return keys;
}

class OfflinePlayMediaTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    void Copy(const std::string& kind)
    {
        fs::copy(CachedRecording(kind), folder.Path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    void Open(bool multiInstance = false)
    {
        player = new COfflinePlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", FALSE, FALSE, 0,
                                  multiInstance, ShortPeriods());
        ASSERT_EQ(RV_OK, player->Play(folder / "record.xml", &sink, FALSE, "", "", 0, FALSE, "", FALSE, 2));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.inits.empty(); }));
        ASSERT_EQ(0, sink.inits[0]);
    }
    bool AwaitStop() { return PumpMainUntil([&] { return sink.stops > 0; }, std::chrono::seconds(60)); }

    TempFolder folder;
    TempFolder cache;
    PlayerSink sink;
    COfflinePlay* player = nullptr;
};

TEST_F(OfflinePlayMediaTest, PicturesEqualFfmpegsAndPcmCoversTheRecording)
{
    Copy("single");
    ASSERT_TRUE(Ffmpeg({"-i", folder / "main.flv", "-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p",
                        "-f", "framemd5", folder / "frames.md5"}));
    // "stream, dts, pts, duration, size, md5" lines, pts in the "#tb 0: N/D" base.
    std::map<DWORD, std::string> expected;
    std::istringstream lines(ReadWholeFile(folder / "frames.md5"));
    unsigned num = 1;
    unsigned den = 1000;
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "#tb 0: %u/%u", &num, &den) == 2 || line.empty() || line[0] == '#') {
            continue;
        }
        unsigned stream = 0;
        unsigned long long dts = 0;
        unsigned long long pts = 0;
        char md5[33] = {};
        if (std::sscanf(line.c_str(), "%u, %llu, %llu, %*u, %*u, %32s", &stream, &dts, &pts, md5) == 4) {
            expected[static_cast<DWORD>(pts * 1000 * num / den)] = md5;
        }
    }
    ASSERT_EQ(150u, expected.size());

    Open();
    ASSERT_TRUE(AwaitStop());
    ASSERT_GT(sink.pictures.size(), expected.size() / 2);
    for (const auto& picture : sink.pictures) {
        ASSERT_EQ(1u, expected.count(picture.first)) << picture.first;
        EXPECT_EQ(expected[picture.first], picture.second) << picture.first;
    }
    EXPECT_EQ(1, sink.firstFrames);
    EXPECT_EQ("B", sink.notices);
    const double pcm = sink.totalTime * kBytesPerMs;
    EXPECT_NEAR(pcm, static_cast<double>(sink.pcmBytes), pcm * 0.02);
}

// A multi-instance player holds the audio back until a picture is shown:
// the video must not wait for the audio's clock meanwhile.
TEST_F(OfflinePlayMediaTest, MultiInstancePlayerStartsWithThePicture)
{
    Copy("single");
    Open(true);
    ASSERT_TRUE(AwaitStop());
    ASSERT_FALSE(sink.pictures.empty());
    const std::vector<DWORD> said = sink.AudioTimes();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(1, sink.firstFrames);
    EXPECT_GE(said.front(), sink.pictures.begin()->first);
    EXPECT_GE(sink.pcmBytes, 5000 * kBytesPerMs) << "the sound was held back after the first picture";
}

TEST_F(OfflinePlayMediaTest, DoubleSpeedHalvesThePcm)
{
    Copy("single");
    Open();
    EXPECT_EQ(RV_ERROR_FAILURE, player->SpeedPlay(static_cast<IOfflinePlayer::SpeedValue>(9)));
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_2_0));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(AwaitStop());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Sound handed over at 1x before the change is let go at it, and
    // handed over again at 2x from the time heard then.
    const std::vector<DWORD> said = sink.AudioTimes();
    ASSERT_LT(sink.timesBeforeReset.load(), said.size());
    const DWORD changedAt = said[sink.timesBeforeReset];
    const double pcm = (sink.totalTime - changedAt) * kBytesPerMs / 2;
    EXPECT_NEAR(pcm, static_cast<double>(sink.pcmBytes - sink.pcmBytesBeforeReset), pcm * 0.03)
        << "changed at " << changedAt << " ms";
    std::printf("played %u ms in %.2f s\n", static_cast<unsigned>(sink.totalTime), seconds);
}

TEST_F(OfflinePlayMediaTest, SeekDeliversNothingBeforeTheTarget)
{
    Copy("long");
    Open();
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.AudioTimes().empty(); }));
    ASSERT_EQ(RV_OK, player->Seek(12000));
    ASSERT_EQ(1u, sink.seeks.size());
    EXPECT_EQ(12000u, sink.seeks[0]);
    const size_t before = sink.AudioTimes().size();
    sink.chats.clear();
    ASSERT_TRUE(AwaitStop());
    const std::vector<DWORD> said = sink.AudioTimes();
    ASSERT_GT(said.size(), before);
    EXPECT_GE(said[before], 12000u);
    EXPECT_TRUE(sink.chats.empty());
}

TEST_F(OfflinePlayMediaTest, NoPictureOfThePlaceBeforeASeekIsShownAfterIt)
{
    Copy("long");
    Open();
    // Stop driving the main thread once a picture the video thread decoded
    // waits in its queue (after a heartbeat handed it video, the picture
    // comes back within moments); then seek back.
    IMsgQueue* main = CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue();
    ASSERT_TRUE(PumpMainUntil(
        [&] {
            return !sink.pictureTimes.empty() && sink.pictureTimes.back() >= 6000 &&
                   WaitFor([&] { return main->GetPendingCount() > 0; }, std::chrono::milliseconds(200));
        },
        kWait));
    ASSERT_EQ(RV_OK, player->Seek(1000));
    ASSERT_EQ(1u, sink.seeks.size());
    const size_t before = sink.pictureTimes.size();
    ASSERT_TRUE(PumpMainUntil([&] { return sink.pictureTimes.size() >= before + 5; }));
    for (size_t i = before; i < sink.pictureTimes.size(); ++i) {
        EXPECT_LT(sink.pictureTimes[i], 6000u) << "picture " << i - before << " after the seek to " << sink.seeks[0];
    }
}

// The recording's pictures double in size at 8 s. The first larger one is
// on its way to the main thread when a seek comes and drops it: the larger
// pictures after the seek still announce their size.
TEST_F(OfflinePlayMediaTest, SizeThatChangesAtASeekIsAnnouncedAfterIt)
{
    constexpr DWORD kLastSmall = 7960;
    Copy("resized");
    Open();
    // Stop driving the main thread once the last small picture is shown and
    // the next one waits in its queue; another try when both went together,
    // as they may on a busy machine.
    constexpr int kAttempts = 20;
    IMsgQueue* main = CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue();
    bool caught = false;
    for (int attempt = 0; attempt < kAttempts && !caught; ++attempt) {
        ASSERT_EQ(RV_OK, player->Seek(6000));
        const size_t from = sink.pictureTimes.size();
        ASSERT_TRUE(PumpMainUntil(
            [&] {
                return sink.pictureTimes.size() > from && sink.pictureTimes.back() >= kLastSmall &&
                       WaitFor([&] { return main->GetPendingCount() > 0; }, std::chrono::milliseconds(200));
            },
            kWait));
        caught = sink.pictureTimes.back() == kLastSmall;
    }
    if (!caught) {
        GTEST_SKIP() << "the first larger picture was never caught on its way in " << kAttempts << " tries";
    }
    sink.videoParams.clear();
    ASSERT_EQ(RV_OK, player->Seek(12000));
    const size_t shown = sink.pictureTimes.size();
    ASSERT_TRUE(PumpMainUntil([&] { return sink.pictureTimes.size() >= shown + 3; }, kWait));
    ASSERT_EQ(1u, sink.videoParams.size());
    EXPECT_GT(sink.videoParams[0].time, kLastSmall);
    EXPECT_EQ(320u, sink.videoParams[0].width);
    EXPECT_EQ(240u, sink.videoParams[0].height);
    EXPECT_EQ(1, sink.videoParams[0].flag);
}

TEST_F(OfflinePlayMediaTest, PaddingKeyFrameEndsAndResumesTheVideo)
{
    Copy("single");
    const std::map<DWORD, std::string> keys = KeyFramePayloads(folder / "main.flv");
    ASSERT_EQ(1u, keys.count(2000));
    const std::string& padding = keys.at(2000);
    std::string md5;
    CUtilAPI::HexMD5(reinterpret_cast<const BYTE*>(padding.data()) + 4, static_cast<unsigned>(padding.size() - 4),
                     md5);
    std::string xml = ReadWholeFile(folder / "record.xml");
    xml.insert(xml.find("<conf ") + 6, "loadvideomd5=\"" + std::to_string(padding.size() - 4) + "," + md5 + "\" ");
    WriteWholeFile(folder / "record.xml", xml);

    Open();
    ASSERT_TRUE(AwaitStop());
    EXPECT_EQ("BEB", sink.notices);
    // Nothing of the padding clip's group is shown.
    EXPECT_EQ(0u, sink.pictures.count(2000));
    EXPECT_EQ(1u, sink.pictures.count(4000));
}

// A data unit of that type, id and text at that time.
template <class Record = CDataInfo>
CFlvData Data(DWORD time, DWORD type, DWORD id, const std::string& info, void (*fill)(Record&) = nullptr)
{
    Record record;
    record.m_dwType = type;
    record.m_dwID = id;
    record.m_strInfo = info;
    if (fill) {
        fill(record);
    }
    return CFlvData(&record, time);
}

TEST_F(OfflinePlayMediaTest, DataEventsReachTheSinkAfterTheSeekPosition)
{
    Copy("long");
    Open();
    ASSERT_EQ(RV_OK, player->Seek(10000));
    sink.chats.clear();
    sink.layouts.clear();
    sink.pages.clear();
    sink.annotations.clear();
    sink.animations.clear();

    const auto step = [](CPageDataInfo& page) {
        page.m_wStep = 2;
        page.m_strPageXml = "<page/>";
    };
    // A document the recording's first second did not bring.
    const auto cached = [](CCacheData& block) { block.m_dwFileHandle = 9; };
    const std::list<CFlvData> units = {
        // A page before its document shows nothing.
        Data<CPageDataInfo>(10000, DATA_PAGE, 1, "", step),
        Data<CCacheData>(10000, DATA_CACHE, 1, "page one", cached),
        Data<CCacheData>(10000, DATA_CACHE, 1, "page one again", cached),
        Data(10000, DATA_DOCUMENT, 9, ""),
        Data<CPageDataInfo>(10010, DATA_PAGE, 1, "", step),
        // On local playback a page without a cached block shows nothing.
        Data<CPageDataInfo>(10020, DATA_PAGE, 2, "uncached"),
        Data(9000, DATA_CHAT, 0, "old chat"),
        Data(10030, DATA_CHAT, 0, "new chat"),
        Data(9500, DATA_ANNOTATION, 0, "<line/>"),
        // Of the stale layouts only the last one counts, and none when a fresh one follows.
        Data(9000, DATA_LAYOUT, 1, ""),
        Data(9900, DATA_LAYOUT, 2, ""),
        Data(10040, DATA_ACTION, 0, R"(<module name="document action"><command frameIdx="3"/></module>)"),
        Data(10050, DATA_ACTION, 0, R"(<module name="other"><command frameIdx="4"/></module>)"),
    };
    player->OnPackage(units);
    // They follow the sound: the action's animation is the last of them.
    ASSERT_TRUE(PumpMainUntil([&] { return sink.animations.size() == 2; }));
    EXPECT_EQ(std::vector<std::string>{"new chat"}, sink.chats);
    EXPECT_EQ(std::vector<std::string>{"<line/>"}, sink.annotations);
    EXPECT_EQ(std::vector<DWORD>{9900}, sink.layouts);
    EXPECT_EQ((std::vector<DWORD>{2, 3}), sink.animations);
    ASSERT_EQ(1u, sink.pages.size());
    const std::string path = sink.pages[0].substr(sink.pages[0].find('@') + 1);
    EXPECT_EQ("page one@" + path, sink.pages[0]);
    EXPECT_EQ(0u, path.find(cache.Path() + "/"));
    EXPECT_EQ("<page/>", ReadWholeFile(path));

    player->OnPackage({Data(9000, DATA_LAYOUT, 1, ""), Data(10060, DATA_LAYOUT, 3, "")});
    ASSERT_TRUE(PumpMainUntil([&] { return sink.layouts.size() == 2; }));
    EXPECT_EQ((std::vector<DWORD>{9900, 10060}), sink.layouts);
}

}  // namespace
