// The HLS reader against nginx serving an ffmpeg HLS recording (10 × 2 s
// segments with B-frames and several AAC frames per PES): the first
// playlist and its failures, segment downloads into the cache and the CDN
// choice, playlists as read, and the units the segments become.
#include "playback/reader/sound_lead.h"
#include "playback/sources/hls/hls_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/retry_pace.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/cache/file_data.h"
#include "playback/reader/page_file_tries.h"
#include "playback/sources/hls/cdn_bandwidth.h"
#include "playback/sources/hls/hls_cache_file.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/event_places.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

const char kAv[] = "vod/hls/av.m3u8";
// Each segment restarts the pacing clock at its first tag, so a busy
// machine's late ticks add up over the recording.
constexpr double kLoadAllowance = 5.0;
const char kAudio[] = "vod/hls/audio.m3u8";
constexpr int kSegments = 10;

// A recording served by nginx from www/, read into a cache folder.
class HlsPlayerTest : public ::testing::Test
{
protected:
    // Files that keep failing are asked again a short while apart.
    HlsPlayerTest() { CRetryPace::SetFirstWait(CTimeValueWrapper(0.02)); }
    ~HlsPlayerTest() override { CRetryPace::SetFirstWait(CTimeValueWrapper(CRetryPace::kFirstWaitSeconds)); }
    void Serve(const std::string& serverLines = std::string())
    {
        namespace fs = std::filesystem;
        fs::copy(CachedRecording("hls"), served / "www",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(served / "www/p2.png.1", served / "www/p2.png");
        nginx.reset(new NginxPeer(served, serverLines));
        ASSERT_TRUE(nginx->Running());
    }
    std::string Url() const { return nginx->Url("/"); }
    std::string ClosedPortUrl() const { return "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/"; }
    void Make(const std::vector<std::string>& bases, const std::string& av = kAv, BOOL audioOnly = FALSE)
    {
        reader.reset(CreateHlsPlayer(&sink, bases, "record.xml", av, kAudio, cache.Path() + "/", 200000, audioOnly,
                                     FALSE, TRUE, std::string()));
    }
    // Init, then waits for its one answer.
    void Open(const std::vector<std::string>& bases)
    {
        Make(bases);
        ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
    }
    // Opened with its record index read, as the player makes it; served
    // from base, nginx's by default.
    void OpenWithIndex(const std::string& base = std::string())
    {
        std::filesystem::copy_file(served / "www/record.xml", cache / "record.xml");
        Open({base.empty() ? Url() : base});
        ASSERT_EQ(RV_OK, reader->NotifyXmlOK());
    }
    // Plays to OnStop at a speed, keeping every unit delivered.
    void PlayToStop(float speed)
    {
        sink.onPackage = [&](const std::list<CFlvData>& list) { units.insert(units.end(), list.begin(), list.end()); };
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(speed);
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(60)));
    }
    // Pictures delivered with times in [from, to).
    size_t CountVideo(DWORD from, DWORD to) const
    {
        return static_cast<size_t>(std::count_if(units.begin(), units.end(), [&](const CFlvData& unit) {
            return IsVideoUnit(unit) && unit.m_TagType != TAG_TYPE_AVC_CONFIG && unit.m_dwTimeStamp >= from &&
                   unit.m_dwTimeStamp < to;
        }));
    }
    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    RefusingPort refusing;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
    std::vector<CFlvData> units;
};

size_t CountAdtsFrames(const std::string& bytes)
{
    size_t frames = 0;
    for (size_t pos = 0; pos + 7 <= bytes.size(); ++frames) {
        const auto* h = reinterpret_cast<const uint8_t*>(&bytes[pos]);
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) {
            return 0;
        }
        pos += (static_cast<size_t>(h[3] & 3) << 11) | (static_cast<size_t>(h[4]) << 3) | (h[5] >> 5);
    }
    return frames;
}

// Lines of ffprobe's csv output that begin with the character.
int CountLines(const std::string& text, char first)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += !line.empty() && line[0] == first;
    }
    return count;
}

