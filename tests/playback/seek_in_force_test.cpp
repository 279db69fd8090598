// What a seek shows of the place sought, on every road the player reads: the
// page in force, the annotations drawn on it so far and the layout in force
// come once each, with the seek or right behind it, never again, and nothing
// that the place sought has left behind comes with them; seeking forward,
// back and while paused alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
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

// The root attributes that make a recording an HLS one.
const char kHls[] = R"(hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8")";

struct SeekRoad
{
    const char* name;
    const char* kind;
    // Root attributes that make it an HLS recording; null: played from the
    // folder, empty: fetched as FLV.
    const char* hls;
    // The second page moved into a document of its own.
    bool twoDocuments;
    // The recording's layouts and the time of its second annotation, set
    // so that a layout and the annotation fall inside the page in force at
    // the place sought.
    std::vector<DWORD> layouts;
    DWORD annotation;
    DWORD sought;
    // The events in force at the place sought.
    std::vector<std::string> inForce;
};

std::ostream& operator<<(std::ostream& out, const SeekRoad& road)
{
    return out << road.name;
}

// How the place is sought: from before it, from after it (once play has
// come there), or with play paused.
enum class Approach { kForward, kBack, kPaused };

const char* NameOf(Approach approach)
{
    switch (approach) {
    case Approach::kForward:
        return "Forward";
    case Approach::kBack:
        return "Back";
    case Approach::kPaused:
        return "Paused";
    }
    return "";
}

std::ostream& operator<<(std::ostream& out, Approach approach)
{
    return out << NameOf(approach);
}

// A time as the index writes it.
std::string Seconds(DWORD ms)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
    return text;
}

// The index's layout module made of `layouts`, in place of the one it has.
std::string WithLayouts(std::string xml, const std::vector<DWORD>& layouts)
{
    const size_t at = xml.find("<module name=\"layout\">");
    if (at != std::string::npos) {
        const std::string end = "</module>";
        xml.erase(at, xml.find(end, at) + end.size() - at);
    }
    std::string module = "<module name=\"layout\">";
    for (size_t i = 0; i < layouts.size(); ++i) {
        module += "<layout type=\"" + std::to_string(i % 2 + 1) + "\" timestamp=\"" + Seconds(layouts[i]) + "\" />";
    }
    xml.insert(xml.rfind("</conf>"), module + "</module>");
    return xml;
}

class SeekInForceTest : public ::testing::TestWithParam<std::tuple<SeekRoad, Approach>>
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
        std::string xml = WithLayouts(ReadWholeFile(www / "record.xml"), road.layouts);
        if (road.twoDocuments) {
            xml.replace(xml.find("<page id = \"2\""), 0,
                        "</document><document name =\"Other\" id = \"8\" type= \"1\" timestamp = \"3.000\">");
        }
        if (road.hls) {
            xml.replace(xml.find("<conf ") + 6, 0, std::string(road.hls) + " ");
        }
        WriteWholeFile(www / "record.xml", xml);
        std::string annotations = ReadWholeFile(www / "anno.xml");
        annotations.replace(annotations.find("4.500"), 5, Seconds(road.annotation));
        WriteWholeFile(www / "anno.xml", annotations);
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
    // Brings play to just past the place sought, for a seek back to it.
    void PlayPast(DWORD time)
    {
        ASSERT_EQ(RV_OK, player->Seek(time));
        // Taken once the seek returned: the sound thread may say a time
        // from before it while the seek waits for it.
        const size_t since = sink.notes.size();
        ASSERT_TRUE(sink.PlayUntil(
            [&] {
                const std::vector<HeardSink::Note> heard = sink.Notes("audio", since);
                return !heard.empty() && heard.back().time > time;
            },
            kWait));
    }

    const SeekRoad& road = std::get<0>(GetParam());
    const Approach approach = std::get<1>(GetParam());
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
    if (approach == Approach::kBack) {
        PlayPast(road.sought + 500);
    } else if (approach == Approach::kPaused) {
        ASSERT_EQ(RV_OK, player->Pause());
    }
    const size_t before = sink.notes.size();
    ASSERT_EQ(RV_OK, player->Seek(road.sought));
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.stops > 0; }, kWait));
    std::vector<std::string> events;
    for (size_t i = before; i < sink.notes.size(); ++i) {
        const HeardSink::Note& note = sink.notes[i];
        const std::string& what = note.what;
        if (what.rfind("page", 0) == 0 || what.rfind("annotation", 0) == 0 || what.rfind("layout", 0) == 0) {
            events.push_back(what);
            // What the place sought has left behind stays behind.
            EXPECT_TRUE(note.time > road.sought ||
                        std::find(road.inForce.begin(), road.inForce.end(), what) != road.inForce.end())
                << what;
        }
    }
    for (const std::string& event : events) {
        EXPECT_EQ(1, std::count(events.begin(), events.end(), event)) << event;
    }
    for (const std::string& event : road.inForce) {
        EXPECT_NE(events.end(), std::find(events.begin(), events.end(), event)) << event;
    }
}

// In the FLV recordings the page of 3 s and its annotation of 4.5 s are in
// force at 5 s, with the layout of 4 s (that of 2 s no more), or of 2 s
// (from before the page: the events replayed from the page leave it out);
// also with the page in a document other than the one shown before the
// seek. In the "hls" one the page of 12 s and its annotation of 15.5 s at
// 17 s, with the layout of 14 s or of 8 s.
INSTANTIATE_TEST_SUITE_P(
    Roads, SeekInForceTest,
    ::testing::Combine(
        ::testing::Values(
            SeekRoad{"Local", "segments", nullptr, false, {2000, 4000}, 4500, 5000,
                     {"page 3000", "annotation 4500", "layout 4000"}},
            SeekRoad{"LocalIntoAnotherDocument", "segments", nullptr, true, {2000}, 4500, 5000,
                     {"page 3000", "annotation 4500", "layout 2000"}},
            SeekRoad{"OnlineMultiPart", "segments", "", false, {2000, 4000}, 4500, 5000,
                     {"page 3000", "annotation 4500", "layout 4000"}},
            SeekRoad{"OnlineSingleFile", "single", "", false, {2000, 4000}, 4500, 5000,
                     {"page 3000", "annotation 4500", "layout 4000"}},
            SeekRoad{"OnlineLayoutBeforePage", "single", "", false, {2000}, 4500, 5000,
                     {"page 3000", "annotation 4500", "layout 2000"}},
            SeekRoad{"Hls", "hls", kHls, false, {8000, 14000}, 15500, 17000,
                     {"page 12000", "annotation 15500", "layout 14000"}},
            SeekRoad{"HlsLayoutBeforePage", "hls", kHls, false, {8000}, 15500, 17000,
                     {"page 12000", "annotation 15500", "layout 8000"}}),
        ::testing::Values(Approach::kForward, Approach::kBack, Approach::kPaused)),
    [](const ::testing::TestParamInfo<std::tuple<SeekRoad, Approach>>& info) {
        return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
    });

}  // namespace
