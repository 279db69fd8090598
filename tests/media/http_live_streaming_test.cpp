// The segmenter's rules on made-up packets: set-up, cuts, announcements,
// record-mode splits, old files, ClearAV and Stop.
#include "media/hls/http_live_streaming.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "tests/media/flv_test_util.h"
#include "tests/media/hls_test_media.h"
#include "tests/media/ts_writer_media.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// The TS prefix a live segmenter in dir uses.
std::string TsPrefix(const TestSegmenter& hls, const TempFolder& dir)
{
    std::string prefix;
    hls.GetTsFilePre(dir.Path(), prefix);
    return prefix;
}

// A live segmenter in dir, its TS files started and its sequence header
// given.
void StartLive(TestSegmenter& hls, const TempFolder& dir, DWORD seconds, DWORD window, DWORD delay = 0)
{
    ASSERT_EQ(0, hls.Init(dir.Path(), "live", seconds, "", window, FALSE, delay, 0));
    ASSERT_EQ(0, hls.SetTsFileName("", "", TRUE));
    ASSERT_EQ(0, Config(hls, 0));
}

// The video PTS of the segment files a playlist lists, in order.
std::vector<LONGLONG> VideoPts(const TempFolder& dir, const Playlist& list)
{
    std::vector<LONGLONG> pts;
    for (const std::string& url : list.urls) {
        for (const Pes& pes : PesOfFile(dir / url.substr(0, url.find('?')))) {
            if (pes.pid == 0x100) {
                pts.push_back(pes.pts);
            }
        }
    }
    return pts;
}

}  // namespace