// Decodes the video units in delivery order; a picture's MD5 per frame shown.
std::vector<std::string> DecodeVideo(const std::vector<CFlvData>& units)
{
    std::unique_ptr<IUniVideoDecoder, int (*)(IUniVideoDecoder*)> decoder(CreateUniH264Decode(3),
                                                                          DestroyUniH264Decode);
    std::vector<std::string> pictures;
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    int width = 0;
    int height = 0;
    for (const CFlvData& unit : units) {
        std::string bytes = Payload(unit);
        if (unit.m_TagType == TAG_TYPE_AVC_CONFIG) {
            EXPECT_EQ(RV_OK, decoder->SetAVG(reinterpret_cast<LPBYTE>(&bytes[0]), static_cast<DWORD>(bytes.size()),
                                             width, height));
        } else if (IsVideoUnit(unit) &&
                   decoder->DecodeFrame(reinterpret_cast<LPBYTE>(&bytes[0]), static_cast<DWORD>(bytes.size()),
                                        unit.m_TagType == TAG_TYPE_AVC_KEY_FRAME, out, outLen, width,
                                        height) == RV_OK) {
            pictures.push_back(Md5Hex(out, outLen));
        }
    }
    while (decoder->FlushFrame(out, outLen, width, height) == RV_OK) {
        pictures.push_back(Md5Hex(out, outLen));
    }
    return pictures;
}

TEST_F(HlsPlayerTest, PlaysEverySegmentOnceFromTheCdnThatAnswers)
{
    Serve();
    Open({ClosedPortUrl(), Url()});
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 0, kSegments * 2000, FLV_SOUND_AAC, FLV_VIDEO_CODEC_AVC}),
              sink.init.at(0));
    PlayToStop(10.0f);

    const std::string media = served / "www/vod/hls/";
    EXPECT_EQ(1u, nginx->Count("200 /vod/hls/av.m3u8", 1));
    for (int i = 0; i < kSegments; ++i) {
        const std::string name = "av" + std::to_string(i) + ".ts";
        EXPECT_EQ(1u, nginx->Count("200 /vod/hls/" + name, 1)) << name;
        EXPECT_TRUE(ReadWholeFile(media + name) == ReadWholeFile(cache / ("vod/hls/" + name))) << name;
    }

    // Every ADTS frame and every picture of the recording, as ffprobe
    // counts them.
    size_t frames = 0;
    int keys = 0;
    int others = 0;
    for (const CFlvData& unit : units) {
        frames += unit.m_TagType == TAG_TYPE_AUDIO ? CountAdtsFrames(Payload(unit)) : 0;
        keys += unit.m_TagType == TAG_TYPE_AVC_KEY_FRAME;
        others += unit.m_TagType == TAG_TYPE_AVC_FRAME;
    }
    const std::string playlist = media + "av.m3u8";
    EXPECT_EQ(std::stoul(Ffprobe({"-select_streams", "a", "-count_packets", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", playlist})),
              frames);
    const std::string flags =
        Ffprobe({"-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0", playlist});
    EXPECT_EQ(CountLines(flags, 'K'), keys);
    EXPECT_EQ(CountLines(flags, '_'), others);

    // B-frames included, the pictures are ffmpeg's.
    ASSERT_TRUE(Ffmpeg({"-i", playlist, "-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f",
                        "framemd5", served / "frames.md5"}));
    EXPECT_EQ(ReadFrameMd5(served / "frames.md5"), DecodeVideo(units));
}

TEST_F(HlsPlayerTest, ACdnTheHttpLayerCannotAskGivesWayToTheNext)
{
    Serve();
    // The playlists are cached: the segments are the first files asked for,
    // and the first CDN's address is one the HTTP layer refuses at once.
    std::filesystem::create_directories(cache / "vod/hls");
    for (const char* playlist : {"av.m3u8", "audio.m3u8"}) {
        std::filesystem::copy_file(served / ("www/vod/hls/" + std::string(playlist)),
                                   cache / ("vod/hls/" + std::string(playlist)));
    }
    Open({"ftp://127.0.0.1/", Url()});
    PlayToStop(10.0f);

    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    for (int i = 0; i < kSegments; ++i) {
        const std::string name = "av" + std::to_string(i) + ".ts";
        EXPECT_EQ(1u, nginx->Count("200 /vod/hls/" + name, 1)) << name;
    }
    // Every picture played, 25 a second (the last one may end the play).
    EXPECT_NEAR(kSegments * 2000 / 40, CountVideo(0, 20000), 1);
}

TEST_F(HlsPlayerTest, ASegmentDownloadSlowerThanPlayMovesToTheNextCdn)
{
    // The first CDN sends a segment far slower than it plays.
    Serve("location /slow/ { alias " + (served / "www/") + "; limit_rate 1k; }\n");
    Open({nginx->Url("/slow/"), Url()});
    PlayToStop(10.0f);

    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    // The first segment was abandoned on the slow CDN; it and every later
    // one came whole from the other.
    for (int i = 0; i < kSegments; ++i) {
        const std::string name = "av" + std::to_string(i) + ".ts";
        EXPECT_EQ(1u, nginx->Count("200 /vod/hls/" + name, 1)) << name;
    }
    const std::vector<std::string> requests = nginx->Requests(0);
    EXPECT_EQ(0, std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
                  return request.find("/slow/vod/hls/av") != std::string::npos &&
                         request.find(".ts") != std::string::npos &&
                         request.find("/slow/vod/hls/av0.ts") == std::string::npos;
              }));
}

