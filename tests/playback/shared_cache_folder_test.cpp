// Recorded sessions played at once from one cache folder: readers of both
// roads in one folder, and two players given one cache folder, each get
// every page and every annotation once, and leave each other's files whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Every page and every annotation of the road's recording, once each.
void ExpectEachEventOnce(const LateFileRoad& road, const RecordingSink& sink, const std::string& who)
{
    const std::vector<std::string> names = EventNames(EventPlaces(sink), 0, road.played);
    std::vector<std::string> expected = AnnotationsFrom(0);
    expected.push_back("page 1 0");
    expected.push_back("page 2 " + std::to_string(road.secondPage));
    for (const std::string& name : expected) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << who << ": " << name;
    }
}

class SharedFolderReadersTest : public ::testing::TestWithParam<LateFileRoad>, protected LateFileDouble
{
protected:
    void Serve(const std::string& pages)
    {
        ServeRecording(road.kind, served / "www", road.folder, pages);
    }
    std::unique_ptr<IDFlvReader> Open(RecordingSink& sink)
    {
        return road.Open(sink, service->AlbAddress(), served / ("www/" + road.Path("record.xml")), folder.Path());
    }
    static void Start(IDFlvReader& reader)
    {
        ASSERT_EQ(RV_OK, reader.Start(0, TRUE, FALSE));
        reader.Speed(2.0f);
    }
    // The recording's files in the folder are the ones served.
    void ExpectFilesAsServed()
    {
        for (const char* file : {"p1.swf", "p2.png", "anno.xml"}) {
            EXPECT_TRUE(ReadWholeFile(served / ("www/" + road.Path(file))) == ReadWholeFile(folder / file)) << file;
        }
    }

    const LateFileRoad& road = GetParam();
    TempFolder served;
    TempFolder folder;
    RecordingSink first;
    RecordingSink second;
};

// Both readers fetch the recording's files into the folder at once. They
// stand at the start until both merged the annotations: a busy machine
// brings the file after play passed the first, which is then not handed.
TEST_P(SharedFolderReadersTest, TwoReadersPlayingAtOnceEachHandEveryEventOnce)
{
    Serve(std::string());
    const std::unique_ptr<IDFlvReader> one = Open(first);
    const std::unique_ptr<IDFlvReader> two = Open(second);
    for (IDFlvReader* reader : {one.get(), two.get()}) {
        Start(*reader);
        ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    }
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("records of annotation") >= 2; }));
    for (IDFlvReader* reader : {one.get(), two.get()}) {
        ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    }
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, first, 0) && FarEnough(road, second, 0); }));
    ExpectEachEventOnce(road, first, "first");
    ExpectEachEventOnce(road, second, "second");
    ExpectFilesAsServed();
}

// The second reader read the index before the annotation file came, and
// starts once the first reader brought it into the folder (the first
// standing at its start until then, as above).
TEST_P(SharedFolderReadersTest, ASideFileAnotherReaderBroughtIsMerged)
{
    Serve(HeldAnswer(road.Path("anno.xml"), AnnotationFile(), "land"));
    const std::unique_ptr<IDFlvReader> one = Open(first);
    const std::unique_ptr<IDFlvReader> two = Open(second);
    Start(*one);
    ASSERT_EQ(RV_OK, one->Pause(TRUE));
    ASSERT_TRUE(service->Release("land"));
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("records of annotation") > 0; }));
    ASSERT_EQ(RV_OK, one->Pause(FALSE));
    Start(*two);
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, first, 0) && FarEnough(road, second, 0); }));
    ExpectEachEventOnce(road, first, "first");
    ExpectEachEventOnce(road, second, "second");
}

INSTANTIATE_TEST_SUITE_P(Roads, SharedFolderReadersTest, ::testing::Values(kOnlineRoad, kHlsRoad),
                         [](const ::testing::TestParamInfo<LateFileRoad>& info) { return info.param.name; });

class SharedFolderFreshReaderTest : public SharedFolderReadersTest
{
};

// A reader that fetches the index afresh (the player's way when the index
// came in pieces) opens the folder while another one plays from it: the
// first plays on, every page it hands over by its file there as served.
TEST_P(SharedFolderFreshReaderTest, AReaderFetchingAfreshLeavesTheFilesAnotherPlaysFrom)
{
    Serve(std::string());
    const std::unique_ptr<IDFlvReader> one = Open(first);
    Start(*one);
    ASSERT_TRUE(PumpMainUntil([&] {
        const std::vector<std::string> names = EventNames(EventPlaces(first), 0, road.played);
        return std::find(names.begin(), names.end(), "page 1 0") != names.end();
    }));
    const std::unique_ptr<IDFlvReader> two(CreateOnlineVodReader(
        &second, service->AlbAddress() + road.Path("record.xml"), folder.Path(), FALSE, TRUE, std::string(), FALSE));
    ASSERT_TRUE(two);
    two->Init(0, FALSE, TRUE);
    ASSERT_TRUE(AnsweredInit(second));
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, first, 0); }));
    ExpectEachEventOnce(road, first, "first");
    for (const Unit& unit : first.AllUnits()) {
        if (unit.dataType == DATA_PAGE) {
            const std::string served = this->served / ("www/" + road.Path(fs::path(unit.info).filename()));
            EXPECT_TRUE(ReadWholeFile(served) == ReadWholeFile(unit.info)) << unit.info;
        }
    }
}

// Only the online reader fetches an index into its folder.
INSTANTIATE_TEST_SUITE_P(Roads, SharedFolderFreshReaderTest, ::testing::Values(kOnlineRoad),
                         [](const ::testing::TestParamInfo<LateFileRoad>& info) { return info.param.name; });

// Two players given one cache folder play one recording at once, as the
// application may: each hears of every page and every annotation once.
TEST(SharedCacheFolderTest, TwoPlayersOfOneRecordingEachGetEveryEventOnce)
{
    TempFolder served;
    TempFolder cache;
    const fs::path www = served / "www/rec";
    fs::create_directories(www);
    fs::copy(CachedRecording("segments"), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(www / "p2.png.1", www / "p2.png");
    NginxPeer nginx(served);
    ASSERT_TRUE(nginx.Running());
    PlayerSink sinks[2];
    COfflinePlay* players[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        players[i] = new COfflinePlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", TRUE, TRUE, 0,
                                      false, ShortPeriods());
        ASSERT_EQ(RV_OK, players[i]->Play(nginx.Url("/rec/record.xml"), &sinks[i], TRUE, "", "", 0, FALSE, "", FALSE,
                                          2));
    }
    EXPECT_TRUE(PumpMainUntil([&] { return sinks[0].stops > 0 && sinks[1].stops > 0; }, std::chrono::seconds(60)));
    for (PlayerSink& sink : sinks) {
        // The two annotations of anno.xml (1 and 4.5 s) and the two pages.
        EXPECT_EQ(2u, sink.annotations.size());
        EXPECT_EQ(2u, sink.pages.size());
    }
    for (COfflinePlay*& player : players) {
        EndOfflinePlayer(player);
    }
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}

}  // namespace
