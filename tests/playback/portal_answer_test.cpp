// A network that answers any address with a page of its own (a hotel's or
// a train's Wi-Fi portal, "200 text/html") in place of a file of the
// recording: on either road of the recorded session, the page is a failed
// try of that file, asked again at the pace and given up as any failed
// file, and nothing of it stays in the cache folder; once the network is
// back, the next play of the folder plays whole. Requests per file counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/playback/end_offline_player.h"
#include "base/retry_pace.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/player_sink.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/short_retry_pace.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The files below `folder` that hold a page beginning as the portal's does.
std::vector<std::string> PortalPagesIn(const std::string& folder)
{
    std::vector<std::string> pages;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ReadWholeFile(entry.path()).rfind("<!DOCTYPE html", 0) == 0) {
            pages.push_back(entry.path());
        }
    }
    return pages;
}

size_t PicturesOf(const RecordingSink& sink)
{
    const std::vector<Unit> units = sink.AllUnits();
    return static_cast<size_t>(std::count_if(units.begin(), units.end(), [](const Unit& unit) {
        return unit.type == TAG_TYPE_AVC_KEY_FRAME || unit.type == TAG_TYPE_AVC_FRAME;
    }));
}

struct PortalRow
{
    const char* name;
    const LateFileRoad* road;
    // The file answered by the portal, as the road's folder names it.
    const char* file;
    // The recording's pictures, played whole.
    size_t pictures;
};

std::ostream& operator<<(std::ostream& out, const PortalRow& row)
{
    return out << row.name;
}

class PortalAnswerTest : public ::testing::TestWithParam<PortalRow>, protected LateFileDouble
{
protected:
    // A play of the cache folder at 4x, to its stop; with `awaited`, held
    // at its start until that file is in the folder, as the road fetches
    // side files beside play and merges only what play has not passed.
    void PlayToStop(RecordingSink& sink, const std::string& awaited = "")
    {
        const LateFileRoad& road = *GetParam().road;
        reader = road.Open(sink, service->AlbAddress(), served / ("www/" + road.Path("record.xml")), cache.Path());
        ASSERT_TRUE(reader);
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        if (!awaited.empty()) {
            ASSERT_EQ(RV_OK, reader->Pause(TRUE));
            ASSERT_TRUE(PumpMainUntil([&] { return fs::exists(cache / awaited); }));
            ASSERT_EQ(RV_OK, reader->Pause(FALSE));
        }
        reader->Speed(4.0f);
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, std::chrono::seconds(60)));
        reader.reset();
    }
    // Requests of the file since the last look.
    size_t Asked()
    {
        size_t count = 0;
        const std::string path = GetParam().road->Path(GetParam().file);
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            count += event.kind == "page" && event.text == path;
        }
        return count;
    }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder cache;
    std::unique_ptr<IDFlvReader> reader;
};