TEST(HttpLiveStreamingTest, InitRefusesBadArgumentsAndASecondSetUp)
{
    TempFolder dir;
    struct Case
    {
        std::string folder;
        std::string prefix;
        DWORD duration;
    };
    const Case refused[] = {
        {"", "live", 2},
        {dir.Path(), "", 2},
        {dir.Path(), "live", 0},
        {dir.Path() + "/../x", "live", 2},
        {dir.Path(), "../live", 2},
        {dir.Path(), "/live", 2},
        {dir.Path(), "li\nve", 2},
    };
    for (const Case& c : refused) {
        CHttpLiveStreaming hls(FALSE, FALSE, FALSE);
        EXPECT_EQ(RV_ERROR_INVALID_ARG, hls.Init(c.folder, c.prefix, c.duration, "", 0, FALSE, 0, 0))
            << c.folder << " " << c.prefix;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    // A folder without its final '/' is still the folder.
    CHttpLiveStreaming record(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, record.Init(dir.Path(), "rec", 10, "", 0, FALSE, 0, 0));
    EXPECT_TRUE(Exists(dir / "rec.ts"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, record.Init(dir.Path(), "other", 10, "", 0, FALSE, 0, 0));
    EXPECT_FALSE(Exists(dir / "other.ts"));
    // Nothing came in: nothing to announce, no playlist, no index.
    EXPECT_EQ(0, record.Stop());
    EXPECT_FALSE(Exists(dir / "rec.m3u8"));
    EXPECT_FALSE(Exists(dir / "rec.json"));

    TestSegmenter live(FALSE, FALSE, FALSE);
    EXPECT_EQ(RV_ERROR_INVALID_ARG, live.Init("", 2, 3, FALSE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, live.Init("live.m3u8", 2, 3, FALSE));
    ASSERT_EQ(0, live.Init(dir / "tv.m3u8", 4, 3, FALSE));
    ASSERT_EQ(0, live.SetTsFileName("", "", TRUE));
    Feed(live, {0, 5, 0, 1});
    live.Stop();
    const Playlist list = ReadPlaylist(dir / "tv.m3u8");
    EXPECT_TRUE(list.ended);
    EXPECT_EQ(std::vector<std::string>({TsPrefix(live, dir) + "1.ts", TsPrefix(live, dir) + "2.ts"}), list.urls);
}

TEST(HttpLiveStreamingTest, LiveTsPrefixComesFromTheFolderNameAndTheClock)
{
    struct Case
    {
        std::string folder;
        LONGLONG now;
        std::string prefix;
    };
    const Case cases[] = {
        {"/x/hls/", 1, "hls"},
        {"/x/abcdef", 1, "abcd"},
        {"/x/a-b_c.d", 1, "abcd"},
        {"plain", 1, "plai"},
        {"/x/h", 2, "Q"},  // 'h' x 2 mod 127 is 'Q'
        // Every byte times a multiple of 127 is 0: the time's last digits.
        {"/x/hls", 127000381, "00381"},
    };
    for (const Case& c : cases) {
        TestSegmenter hls(FALSE, FALSE, FALSE);
        hls.now = c.now;
        std::string prefix;
        hls.GetTsFilePre(c.folder, prefix);
        EXPECT_EQ(c.prefix, prefix) << c.folder;
    }
}

TEST(HttpLiveStreamingTest, CutRule)
{
    struct Case
    {
        const char* what;
        DWORD window;  // 0: record mode
        DWORD seconds;
        FeedPlan plan;
        double first, second;  // the first two segments' durations
    };
    const Case cases[] = {
        {"record: a key frame in the last second ends the segment", 0, 10, {0, 21, 1.2, 2}, 9.2, 10.0},
        {"record: otherwise the first packet at the full duration", 0, 10, {0, 21, 0, 4}, 10.0, 10.0},
        {"live: a key frame in the last quarter", 1000, 4, {0, 9, 0, 3}, 3.0, 3.0},
        {"live: otherwise the full duration", 1000, 4, {0, 9, 0, 5}, 4.0, 4.0},
        {"live, short segments: every key frame", 1000, 2, {0, 1, 0, 0.12}, 0.12, 0.12},
        {"without video the full duration alone", 1000, 4, {0, 9, 0, 1, false}, 4.002, 4.002},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        TestSegmenter hls(FALSE, FALSE, FALSE);
        ASSERT_EQ(0, hls.Init(dir.Path(), "s", c.seconds, "", c.window, FALSE, 0, 0));
        if (c.window != 0) {
            ASSERT_EQ(0, hls.SetTsFileName("", "", TRUE));
        }
        Feed(hls, c.plan);
        hls.Stop();
        const Playlist list = ReadPlaylist(dir / "s.m3u8");
        ASSERT_GE(list.durations.size(), 2u) << c.what;
        EXPECT_NEAR(c.first, list.durations[0], 0.0005) << c.what;
        EXPECT_NEAR(c.second, list.durations[1], 0.0005) << c.what;
    }
}

TEST(HttpLiveStreamingTest, ShortSegmentUrlsAndTheLowRateList)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, TRUE);
    StartLive(hls, dir, 2, 1000);
    Feed(hls, {0, 1, 0, 0.2});
    hls.MultiRate(TRUE);
    Feed(hls, {1, 2, 1, 0.2});
    hls.Stop();

    // Each URL names the last segment that held a key frame: itself.
    const std::string prefix = TsPrefix(hls, dir);
    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    ASSERT_EQ(10u, list.urls.size());
    for (size_t i = 0; i < list.urls.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(prefix + n + ".ts?t=" + n + (i >= 4 ? "&l=1" : ""), list.urls[i]);
    }
    const Playlist low = ReadPlaylist(dir / "livelow.m3u8");
    ASSERT_EQ(10u, low.urls.size());
    EXPECT_EQ(prefix + "1.ts?t=1", low.urls[0]);
    EXPECT_EQ("low" + prefix + "5.ts", low.urls[4]);
}

TEST(HttpLiveStreamingTest, StoppedLowRateStreamCutsAtTheNextKeyFrame)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, TRUE);
    StartLive(hls, dir, 4, 1000);
    Feed(hls, {0, 1.5, 0, 1});
    hls.MultiRate(TRUE);
    hls.MultiRate(FALSE);
    Feed(hls, {1.5, 9, 2, 1});
    hls.Stop();
    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    ASSERT_GE(list.durations.size(), 2u);
    EXPECT_DOUBLE_EQ(2.0, list.durations[0]);
    EXPECT_DOUBLE_EQ(3.0, list.durations[1]);
}