TEST_F(HlsPlayerTest, AMissingSegmentThePlayerWaitsForIsSkipped)
{
    Serve();
    std::filesystem::remove(served / "www/vod/hls/av3.ts");
    Open({Url()});
    PlayToStop(10.0f);

    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    EXPECT_GE(nginx->Count("404 /vod/hls/av3.ts", 1), 1u);
    // Nothing of the segment from 6 s to 8 s (the playlist places each
    // segment's first tag, its pictures up to a few frames later: B-frames);
    // the others whole.
    EXPECT_EQ(0u, CountVideo(6100, 8000));
    EXPECT_NEAR(6000 / 40, CountVideo(0, 6000), 5);
    EXPECT_NEAR(12000 / 40, CountVideo(8000, 20000), 5);
}

TEST_F(HlsPlayerTest, AFirstPlaylistThatCannotBeHadFailsInit)
{
    Serve();
    WriteWholeFile(served / "www/vod/hls/bad.m3u8", "#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n../../../x.ts\n");
    struct Case
    {
        std::vector<std::string> bases;
        std::string playlist;
        int result;
    };
    const Case cases[] = {
        // The server has no such playlist: no other CDN is asked.
        {{Url(), Url()}, "vod/hls/none.m3u8", RV_ERROR_NETWORK_UNKNOWN_STATUS},
        // Every CDN refuses the connection a few times: then Init fails.
        {{ClosedPortUrl(), ClosedPortUrl()}, kAv, RV_ERROR_FAILURE},
        // Segments are named inside the cache folder only.
        {{Url()}, "vod/hls/bad.m3u8", RV_ERROR_FAILURE},
    };
    for (const Case& c : cases) {
        sink.init.clear();
        Make(c.bases, c.playlist);
        ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE)) << c.playlist;
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); })) << c.playlist;
        EXPECT_EQ(c.result, sink.init.at(0).at(0)) << c.playlist;
        EXPECT_EQ(1u, sink.init.size());
    }
    // A configuration without a base URL or a playlist name is refused.
    reader.reset(CreateHlsPlayer(&sink, {}, "record.xml", kAv, kAudio, cache.Path() + "/", 200000, FALSE, FALSE,
                                 TRUE, std::string()));
    EXPECT_EQ(RV_ERROR_FAILURE, reader->Init(0, FALSE, TRUE));
    Make({Url()}, "");
    EXPECT_EQ(RV_ERROR_FAILURE, reader->Init(0, FALSE, TRUE));
}

TEST_F(HlsPlayerTest, ACachedPlaylistIsReadAsTheFormatAllows)
{
    // Nothing is served: the segments answer 404 and show their names.
    nginx.reset(new NginxPeer(served));
    ASSERT_TRUE(nginx->Running());
    std::filesystem::create_directories(cache / "deep/dir");
    WriteWholeFile(cache / "deep/dir/pl.m3u8",
                   "#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n#EXTINF:9.96,\r\ns0.ts?x=1\r\n#EXTINF:10.0\n\n"
                   "#EXT-X-DISCONTINUITY\ns1.ts\n#EXTINF:5\ns2.ts");
    Make({Url()}, "deep/dir/pl.m3u8");
    // Read before Init returns.
    ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
    ASSERT_EQ(1u, sink.init.size());
    EXPECT_EQ(9960 + 10000 + 5000, sink.init[0][5]);
    ASSERT_TRUE(PumpMainUntil([&] { return nginx->Requests(0).size() >= 3; }));
    EXPECT_EQ((std::vector<std::string>{"404 /deep/dir/s0.ts", "404 /deep/dir/s1.ts", "404 /deep/dir/s2.ts"}),
              nginx->Requests(3));

    // Without a target duration the playlist is refused.
    WriteWholeFile(cache / "deep/dir/pl.m3u8", "#EXTM3U\n#EXTINF:2,\ns0.ts\n");
    Make({Url()}, "deep/dir/pl.m3u8");
    EXPECT_EQ(RV_ERROR_FAILURE, reader->Init(0, FALSE, TRUE));
}

