// Files a recording names with folders, as it names its pages' pictures
// ("hls/deck/large/7_2.png"): on every road each lands in the cache folder
// under its name, the folders its name holds made there, whether the folder
// holds them yet or not; the events that need them are not held up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/picture_pages.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct PictureRoad
{
    const LateFileRoad* road;
    float speed;
};

std::ostream& operator<<(std::ostream& out, const PictureRoad& row)
{
    return out << row.road->name << " at " << row.speed << "x";
}

class PicturePagesTest : public ::testing::TestWithParam<PictureRoad>, protected LateFileDouble
{
protected:
    const LateFileRoad& road = *GetParam().road;
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
};

// The cache folder holds the record index alone when play starts. Play
// stands at its start until both side files merged and the pictures of the
// pages it reaches are kept, so that no event waits for its file (a busy
// machine brings one after play passed its place otherwise).
TEST_P(PicturePagesTest, EveryPageAndChatLineComesOnTimeIntoAFreshCacheFolder)
{
    const std::string www = served / "www";
    ServeRecording(road.kind, www, road.folder, std::string());
    const std::string recording = www + "/" + road.folder;
    AddPicturePages(recording);
    WriteWholeFile(recording + "/chat.xml", ChatFile());
    std::unique_ptr<IDFlvReader> reader = road.Open(sink, service->AlbAddress(), recording + "/record.xml",
                                                    folder.Path(), ReaderChoice{true, "record-1"});
    ASSERT_TRUE(reader);
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(GetParam().speed);
    ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    ASSERT_TRUE(PumpMainUntil(
        [&] { return log.Count("records of annotation") > 0 && log.Count("records of chat") > 0; }));
    const auto kept = [&] { return fs::exists(folder / PictureName(1)) && fs::exists(folder / PictureName(2)); };
    EXPECT_TRUE(PumpMainUntil(kept)) << "the pictures were not kept in the folder";
    ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, 0); }));

    const std::vector<EventPlace> places = EventPlaces(sink);
    const std::vector<std::string> names = EventNames(places, 0, road.played);
    std::vector<std::string> expected = ChatLines();
    expected.push_back("page 1 0");
    expected.push_back("page 2 " + std::to_string(road.secondPage));
    for (const std::string& name : expected) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    }
    ExpectNoneLate(places, 0, road.played);
    // Each page by its picture, under its name in the folder.
    for (const Unit& unit : sink.AllUnits()) {
        if (unit.type == TAG_TYPE_DATA && unit.dataType == DATA_PAGE) {
            EXPECT_EQ(folder / PictureName(unit.id), unit.info);
            EXPECT_EQ(PictureBytes(unit.id), ReadWholeFile(unit.info)) << unit.info;
        }
    }
    // Nothing of the transfers is left once the reader is gone.
    reader.reset();
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        EXPECT_NE(0u, entry.path().filename().string().rfind(".transfer-", 0)) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, PicturePagesTest,
                         ::testing::Values(PictureRoad{&kOnlineRoad, 1.0f}, PictureRoad{&kOnlineRoad, 4.0f},
                                           PictureRoad{&kHlsRoad, 4.0f}),
                         [](const ::testing::TestParamInfo<PictureRoad>& info) {
                             return std::string(info.param.road->name) + "At" +
                                    std::to_string(static_cast<int>(info.param.speed)) + "x";
                         });

}  // namespace