TEST_P(PortalAnswerTest, IsAFailedTryNeverKeptAndTheNextPlayIsWholeOnceTheNetworkIsBack)
{
    const PortalRow& row = GetParam();
    const LateFileRoad& road = *row.road;
    ServeRecording(road.kind, served / "www", road.folder, PortalUntil(road.Path(row.file), "back"));

    RecordingSink during;
    PlayToStop(during);
    const size_t askedDuring = Asked();
    EXPECT_LE(2u, askedDuring) << "asked again at the pace";
    EXPECT_NE(during.statuses.end(), std::find(during.statuses.begin(), during.statuses.end(), RV_ERROR_FAILURE))
        << "said with its code";
    EXPECT_EQ(std::vector<std::string>{}, PortalPagesIn(cache.Path()));

    ASSERT_TRUE(service->Release("back"));
    Asked();
    RecordingSink after;
    // Every annotation is looked for, the first one a second in.
    PlayToStop(after, "anno.xml");
    EXPECT_EQ(1u, Asked());
    EXPECT_EQ(std::vector<int>{}, after.statuses);
    EXPECT_NEAR(static_cast<double>(row.pictures), static_cast<double>(PicturesOf(after)), 5.0);
    const std::vector<std::string> names = EventNames(EventPlaces(after), 0, kToTheStop);
    std::vector<std::string> expected = AnnotationsFrom(0);
    expected.push_back("page 1 0");
    expected.push_back("page 2 " + std::to_string(road.secondPage));
    for (const std::string& name : expected) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    }
    EXPECT_TRUE(ReadWholeFile(served / ("www/" + road.Path(row.file))) == ReadWholeFile(cache / row.file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PortalAnswerTest,
    ::testing::Values(PortalRow{"OnlinePart", &kOnlineRoad, "seg1.flv", 150},
                      PortalRow{"OnlinePagePicture", &kOnlineRoad, "p2.png", 150},
                      PortalRow{"OnlineAnnotations", &kOnlineRoad, "anno.xml", 150},
                      PortalRow{"HlsSegment", &kHlsRoad, "vod/hls/av2.ts", 500},
                      PortalRow{"HlsPagePicture", &kHlsRoad, "p2.png", 500},
                      PortalRow{"HlsAnnotations", &kHlsRoad, "anno.xml", 500}),
    [](const ::testing::TestParamInfo<PortalRow>& info) { return std::string(info.param.name); });

class PortalPlaylistTest : public ::testing::Test, protected LateFileDouble
{
protected:
    ShortRetryPace pace;
    TempFolder served;
    TempFolder cache;
};

// The portal answers the first playlist: asked again at the pace, then the
// open fails with the code of a failed try; nothing is cached, and once the
// network is back the next open plays to the end.
TEST_F(PortalPlaylistTest, ThePageIsNoPlaylistAndTheNextOpenPlays)
{
    ServeRecording("hls", served / "www", ".", PortalUntil("vod/hls/av.m3u8", "back"));
    std::filesystem::copy_file(served / "www/record.xml", cache / "record.xml");
    const auto open = [&](RecordingSink& sink) {
        std::unique_ptr<IDFlvReader> reader(CreateHlsPlayer(&sink, {service->AlbAddress()}, "record.xml",
                                                            "vod/hls/av.m3u8", "vod/hls/audio.m3u8",
                                                            cache.Path() + "/", 200000, FALSE, FALSE, TRUE, ""));
        EXPECT_EQ(RV_OK, reader->Init(0, FALSE, TRUE));
        EXPECT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
        return reader;
    };
    size_t asked = 0;
    const auto askedSince = [&] {
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            asked += event.kind == "page" && event.text == "vod/hls/av.m3u8";
        }
        const size_t since = asked;
        asked = 0;
        return since;
    };
    RecordingSink during;
    open(during);
    ASSERT_FALSE(during.init.empty());
    EXPECT_EQ(RV_ERROR_FAILURE, during.init[0][0]);
    EXPECT_EQ(static_cast<size_t>(CRetryPace::kTries), askedSince());
    EXPECT_EQ(std::vector<std::string>{}, PortalPagesIn(cache.Path()));

    ASSERT_TRUE(service->Release("back"));
    askedSince();
    RecordingSink after;
    const std::unique_ptr<IDFlvReader> reader = open(after);
    ASSERT_EQ(RV_OK, after.init.at(0)[0]);
    EXPECT_EQ(RV_OK, reader->NotifyXmlOK());
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(4.0f);
    ASSERT_TRUE(PumpMainUntil([&] { return !after.stops.empty(); }, std::chrono::seconds(30)));
    EXPECT_NEAR(500.0, static_cast<double>(PicturesOf(after)), 5.0);
    EXPECT_EQ(1u, askedSince());
}

struct PortalIndexRow
{
    const char* name;
    // make_recording.py's kind, served below rec/, and what its index's
    // root is given to choose the road.
    const char* kind;
    const char* attributes;
};

std::ostream& operator<<(std::ostream& out, const PortalIndexRow& row)
{
    return out << row.name;
}

// The player fetching the record index into the cache root, on the road
// the index chooses.
class PortalIndexPlayerTest : public ::testing::TestWithParam<PortalIndexRow>, protected LateFileDouble
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    void Play(PlayerSink& sink)
    {
        EndOfflinePlayer(player);
        player = new COfflinePlay("", 12, 34, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", TRUE, FALSE, 0,
                                  false, ShortPeriods());
        ASSERT_EQ(RV_OK, player->Play(service->AlbAddress() + "rec/record.xml", &sink, FALSE, "rec-9", "", 0, FALSE,
                                      "", FALSE, 2));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.inits.empty(); }, std::chrono::seconds(20)));
    }
    size_t IndexAsked()
    {
        size_t count = 0;
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            count += event.kind == "page" && event.text == "rec/record.xml";
        }
        return count;
    }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder cache;
    COfflinePlay* player = nullptr;
};

// The portal answers the index: the session ends with the code of an index
// that cannot be had and keeps nothing of the page; once the network is
// back, the next play of the recording opens it and plays it to its end.
TEST_P(PortalIndexPlayerTest, ThePageIsNoIndexAndTheNextPlayOpensTheRecording)
{
    ServeRecording(GetParam().kind, served / "www", "rec", PortalUntil("rec/record.xml", "back"));
    std::string index = ReadWholeFile(served / "www/rec/record.xml");
    WriteWholeFile(served / "www/rec/record.xml", index.insert(index.find("<conf ") + 6, GetParam().attributes));
    PlayerSink during;
    Play(during);
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(std::vector<int>{8}, during.inits);
    EXPECT_LE(1u, IndexAsked());
    EXPECT_EQ(std::vector<std::string>{}, PortalPagesIn(cache.Path()));

    ASSERT_TRUE(service->Release("back"));
    IndexAsked();
    PlayerSink after;
    Play(after);
    EXPECT_EQ(std::vector<int>{0}, after.inits);
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_2_0));
    EXPECT_TRUE(PumpMainUntil([&] { return after.stops > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(std::vector<int>{0}, after.inits);
    EXPECT_EQ(1u, IndexAsked());
    EXPECT_FALSE(after.pictures.empty());
}

INSTANTIATE_TEST_SUITE_P(Roads, PortalIndexPlayerTest,
                         ::testing::Values(PortalIndexRow{"Online", "segments", ""},
                                           PortalIndexRow{"Hls", "hls",
                                                          R"(hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8" )"}),
                         [](const ::testing::TestParamInfo<PortalIndexRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