TEST_F(HlsPlayerTest, OutOfRangeDurationsInAPlaylistCountAsMissing)
{
    nginx.reset(new NginxPeer(served));
    ASSERT_TRUE(nginx->Running());
    std::filesystem::create_directories(cache / "vod/hls");
    // Negative and huge segment lengths add nothing to the recording's length.
    WriteWholeFile(cache / kAv, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:-3,\ns0.ts\n#EXTINF:1e10,\ns1.ts\n"
                                "#EXTINF:2.5,\ns2.ts\n");
    Make({Url()});
    ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
    ASSERT_EQ(1u, sink.init.size());
    EXPECT_EQ(RV_OK, sink.init[0][0]);
    EXPECT_EQ(2500, sink.init[0][5]);

    // A target duration out of range is no target duration: refused.
    for (const char* target : {"-2", "1e10"}) {
        WriteWholeFile(cache / kAv, std::string("#EXTM3U\n#EXT-X-TARGETDURATION:") + target + "\n#EXTINF:2,\ns0.ts\n");
        Make({Url()});
        EXPECT_EQ(RV_ERROR_FAILURE, reader->Init(0, FALSE, TRUE)) << target;
    }
}

TEST_F(HlsPlayerTest, AServerGoneMidBodyLeavesNoPartialSegment)
{
    Serve("location ~ \\.ts$ { limit_rate 8k; }\n");
    Open({Url()});
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    // A segment takes about three seconds: stop the server during it.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1200));
    nginx.reset();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1500));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.Path())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".ts") != std::string::npos) {
            EXPECT_EQ(ReadWholeFile(served / ("www/vod/hls/" + name)), ReadWholeFile(entry.path().string())) << name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(cache / "vod/hls/av0.ts"));
}

struct LastPageFile
{
    const char* name;
    const char* serverLines;
    bool comes;
};

std::ostream& operator<<(std::ostream& out, const LastPageFile& file)
{
    return out << file.name;
}

// The last page's file served at once, slower than play, and not at all.
class HlsLastMomentTest : public HlsPlayerTest, public ::testing::WithParamInterface<LastPageFile>
{
};

TEST_P(HlsLastMomentTest, TheEventsOfTheLastMomentComeBeforeTheStop)
{
    // Behind the last units, whose times run to about 20.1 s.
    const DWORD kAt = 20500;
    Serve(GetParam().serverLines);
    AddLastMomentEvents(served / "www", kAt);
    OpenWithIndex();
    PlayToStop(10.0f);
    EXPECT_EQ(LastMomentEvents(kAt, GetParam().comes), LastMomentEventsBeforeTheStop(sink, kAt));
}

INSTANTIATE_TEST_SUITE_P(PageFiles, HlsLastMomentTest,
                         ::testing::Values(LastPageFile{"AtOnce", "", true}, LastPageFile{"Slow", kSlowLastPage, true},
                                           LastPageFile{"Missing", kMissingLastPage, false}),
                         [](const ::testing::TestParamInfo<LastPageFile>& info) { return info.param.name; });

// The recording served by the service double, which holds the answer for
// a side file or a page until the test lets it go, or drops every request
// for a page; failed page files are asked for again after a short while.
// Played to 7 s, past the events that matter here.
class HlsLateFileTest : public HlsPlayerTest, protected LateFileDouble
{
protected:
    static constexpr float kSpeed = 2.0f;
    static constexpr DWORD kPlayed = 7000;

    // Plays the "hls" recording, with AnnotationFile's annotations.
    void PlayFromDouble(const std::string& pages)
    {
        ServeRecording("hls", served / "www", ".", pages);
        OpenWithIndex(service->AlbAddress());
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(kSpeed);
    }
    void PlayUntil(DWORD time) { LateFileDouble::PlayUntil(sink, time); }
};

class HlsSideFileTest : public HlsLateFileTest, public ::testing::WithParamInterface<DWORD>
{
};

// The side file lands while play stands at a time (paused there, so that
// the time is known): before the records it holds, or between them early
// and late in the recording.
TEST_P(HlsSideFileTest, ASideFileThatLandsLateHandsEveryRecordPlayHasNotPassed)
{
    PlayFromDouble(HeldAnswer("anno.xml", AnnotationFile(), "land"));
    PlayUntil(GetParam());
    const DWORD played = LandWhilePaused(*reader, sink, *service, log, "land");
    PlayUntil(kPlayed);
    ExpectRecordsPlayHadNotPassed(sink, played, kSpeed, kPlayed);
}

INSTANTIATE_TEST_SUITE_P(Landing, HlsSideFileTest, ::testing::Values(1500, 3600, 4800),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return "At" + std::to_string(info.param) + "ms";
                         });

