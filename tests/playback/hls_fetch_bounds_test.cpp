// The HLS road's files that keep failing or cannot be kept, on the service
// double: each is asked for a few times, a while apart, then given up at the
// cost of that file only, said once to the sink with its code; a CDN that
// failed a file is not asked for it again while another has not failed it.
// Requests are counted per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/retry_pace.h"
#include "playback/sources/hls/hls_player.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/short_patience.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char kFailingSegment[] = "vod/hls/av2.ts";
constexpr size_t kSegmentCount = 10;
constexpr size_t kPaceTries = CRetryPace::kTries;
constexpr float kFastSpeed = 4.0f;

// The pictures handed out with times in [from, to).
size_t PicturesBetween(const RecordingSink& sink, DWORD from, DWORD to)
{
    const std::vector<Unit> units = sink.AllUnits();
    return static_cast<size_t>(std::count_if(units.begin(), units.end(), [&](const Unit& unit) {
        return (unit.type == TAG_TYPE_AVC_KEY_FRAME || unit.type == TAG_TYPE_AVC_FRAME) && unit.time >= from &&
               unit.time < to;
    }));
}

size_t StatusCount(const RecordingSink& sink, int code)
{
    return static_cast<size_t>(std::count(sink.statuses.begin(), sink.statuses.end(), code));
}

// The "hls" recording served by the double, with its files tried again a
// short while apart; played from a fresh cache folder.
class HlsFetchBoundsTest : public ::testing::Test, protected LateFileDouble
{
protected:
    HlsFetchBoundsTest() { CRetryPace::SetFirstWait(CTimeValueWrapper(0.02)); }
    ~HlsFetchBoundsTest() override { CRetryPace::SetFirstWait(CTimeValueWrapper(CRetryPace::kFirstWaitSeconds)); }

    void Serve(const std::string& pages) { ServeRecording("hls", served / "www", ".", pages); }
    // A second CDN root, "busy/", serving the same files but for the
    // answers `pages` scripts for it.
    void AddBusyCdn() { fs::create_directory_symlink(served / "www", served / "www/busy"); }
    std::string Root() const { return service->AlbAddress(); }
    void Open(const std::vector<std::string>& bases)
    {
        reader = OpenHlsReader(sink, bases, served / "www/record.xml", cache.Path());
    }
    // Every request so far, by path.
    std::map<std::string, size_t>& Asked()
    {
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            asked[event.text] += event.kind == "page";
        }
        return asked;
    }
    void PlayToStop()
    {
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(30)));
        EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    }

    TempFolder served;
    TempFolder cache;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
    std::map<std::string, size_t> asked;
};

// The segment from 4 s to 6 s stalls mid-body, for good or once.
class HlsStalledSegmentTest : public HlsFetchBoundsTest
{
protected:
    void PlayWithTheSegmentStalling(const std::string& answersAfter)
    {
        Serve(JsonQuoted(kFailingSegment) +
              R"(: [{"served": true, "ignore_range": true, "cut": 100, "linger": "/never"})" + answersAfter + "]");
        Open({Root()});
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(kFastSpeed);
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(1u, sink.stops.size());
    }

    ShortPatience patience;
};

// No segment brought a byte for the patience bound: the session ends with a
// code where the segment begins.
TEST_F(HlsStalledSegmentTest, AStallForGoodEndsTheSessionWithACode)
{
    PlayWithTheSegmentStalling("");
    EXPECT_GE(4100u, sink.stops.at(0));
    EXPECT_EQ(1u, sink.statuses.size());
    EXPECT_LE(2u, Asked().at(kFailingSegment));
}

// A stall that clears costs a try, and play goes on whole to its end.
TEST_F(HlsStalledSegmentTest, AStallThatClearsCostsATryAndPlaysWhole)
{
    PlayWithTheSegmentStalling(R"(, {"served": true})");
    EXPECT_NEAR(20000.0, sink.stops.at(0), 100.0);
    EXPECT_TRUE(sink.statuses.empty());
    EXPECT_NEAR(2000 / 40, PicturesBetween(sink, 4000, 6000), 2);
    EXPECT_EQ(2u, Asked().at(kFailingSegment));
}

struct LastingFault
{
    const char* name;
    const char* answer;
    int code;
    // Tries once play reaches the segment.
    size_t triesReached;
};

std::ostream& operator<<(std::ostream& out, const LastingFault& fault)
{
    return out << fault.name;
}