TEST(HttpLiveStreamingTest, LiveDeletesSegmentsAHundredBeyondTheWindow)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, TRUE, FALSE);
    StartLive(hls, dir, 2, 3);
    // Every picture a key frame: each one begins a segment; the 121st
    // picture announces segment 120.
    Feed(hls, {0, 4.81, 0, 0.04, true, false});
    const std::string prefix = TsPrefix(hls, dir);
    for (const char* kind : {"", "audioonly"}) {
        EXPECT_FALSE(Exists(dir / (prefix + kind + "17.ts"))) << kind;
        EXPECT_TRUE(Exists(dir / (prefix + kind + "18.ts"))) << kind;
    }
    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    EXPECT_EQ(std::vector<std::string>({prefix + "118.ts?t=118", prefix + "119.ts?t=119", prefix + "120.ts?t=120"}),
              list.urls);
    EXPECT_NE(std::string::npos, list.text.find("#EXT-X-MEDIA-SEQUENCE:118\n"));
}

TEST(HttpLiveStreamingTest, DelayHoldsAnnouncementsBackAndStopAnnouncesTheRest)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    StartLive(hls, dir, 4, 1000, 10);
    const std::string prefix = TsPrefix(hls, dir);
    Feed(hls, {0, 15.9, 0, 4});
    EXPECT_FALSE(Exists(dir / "live.m3u8"));
    Feed(hls, {15.9, 16.1, 16, 4});
    EXPECT_EQ(std::vector<std::string>({prefix + "1.ts"}), ReadPlaylist(dir / "live.m3u8").urls);
    Feed(hls, {16.1, 20.1, 20, 4});
    EXPECT_EQ(2u, ReadPlaylist(dir / "live.m3u8").urls.size());

    hls.Stop();
    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    EXPECT_TRUE(list.ended);
    ASSERT_EQ(6u, list.urls.size());
    EXPECT_EQ(prefix + "6.ts", list.urls[5]);
    EXPECT_EQ(std::vector<double>({4, 4, 4, 4, 4}), std::vector<double>(list.durations.begin(), list.durations.end() - 1));
}

TEST(HttpLiveStreamingTest, RecordMarksTheEntryAfterAnOverlongSegmentAsDiscontinuous)
{
    TempFolder dir;
    CHttpLiveStreaming hls(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, hls.Init(dir.Path(), "rec", 10, "", 0, TRUE, 0, 0));
    Feed(hls, {0, 6, 0, 1, false});
    Feed(hls, {16, 36, 0, 1, false});
    hls.Stop();
    for (const char* name : {"rec.m3u8", "rec1.m3u8"}) {
        const Playlist list = ReadPlaylist(dir / name);
        ASSERT_EQ(3u, list.durations.size()) << name;
        EXPECT_DOUBLE_EQ(16.0, list.durations[0]);
        EXPECT_EQ(1, list.discontinuities) << name;
        // The mark stands right before the second entry.
        EXPECT_LT(list.text.find("#EXT-X-DISCONTINUITY\n#EXTINF:"), list.text.find(list.urls[1]));
        EXPECT_GT(list.text.find("#EXT-X-DISCONTINUITY\n#EXTINF:"), list.text.find(list.urls[0]));
    }
}

TEST(HttpLiveStreamingTest, RecordSplitsWhereTheStreamChangesAndIndexesTheParts)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, hls.Init(dir.Path(), "class", 10, "", 0, FALSE, 0, 0));
    // Audio alone, then video 6.5 s after it: the split waits for the key
    // frame at 7 s.
    Feed(hls, {0, 6.5, 0, 1, false});
    ASSERT_EQ(0, Config(hls, 6.5));
    Feed(hls, {6.5, 12, 7, 1});
    // The same sequence header again changes nothing; another splits at 16 s.
    ASSERT_EQ(0, Config(hls, 12));
    Feed(hls, {12, 16, 12, 1});
    ASSERT_EQ(0, Config(hls, 16, 1));
    // Video stops while still counted as present: audio 5 s past the last
    // video splits at once.
    Feed(hls, {16, 23, 0, 1, false});
    hls.Stop();

    const double expected[] = {7.0, 9.0, 5.014};
    for (size_t i = 0; i < 3; ++i) {
        const Playlist part = ReadPlaylist(dir / ("class" + std::to_string(i + 1) + ".m3u8"));
        EXPECT_TRUE(part.ended);
        EXPECT_NEAR(expected[i], part.Total(), 0.0005) << i;
    }
    EXPECT_FALSE(Exists(dir / "class5.m3u8"));

    const std::string text = ReadWholeFile(dir / "class.json");
    std::unique_ptr<cJSON, void (*)(cJSON*)> index(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_TRUE(index) << text;
    const cJSON* parts = cJSON_GetObjectItem(index.get(), "m3u8");
    ASSERT_EQ(4, cJSON_GetArraySize(parts)) << text;
    for (int i = 0; i < 4; ++i) {
        const cJSON* part = cJSON_GetArrayItem(parts, i);
        const std::string file = "class" + std::to_string(i + 1) + ".m3u8";
        EXPECT_STREQ(file.c_str(), cJSON_GetObjectItem(part, "file")->valuestring);
        // Durations are strings, as players of these recordings read them.
        const cJSON* duration = cJSON_GetObjectItem(part, "duration");
        ASSERT_TRUE(cJSON_IsString(duration));
        char total[32];
        snprintf(total, sizeof(total), "%.3f", ReadPlaylist(dir / file).Total());
        EXPECT_STREQ(total, duration->valuestring);
    }
    // The total playlist lists every segment of every part.
    EXPECT_NEAR(22.992, ReadPlaylist(dir / "class.m3u8").Total(), 0.0005);
}