TEST_F(HlsLateFileTest, APageThatNeverComesIsAskedForAFewTimesAndItsEventPassedOver)
{
    PlayFromDouble(DroppedAnswer("p2.png"));
    size_t asked = 0;
    PauseWhileTried(*reader, *service, "p2.png", asked);
    PlayUntil(kPlayed);
    const std::vector<EventPlace> places = EventPlaces(sink);
    // The events behind the page's (5 s) keep their time.
    EXPECT_EQ((std::vector<std::string>{"annotation 5000", "annotation 5500"}), EventNames(places, 5000, kPlayed));
    ExpectInTheirPlaces(places, 2000, kPlayed);
    // Tried ahead while play stood still, then once when its event came.
    EXPECT_EQ(CPageFileTries::kTries + 1u, CountAsked(*service, "p2.png", asked));
    EXPECT_EQ(1u, log.Count("its event passed over, file=p2.png"));
    EXPECT_GE(1u, log.Count("waiting file=p2.png"));
    // Said once, with the code of its last try.
    EXPECT_EQ(std::vector<int>{RV_ERROR_FAILURE}, sink.statuses);
}

// Tried ahead while play stands still, then once more at each page play
// reaches (at 0 and 5 s).
TEST_F(HlsLateFileTest, ASideFileThatNeverComesIsAskedForAFewTimesAndOnceMoreAtEachPage)
{
    PlayFromDouble(DroppedAnswer("anno.xml"));
    ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    const std::string rests = "failed " + std::to_string(CPageFileTries::kTries) + " tries ahead of its event";
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count(rests) > 0; }));
    // The HTTP layer tries twice each time.
    size_t asked = 0;
    EXPECT_EQ(2u * CPageFileTries::kTries, CountAsked(*service, "anno.xml", asked));
    ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    PlayUntil(kPlayed);
    const size_t expected = 2u * (CPageFileTries::kTries + 2);
    EXPECT_TRUE(PumpMainUntil([&] { return CountAsked(*service, "anno.xml", asked) >= expected; }));
    EXPECT_EQ(expected, asked);
    EXPECT_EQ(std::vector<int>{RV_ERROR_FAILURE}, sink.statuses);
}

TEST_F(HlsLateFileTest, APageThatComesLateComesOnceAndTheEventsBehindItKeepTheirTime)
{
    PlayFromDouble(HeldFile("p2.png", "page"));
    PlayUntil(5300);
    const DWORD released = LastMediaTime(sink);
    ASSERT_TRUE(service->Release("page"));
    PlayUntil(kPlayed);
    const std::vector<EventPlace> places = EventPlaces(sink);
    EXPECT_EQ((std::vector<std::string>{"page 2 5000", "annotation 5000", "annotation 5500"}),
              EventNames(places, 5000, kPlayed));
    ExpectPageCameAndEventsOnTime(sink, "page 2 5000", released, kPlayed);
    EXPECT_EQ(1u, log.Count("waiting file=p2.png"));
}

// A seek that comes before the record index (the player's is still
// downloading) shows the layout in force at its place once the index is
// in, once: as the player does, the seek asks what is in force there at
// once, which is nothing yet. A layout from before the page in force the
// event cursor, replaying from that page, does not reach; one inside it,
// it does.
struct LayoutsInForce
{
    const char* name;
    const char* layouts;
    const char* inForce;
};

std::ostream& operator<<(std::ostream& out, const LayoutsInForce& c)
{
    return out << c.name;
}

class HlsSeekBeforeTheIndexTest : public HlsPlayerTest, public ::testing::WithParamInterface<LayoutsInForce>
{
};

TEST_P(HlsSeekBeforeTheIndexTest, HandsTheLayoutInForceOnceWhenTheIndexComes)
{
    Serve();
    std::string xml = ReadWholeFile(served / "www/record.xml");
    xml.insert(xml.rfind("</conf>"), std::string(R"(<module name="layout">)") + GetParam().layouts + "</module>");
    WriteWholeFile(served / "www/record.xml", xml);
    Open({Url()});
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    std::list<CFlvData> group;
    DWORD reached = 0;
    ASSERT_EQ(RV_OK, reader->SkipByGetGroupVideo(17000, reached, group));
    std::list<CFlvData> inForce;
    ASSERT_EQ(RV_OK, reader->GetPageAnnoByTimeStamp(17000, inForce));
    EXPECT_TRUE(inForce.empty());
    std::filesystem::copy_file(served / "www/record.xml", cache / "record.xml");
    ASSERT_EQ(RV_OK, reader->NotifyXmlOK());
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));

    std::vector<std::string> events;
    for (const EventPlace& place : EventPlaces(sink)) {
        if (place.time <= 17000) {
            events.push_back(place.name);
        }
    }
    // The document of the page in force (at 0), the page, the layout.
    std::sort(events.begin(), events.end());
    EXPECT_EQ((std::vector<std::string>{"data 0 0", GetParam().inForce, "page 3 12000"}), events);
}