class HlsLastingSegmentFaultTest : public HlsFetchBoundsTest, public ::testing::WithParamInterface<LastingFault>
{
};

// The segment from 4 s to 6 s fails every time: a few tries while play
// stands paused ahead of it, then it rests; a few more (one for a segment
// that is not there) once play reaches it, and it is passed over. The
// segments around it play, the events of its stretch come before the media
// after it, and play reaches its end.
TEST_P(HlsLastingSegmentFaultTest, CostsThatSegmentOnlyAfterAFewTriesAheadAndAFewWhenPlayReachesIt)
{
    Serve(JsonQuoted(kFailingSegment) + ": [" + GetParam().answer + "]");
    Open({Root()});
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("tries ahead of play, file=" + std::string(kFailingSegment)); },
                              std::chrono::seconds(10)))
        << "asked " << Asked().at(kFailingSegment) << " times";
    EXPECT_EQ(kPaceTries, Asked().at(kFailingSegment));
    ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    reader->Speed(kFastSpeed);
    PlayToStop();

    EXPECT_EQ(kPaceTries + GetParam().triesReached, Asked().at(kFailingSegment));
    EXPECT_EQ(std::vector<int>{GetParam().code}, sink.statuses);
    EXPECT_EQ(0u, PicturesBetween(sink, 4100, 6000));
    EXPECT_NEAR(2000 / 40, PicturesBetween(sink, 2000, 4000), 2);
    EXPECT_NEAR(2000 / 40, PicturesBetween(sink, 6000, 8000), 2);
    const std::vector<EventPlace> places = EventPlaces(sink);
    EXPECT_EQ((std::vector<std::string>{"annotation 4500", "page 2 5000", "annotation 5000", "annotation 5500"}),
              EventNames(places, 4000, 6000));
    ExpectNoneLate(places, 0, 20000);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HlsLastingSegmentFaultTest,
    ::testing::Values(LastingFault{"ServerError", "{\"status\": 500}", RV_ERROR_NETWORK_UNKNOWN_STATUS, kPaceTries},
                      LastingFault{"Missing", "{\"status\": 404}", RV_ERROR_NETWORK_UNKNOWN_STATUS, 1}),
    [](const ::testing::TestParamInfo<LastingFault>& info) { return std::string(info.param.name); });

struct UnkeptLevel
{
    const char* name;
    // Makes the cache's "vod/hls" something no segment can be kept under;
    // `elsewhere` is a folder outside the cache.
    void (*make)(const std::string& level, const std::string& elsewhere);
};

std::ostream& operator<<(std::ostream& out, const UnkeptLevel& level)
{
    return out << level.name;
}

class HlsUnkeptSegmentTest : public HlsFetchBoundsTest, public ::testing::WithParamInterface<UnkeptLevel>
{
};

// Every playlist and segment comes whole and cannot be kept: each is asked
// for once, said once as a local fault, and played from memory.
TEST_P(HlsUnkeptSegmentTest, IsPlayedFromMemoryAskedForOnceAndSaidOnce)
{
    TempFolder elsewhere;
    fs::create_directories(cache / "vod");
    GetParam().make(cache / "vod/hls", elsewhere.Path());
    Serve(std::string());
    Open({Root()});
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(kFastSpeed);
    PlayToStop();

    size_t media = 0;
    for (const auto& [path, count] : Asked()) {
        if (path.rfind("vod/hls/", 0) == 0) {
            EXPECT_EQ(1u, count) << path;
            ++media;
        }
    }
    EXPECT_LE(kSegmentCount + 1, media) << "the playlist and every segment";
    EXPECT_EQ(media, StatusCount(sink, RV_ERROR_FILE_OPEN));
    EXPECT_EQ(sink.statuses.size(), StatusCount(sink, RV_ERROR_FILE_OPEN));
    EXPECT_NEAR(20000 / 40, PicturesBetween(sink, 0, 20100), 5);
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, HlsUnkeptSegmentTest,
    ::testing::Values(UnkeptLevel{"AFile",
                                  [](const std::string& level, const std::string&) {
                                      WriteWholeFile(level, "a file");
                                  }},
                      UnkeptLevel{"ALink",
                                  [](const std::string& level, const std::string& elsewhere) {
                                      fs::create_directory_symlink(elsewhere, level);
                                  }}),
    [](const ::testing::TestParamInfo<UnkeptLevel>& info) { return std::string(info.param.name); });