TEST(HttpLiveStreamingTest, ClearAVDropsWaitingSegmentsAndRewindsTheTimeLine)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    StartLive(hls, dir, 4, 1000, 10);
    const std::string prefix = TsPrefix(hls, dir);
    Feed(hls, {0, 12.5, 0, 4});  // segments 1 to 3 wait, 4 is open
    EXPECT_EQ(0, hls.ClearAV(0));
    Feed(hls, {12.5, 18, 12.52, 4});
    hls.Stop();

    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    ASSERT_EQ(2u, list.urls.size());
    EXPECT_EQ(prefix + "1.ts", list.urls[0]);
    // Segment 1 again, from the dropped point (the pause is the last
    // packet's 12.489 s) up to the first packet 4 s later, at 16.502 s.
    EXPECT_NEAR(4.013, list.durations[0], 0.0005);
    // Its file holds only what came after ClearAV.
    const std::vector<LONGLONG> pts = VideoPts(dir, {"", {}, {list.urls[0]}});
    ASSERT_EQ(100u, pts.size());
    EXPECT_EQ(90000, pts[0]);
}

TEST(HttpLiveStreamingTest, LiveTakesPausesOfTheWholeInputOutOfTheTimeLine)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    StartLive(hls, dir, 4, 1000);
    Feed(hls, {0, 10, 0, 1});
    // Both stop for 5 s, then video alone for 3 s: only the first gap goes.
    Feed(hls, {15, 20, 15, 1});
    Feed(hls, {20, 23, 0, 1, false});
    Feed(hls, {23, 25, 23, 1});
    hls.Stop();

    const std::vector<LONGLONG> pts = VideoPts(dir, ReadPlaylist(dir / "live.m3u8"));
    ASSERT_EQ(425u, pts.size());
    EXPECT_EQ(90000, pts[0]);
    std::vector<LONGLONG> gaps;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i] - pts[i - 1] > Ticks(0.04)) {
            gaps.push_back(pts[i] - pts[i - 1]);
        }
    }
    EXPECT_EQ(std::vector<LONGLONG>({Ticks(3.04)}), gaps);
    // Resumed at the last audio time, 9.982 s.
    EXPECT_EQ(90000 + Ticks(9.982), pts[250]);
    // No segment stretches over the pause: each ends by the packet after
    // the full duration at the latest.
    for (double d : ReadPlaylist(dir / "live.m3u8").durations) {
        EXPECT_LE(d, 4.023);
    }
}

TEST(HttpLiveStreamingTest, VideoSilentForFiveSecondsIsDeclaredAbsentOnce)
{
    TempFolder dir;
    LogCapture log;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    StartLive(hls, dir, 4, 1000);
    Feed(hls, {0, 1, 0, 1});
    hls.now += 4;
    Feed(hls, {1, 2, 0, 1, false});
    EXPECT_EQ(0u, log.Count("[no video]"));
    hls.now += 1;
    Feed(hls, {2, 3, 0, 1, false});
    EXPECT_EQ(1u, log.Count("[no video]"));
    EXPECT_EQ(1u, log.Count("[bAudio=0]"));
    // Video returns; a new silence is reported again.
    Feed(hls, {3, 4, 3, 1});
    hls.now += 5;
    Feed(hls, {4, 5, 0, 1, false});
    EXPECT_EQ(2u, log.Count("[no video]"));
}

