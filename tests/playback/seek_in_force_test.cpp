// What a seek shows of the place sought, on every road the player reads: the
// page in force, the annotations drawn on it so far and the layout in force
// come once each, with the seek or right behind it, never again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/heard_sink.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct SeekRoad
{
    const char* name;
    const char* kind;
    // Root attributes that make it an HLS recording; null: played from the
    // folder, empty: fetched as FLV.
    const char* hls;
    // The second page moved into a document of its own.
    bool twoDocuments;
    DWORD sought;
    // The events in force at the place sought.
    std::vector<std::string> inForce;
};

std::ostream& operator<<(std::ostream& out, const SeekRoad& road)
{
    return out << road.name;
}

class SeekInForceTest : public ::testing::TestWithParam<SeekRoad>
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays the road's recording as the application does, pages by content.
    void Open()
    {
        const fs::path www = served / "www/rec";
        fs::create_directories(www);
        fs::copy(CachedRecording(road.kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(www / "p2.png.1", www / "p2.png");
        std::string url = (www / "record.xml").string();
        std::string xml = ReadWholeFile(www / "record.xml");
        if (road.twoDocuments) {
            xml.replace(xml.find("<page id = \"2\""), 0,
                        "</document><document name =\"Other\" id = \"8\" type= \"1\" timestamp = \"3.000\">");
        }
        if (road.hls) {
            xml.replace(xml.find("<conf ") + 6, 0, std::string(road.hls) + " ");
        }
        WriteWholeFile(www / "record.xml", xml);
        if (road.hls) {
            nginx = std::make_unique<NginxPeer>(served);
            ASSERT_TRUE(nginx->Running());
            url = nginx->Url("/rec/record.xml");
        }
        player = new COfflinePlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", TRUE, TRUE, 0, false,
                                  ShortPeriods());
        ASSERT_EQ(RV_OK, player->Play(url, &sink, TRUE, "", "", 0, FALSE, "", FALSE, 2));
        // Sought once the annotations are in: a side file that lands later
        // brings only what play has not passed.
        ASSERT_TRUE(sink.PlayUntil(
            [&] { return !sink.Notes("audio").empty() && log.Count("records of annotation") > 0; }, kWait));
    }

    const SeekRoad& road = GetParam();
    LogCapture log;
    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    HeardSink sink;
    COfflinePlay* player = nullptr;
};

TEST_P(SeekInForceTest, ASeekHandsWhatIsInForceOnce)
{
    Open();
    const size_t before = sink.notes.size();
    ASSERT_EQ(RV_OK, player->Seek(road.sought));
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.stops > 0; }, kWait));
    std::vector<std::string> events;
    for (size_t i = before; i < sink.notes.size(); ++i) {
        const std::string& what = sink.notes[i].what;
        if (what.rfind("page", 0) == 0 || what.rfind("annotation", 0) == 0 || what.rfind("layout", 0) == 0) {
            events.push_back(what);
        }
    }
    for (const std::string& event : events) {
        EXPECT_EQ(1, std::count(events.begin(), events.end(), event)) << event;
    }
    for (const std::string& event : road.inForce) {
        EXPECT_NE(events.end(), std::find(events.begin(), events.end(), event)) << event;
    }
}

// In the "segments" recording the page of 3 s, its annotation of 4.5 s and
// the layout of 2 s are in force at 5 s, also with the page in a document
// other than the one shown before the seek; in the "hls" one the page of
// 12 s at 17 s.
INSTANTIATE_TEST_SUITE_P(
    Roads, SeekInForceTest,
    ::testing::Values(
        SeekRoad{"Local", "segments", nullptr, false, 5000, {"page 3000", "annotation 4500", "layout 2000"}},
        SeekRoad{"LocalIntoAnotherDocument", "segments", nullptr, true, 5000,
                 {"page 3000", "annotation 4500", "layout 2000"}},
        SeekRoad{"Online", "segments", "", false, 5000, {"page 3000", "annotation 4500", "layout 2000"}},
        SeekRoad{"Hls", "hls", R"(hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8")", false, 17000,
                 {"page 12000"}}),
    [](const ::testing::TestParamInfo<SeekRoad>& info) { return std::string(info.param.name); });

}  // namespace