struct AudioPlaylistCdns
{
    const char* name;
    // The root CDN fails the audio playlist too.
    bool rootFails;
};

std::ostream& operator<<(std::ostream& out, const AudioPlaylistCdns& cdns)
{
    return out << cdns.name;
}

class HlsAudioOnlySwitchTest : public HlsFetchBoundsTest, public ::testing::WithParamInterface<AudioPlaylistCdns>
{
};

// Two CDNs, the first ("busy/") answering 503 to every playlist; the video
// is closed at 4 s. The audio playlist comes from the second CDN and play
// goes on with sound only; where the second fails it as well, it is given
// up after a few tries on each, said once, and play goes on with the
// pictures.
TEST_P(HlsAudioOnlySwitchTest, TakesTheAudioPlaylistFromACdnThatHasNotFailedIt)
{
    std::string pages = JsonQuoted("busy/vod/hls/av.m3u8") + ": [" + kServerErrorAnswer + "], " +
                        JsonQuoted("busy/vod/hls/audio.m3u8") + ": [" + kServerErrorAnswer + "]";
    if (GetParam().rootFails) {
        pages += ", " + JsonQuoted("vod/hls/audio.m3u8") + ": [" + kServerErrorAnswer + "]";
    }
    Serve(pages);
    AddBusyCdn();
    Open({Root() + "busy/", Root()});
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(kFastSpeed);
    PlayUntil(sink, 4000);
    ASSERT_EQ(RV_OK, reader->CloseVideo(TRUE));
    const DWORD closed = LastMediaTime(sink);
    PlayToStop();

    const size_t busy = Asked()["busy/vod/hls/audio.m3u8"];
    const size_t root = Asked()["vod/hls/audio.m3u8"];
    if (GetParam().rootFails) {
        EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_UNKNOWN_STATUS}, sink.statuses);
        // Asked ahead and once more for the switch, each time a few tries
        // over both CDNs.
        EXPECT_LE(kPaceTries, busy + root);
        EXPECT_GE(2 * kPaceTries, busy + root);
        EXPECT_LE(2u, root);
        EXPECT_NEAR(4000 / 40, PicturesBetween(sink, 16000, 20000), 2) << "play goes on with the pictures";
    } else {
        EXPECT_TRUE(sink.statuses.empty());
        EXPECT_EQ(1u, busy);
        EXPECT_EQ(1u, root);
        // Sound only from a segment after the closing on.
        EXPECT_EQ(0u, PicturesBetween(sink, closed + 2000, 20100));
        EXPECT_GE(Asked()["vod/hls/a9.ts"], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cdns, HlsAudioOnlySwitchTest,
                         ::testing::Values(AudioPlaylistCdns{"TheSecondHasIt", false},
                                           AudioPlaylistCdns{"NoneHasIt", true}),
                         [](const ::testing::TestParamInfo<AudioPlaylistCdns>& info) {
                             return std::string(info.param.name);
                         });

// Every CDN answers the first playlist with a server error: the open fails
// with that code after a few tries, each CDN asked more than once.
TEST_F(HlsFetchBoundsTest, AFirstPlaylistEveryCdnFailsEndsTheOpenAfterAFewTriesOnEach)
{
    Serve(JsonQuoted("busy/vod/hls/av.m3u8") + ": [" + kServerErrorAnswer + "], " + JsonQuoted("vod/hls/av.m3u8") +
          ": [" + kServerErrorAnswer + "]");
    AddBusyCdn();
    reader.reset(CreateHlsPlayer(&sink, {Root() + "busy/", Root()}, "record.xml", "vod/hls/av.m3u8",
                                 "vod/hls/audio.m3u8", cache.Path() + "/", 200000, FALSE, FALSE, TRUE, std::string()));
    ASSERT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
    EXPECT_EQ(RV_ERROR_NETWORK_UNKNOWN_STATUS, sink.init.at(0).at(0));
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_UNKNOWN_STATUS}, sink.statuses);
    const size_t busy = Asked()["busy/vod/hls/av.m3u8"];
    const size_t root = Asked()["vod/hls/av.m3u8"];
    EXPECT_EQ(kPaceTries, busy + root);
    EXPECT_LE(2u, std::min(busy, root));
    // Nothing more is asked for once it has failed.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(kPaceTries, Asked()["busy/vod/hls/av.m3u8"] + Asked()["vod/hls/av.m3u8"]);
    EXPECT_EQ(1u, sink.init.size());
}

}  // namespace