// The page of 12 s is in force at 17 s.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HlsSeekBeforeTheIndexTest,
    ::testing::Values(LayoutsInForce{"BeforeThePage", R"(<layout type="2" timestamp="8.000" />)", "layout 8000"},
                      LayoutsInForce{"InsideThePage",
                                     R"(<layout type="2" timestamp="8.000" /><layout type="1" timestamp="14.000" />)",
                                     "layout 14000"}),
    [](const ::testing::TestParamInfo<LayoutsInForce>& info) { return std::string(info.param.name); });

// A server error is a failed try like any other, not a missing file: the
// first playlist comes from the next CDN, and a segment that one CDN keeps
// failing so comes from the other one, played whole, not skipped.
TEST_F(HlsLateFileTest, AServerErrorIsAFailedTryNotAMissingFile)
{
    ServeRecording("hls", served / "www", ".",
                   JsonQuoted("busy/vod/hls/av.m3u8") + ": [{\"status\": 503}], " +
                       JsonQuoted("vod/hls/av3.ts") + ": [{\"status\": 503}]");
    // The busy CDN has the other files.
    std::filesystem::create_directory_symlink(served / "www", served / "www/busy");
    std::filesystem::copy_file(served / "www/record.xml", cache / "record.xml");
    Open({service->AlbAddress() + "busy/", service->AlbAddress()});
    ASSERT_EQ(RV_OK, sink.init.at(0).at(0)) << "the first playlist";
    ASSERT_EQ(RV_OK, reader->NotifyXmlOK());
    PlayToStop(10.0f);
    EXPECT_NEAR(2000 / 40, CountVideo(6000, 8000), 2) << "the pictures of the segment from 6 s to 8 s";
}