TEST(HttpLiveStreamingTest, OnlyAnIdrUnitIsAKeyFrameInTsInput)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    StartLive(hls, dir, 2, 1000);
    const std::string sps = Bytes({0x67, 0x42, 0, 0x1E}), pps = Bytes({0x68, 0xCE}), sei = Bytes({0x06, 5, 1, 0});
    auto unit = [&](double seconds, TsTagType type, const std::string& bytes) {
        CInputPackage data(bytes);
        return hls.RecordTsAVC(Ticks(seconds), data.Get(), type);
    };
    const std::string idr = Bytes({0x65}) + std::string(300, 'i'), slice = Bytes({0x41}) + std::string(100, 's');
    for (int picture = 0; picture < 9; ++picture) {
        const double at = picture * 0.04;
        if (picture % 3 == 0) {
            // Parameter sets and SEI share the picture's time.
            EXPECT_EQ(0, unit(at, TS_TAG_NALU_SPS, sps));
            EXPECT_EQ(0, unit(at, TS_TAG_NALU_PPS, pps));
            EXPECT_EQ(0, unit(at, TS_TAG_NALU_SEI, sei));
            EXPECT_EQ(0, unit(at, TS_TAG_NALU_IDR, idr));
        } else {
            EXPECT_EQ(0, unit(at, TS_TAG_NALU_SLICE, slice));
        }
    }
    hls.Stop();

    const std::string prefix = TsPrefix(hls, dir);
    const Playlist list = ReadPlaylist(dir / "live.m3u8");
    // The SPS begins the first segment and its IDR picture, at the same
    // time, ends that empty one: three pictures per listed segment.
    EXPECT_EQ(std::vector<std::string>({prefix + "2.ts?t=0", prefix + "3.ts?t=0", prefix + "4.ts?t=0"}), list.urls);
    for (const std::string& url : list.urls) {
        const std::vector<Pes> pes = PesOfFile(dir / url.substr(0, url.find('?')));
        ASSERT_EQ(3u, pes.size()) << url;
        // Delimiter, then the parameter sets before the IDR picture.
        EXPECT_EQ(std::string("\0\0\0\1\x09\xF0\0\0\0\1", 10) + sps, pes[0].payload.substr(0, 14)) << url;
    }
}

TEST(HttpLiveStreamingTest, TsFilesUnderTheCallersNames)
{
    TempFolder dir;
    TestSegmenter hls(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, hls.Init(dir.Path(), "live", 4, "", 3, FALSE, 0, 0));
    CInputPackage audio(std::string(300, 'a'));
    EXPECT_EQ(RV_ERROR_FAILURE, hls.RecordAudio2TS(0, audio.Get(), FALSE));

    EXPECT_EQ(RV_ERROR_INVALID_ARG, hls.SetTsFileName("../clip.ts", "", TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, hls.SetTsFileName("clip.ts", "/etc/x.ts", TRUE));
    ASSERT_EQ(0, hls.SetTsFileName("clip.ts", "", TRUE));
    EXPECT_TRUE(Exists(dir / "clip.ts.tmp"));
    CInputPackage config(AvcConfig()), key(AvcFrame(true));
    EXPECT_EQ(0, hls.RecordAVC2TS(0, config.Get(), AVC_PACKAGE_CONFIG));
    EXPECT_EQ(0, hls.RecordAVC2TS(0, key.Get(), AVC_PACKAGE_KEY_FRAME));
    EXPECT_EQ(0, hls.RecordAudio2TS(0, audio.Get(), FALSE));
    ASSERT_EQ(0, hls.SetTsFileName("clip.ts", "", FALSE));
    EXPECT_FALSE(Exists(dir / "clip.ts.tmp"));
    // The audio frame stays buffered for the writer's next file.
    const std::vector<Pes> pes = PesOfFile(dir / "clip.ts");
    ASSERT_EQ(1u, pes.size());
    EXPECT_EQ(0x100, pes[0].pid);

    // The current segment's own name takes no ".tmp".
    const std::string current = TsPrefix(hls, dir) + "1.ts";
    ASSERT_EQ(0, hls.SetTsFileName("", "", TRUE));
    EXPECT_TRUE(Exists(dir / current));
    EXPECT_EQ(0, hls.SetTsFileName(current, "", FALSE));
    EXPECT_TRUE(Exists(dir / current));
}