// Ready to play with its record index read, as the player makes it.
class HlsPlaybackTest : public HlsPlayerTest
{
protected:
    void SetUp() override
    {
        Serve();
        OpenWithIndex();
        sink.onPackage = [&](const std::list<CFlvData>& list) {
            units.insert(units.end(), list.begin(), list.end());
            for (const CFlvData& unit : list) {
                if (unit.m_TagType != TAG_TYPE_DATA) {
                    reachedBeforeLatest = std::max(reachedBeforeLatest, latestMedia);
                    latestMedia = unit.m_dwTimeStamp;
                    lastMedia = std::max(lastMedia, unit.m_dwTimeStamp);
                } else if (unit.m_pDataInfo && unit.m_pDataInfo->m_dwType == DATA_PAGE) {
                    pages.push_back(
                        {unit.m_dwTimeStamp, latestMedia, reachedBeforeLatest, unit.m_pDataInfo->m_strInfo});
                }
            }
        };
    }
    // Plays at a speed to OnStop; the wall-clock seconds from the first
    // unit (the first segment's download is not play) to OnStop. Paused
    // until the pages' files are in the cache, so that no page waits for
    // its file.
    double TimedPlay(float speed)
    {
        EXPECT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        EXPECT_EQ(RV_OK, reader->Pause(TRUE));
        EXPECT_TRUE(PumpMainUntil(
            [&] {
                return HlsCacheFile::IsFileCached(cache / "p1.swf") && HlsCacheFile::IsFileCached(cache / "p2.png") &&
                       HlsCacheFile::IsFileCached(cache / "p3.swf");
            }));
        EXPECT_EQ(RV_OK, reader->Pause(FALSE));
        reader->Speed(speed);
        EXPECT_TRUE(PumpMainUntil([&] { return !units.empty(); }));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(90)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Each page of the recording goes right behind the first media unit
    // past its time: never ahead of the media, never behind them, however
    // late a tick comes.
    void ExpectPagesInTheirPlaces()
    {
        // Each once, a side file merged while playing notwithstanding.
        ASSERT_EQ(3u, pages.size());
        const DWORD times[] = {0, 5000, 12000};
        const char* files[] = {"p1.swf", "p2.png", "p3.swf"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(times[i], pages[i].time);
            EXPECT_EQ(cache / files[i], pages[i].info);
            EXPECT_GT(pages[i].behind, times[i]) << files[i];
            EXPECT_LE(pages[i].reachedBefore, times[i]) << files[i];
        }
    }

    struct Page
    {
        DWORD time;
        DWORD behind;         // the media unit right before it
        DWORD reachedBefore;  // the latest media time before that unit
        std::string info;
    };
    std::vector<Page> pages;
    DWORD latestMedia = 0;
    DWORD reachedBeforeLatest = 0;
    DWORD lastMedia = 0;
};

TEST_F(HlsPlaybackTest, PlaysInRealTimeWithItsPagesOnTime)
{
    // Never ahead of the recording by more than the second of sound the
    // output holds; behind it only as far as a loaded machine delays the
    // ticks.
    const double seconds = TimedPlay(1.0f);
    EXPECT_GE(seconds, 19.0 - kSoundLeadMs / 1000.0);
    EXPECT_LE(seconds, 20.0 + kLoadAllowance);
    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    EXPECT_EQ((std::vector<DWORD>{3}), sink.docIndexCounts);
    ExpectPagesInTheirPlaces();
}

TEST_F(HlsPlaybackTest, PlaysAtTwiceTheSpeedInHalfTheTime)
{
    const double seconds = TimedPlay(2.0f);
    EXPECT_GE(seconds, 9.0 - kSoundLeadMs / 1000.0);
    EXPECT_LE(seconds, 10.0 + kLoadAllowance);
    ExpectPagesInTheirPlaces();
}

TEST_F(HlsPlaybackTest, SkipByGetGroupVideoReturnsTheKeyGroupUpToTheTarget)
{
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return HlsCacheFile::IsFileCached(cache / "vod/hls/av6.ts"); }));
    units.clear();
    std::list<CFlvData> group;
    DWORD reached = 0;
    ASSERT_EQ(RV_OK, reader->SkipByGetGroupVideo(13000, reached, group));
    ASSERT_GE(group.size(), 2u);
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, group.front().m_TagType);
    const auto key = std::find_if(group.begin(), group.end(),
                                  [](const CFlvData& unit) { return unit.m_TagType != TAG_TYPE_AVC_CONFIG; });
    ASSERT_NE(group.end(), key);
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, key->m_TagType);
    // The frames from the key frame at 12 s up to 13 s, 25 a second.
    EXPECT_NEAR(25, std::count_if(key, group.end(), [](const CFlvData& u) { return IsVideoUnit(u); }), 2);
    for (const CFlvData& unit : group) {
        EXPECT_EQ(13000u, unit.m_dwTimeStamp);
    }
    EXPECT_NEAR(13000.0, reached, 50.0);
    // The group went to the caller only; play goes on after the target (the
    // events in force there come first).
    reader->Speed(8.0f);
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    const auto media =
        std::find_if(units.begin(), units.end(), [](const CFlvData& u) { return u.m_TagType != TAG_TYPE_DATA; });
    ASSERT_NE(units.end(), media);
    EXPECT_GE(media->m_dwTimeStamp + 50, 13000u);

    // Past the end: OnStop with the length, and a failure.
    EXPECT_EQ(RV_ERROR_FAILURE, reader->SkipByGetGroupVideo(25000, reached, group));
    EXPECT_EQ(20000u, sink.stops.back());
}

TEST_F(HlsPlaybackTest, ClosingTheVideoMidPlayGoesAudioOnlyAndBackWithoutLosingThePlace)
{
    const auto played = [&](size_t from, size_t to, bool video) {
        std::vector<DWORD> times;
        for (size_t i = from; i < to; ++i) {
            const bool isVideo = IsVideoUnit(units[i]);
            if (isVideo == video && units[i].m_TagType != TAG_TYPE_DATA) {
                times.push_back(units[i].m_dwTimeStamp);
            }
        }
        return times;
    };
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(4.0f);
    ASSERT_TRUE(PumpMainUntil([&] { return lastMedia >= 6000; }));
    ASSERT_EQ(RV_OK, reader->CloseVideo(TRUE));
    const DWORD closedAt = lastMedia;
    const size_t closed = units.size();
    ASSERT_TRUE(PumpMainUntil([&] { return lastMedia >= 12000; }));
    // Opening delivers the picture group up to the place at once.
    const size_t opened = units.size();
    ASSERT_EQ(RV_OK, reader->CloseVideo(FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(60)));

    // While closed: sound only, from the audio-only segments, going on from
    // the place play had reached (within one segment).
    EXPECT_TRUE(played(closed, opened, true).empty());
    const std::vector<DWORD> sound = played(closed, opened, false);
    ASSERT_FALSE(sound.empty());
    EXPECT_GE(sound.front() + 2000, closedAt);
    EXPECT_EQ(1u, nginx->Count("200 /vod/hls/a4.ts", 1));
    // Opened again: pictures from about where the sound was, to the end.
    const std::vector<DWORD> pictures = played(opened, units.size(), true);
    ASSERT_FALSE(pictures.empty());
    EXPECT_GE(pictures.front() + 2000, sound.back());
    EXPECT_GE(pictures.back() + 100, 20000u);
    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    // A switch goes on with the index's events where they were: the page
    // in force is not shown again.
    std::vector<std::string> events;
    for (const EventPlace& place : EventPlaces(sink)) {
        events.push_back(place.name);
    }
    for (const std::string& event : events) {
        EXPECT_EQ(1, std::count(events.begin(), events.end(), event)) << event;
    }
}

TEST_F(HlsPlaybackTest, AFullAudioQueueHoldsDelivery)
{
    sink.audioQueue = CHlsPlayer::kMaxAudioQueue;
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_TRUE(units.empty());
    sink.audioQueue = CHlsPlayer::kMaxAudioQueue - 1;
    EXPECT_TRUE(PumpMainUntil([&] { return !units.empty(); }));
}

TEST_F(HlsPlaybackTest, NothingArrivesOnceStoppedOrDeleted)
{
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !units.empty(); }));
    EXPECT_EQ(RV_OK, reader->Stop());
    const size_t batches = sink.batches.size();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(batches, sink.batches.size());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader->Start(0, TRUE, FALSE));

    // Deleted between two ticks: no timer reaches it (the sanitizer watches).
    Make({Url()});
    ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
    ASSERT_TRUE(PumpMainUntil([&] { return sink.init.size() == 2; }));
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(100));
    reader.reset();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
}

TEST(HlsCacheFileTest, WholeFilesOnlyUnderTheirNames)
{
    TempFolder folder;
    const std::string path = folder / "a/b/c/seg.ts";
    EXPECT_EQ(RV_OK, HlsCacheFile::SaveFileData(folder.Path() + "/", "a/b/c/seg.ts", "bytes"));
    EXPECT_EQ("bytes", ReadWholeFile(path));
    EXPECT_TRUE(HlsCacheFile::IsFileCached(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A name that would leave the folder writes nothing.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, HlsCacheFile::SaveFileData(folder / "a/", "../up.ts", "bytes"));
    EXPECT_FALSE(std::filesystem::exists(folder / "up.ts"));

    // An empty body is no file; an empty file counts as missing.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, HlsCacheFile::SaveFileData(folder.Path() + "/", "empty.ts", ""));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.ts"));
    WriteWholeFile(folder / "zero.ts", "");
    EXPECT_FALSE(HlsCacheFile::IsFileCached(folder / "zero.ts"));
    std::string data = "kept";
    EXPECT_EQ(RV_ERROR_FAILURE, GetFileData(folder / "none.ts", data));
    EXPECT_EQ("kept", data);
}

TEST(CdnBandwidthTest, ChoosesAnUnmeasuredCdnThenTheFastest)
{
    std::string text;
    CCdnBandwidth one(1);
    one.Set(0, 10);
    EXPECT_EQ(0u, one.Select(0, text));

    CCdnBandwidth three(3);
    three.Set(1, 500);
    EXPECT_EQ(2u, three.Select(1, text));
    EXPECT_EQ("[NULL,500 NULL,]", text);
    three.Set(0, 500);
    three.Set(2, 300);
    three.Set(1, 100);  // (500 + 100) / 2
    EXPECT_EQ(300u, three.Get(1));
    three.Set(1, 101);  // (300 + 101) / 2, rounded down
    EXPECT_EQ(200u, three.Get(1));
    EXPECT_EQ(0u, three.Select(1, text));
    EXPECT_EQ("[500 200 300 ]", text);
    // From 0, 0 stays unless another is faster.
    EXPECT_EQ(0u, three.Select(0, text));
    three.Set(1, CCdnBandwidth::kNotMeasured);
    EXPECT_EQ(200u, three.Get(1));
}

// A CDN that failed a file is never measured by it: it is not taken for the
// fastest, nor asked for the file again while another has not failed it;
// once every one has, each is asked in turn.
TEST(CdnBandwidthTest, PassesOverTheCdnsThatFailedTheFile)
{
    std::string text;
    CCdnBandwidth two(2);
    two.Set(1, 900);
    EXPECT_EQ(1u, two.Select(0, text, {true, false}));
    EXPECT_EQ(0u, two.Select(1, text, {false, true}));
    EXPECT_EQ(0u, two.Select(1, text, {true, true}));
    EXPECT_EQ(1u, two.Select(0, text, {true, true}));

    CCdnBandwidth three(3);
    three.Set(0, 500);
    three.Set(1, 100);
    three.Set(2, 300);
    // The fastest one left, however slow.
    EXPECT_EQ(2u, three.Select(1, text, {true, true, false}));
    EXPECT_EQ(0u, three.Select(2, text, {false, true, true}));
}

}  // namespace
