// Files a recording names with folders, as it names its pages' pictures
// ("hls/deck/large/7_2.png"): on every road each lands in the cache folder
// under its name, the folders its name holds made there, whether the folder
// holds them yet or not; the events that need them are not held up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
#include "tests/support/service_double.h"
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
    // Serves the road's recording, its pages as pictures and ChatFile's
    // chat, and opens a reader on it that shows the pictures.
    std::unique_ptr<IDFlvReader> Open()
    {
        const std::string www = served / "www";
        ServeRecording(road.kind, www, road.folder, std::string());
        const std::string recording = www + "/" + road.folder;
        AddPicturePages(recording);
        WriteWholeFile(recording + "/chat.xml", ChatFile());
        return road.Open(sink, service->AlbAddress(), recording + "/record.xml", folder.Path(),
                         ReaderChoice{true, "record-1"});
    }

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
    std::unique_ptr<IDFlvReader> reader = Open();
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

class UnkeptPicturesTest : public PicturePagesTest
{
};

// A file in the cache folder where the pictures' folder goes: each picture
// comes whole and cannot be kept. That is no failed transfer: the picture
// is one that cannot be had, asked for once ahead of its page and once more
// as its page waits, then passed over; the chat goes on.
TEST_P(UnkeptPicturesTest, APictureThatCannotBeKeptIsPassedOverNotFetchedAgainAndAgain)
{
    WriteWholeFile(folder / "hls", "a file");
    std::unique_ptr<IDFlvReader> reader = Open();
    ASSERT_TRUE(reader);
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(GetParam().speed);
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, 0); }));

    const std::vector<std::string> names = EventNames(EventPlaces(sink), 0, road.played);
    EXPECT_EQ(0, std::count_if(names.begin(), names.end(), [](const std::string& name) {
                  return name.rfind("page", 0) == 0;
              }));
    for (const std::string& line : ChatLines()) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), line)) << line;
    }
    std::map<std::string, size_t> asked;
    for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
        asked[event.text] += event.kind == "page";
    }
    for (const DWORD page : {1u, 2u}) {
        const std::string path = road.Path(PictureName(page));
        EXPECT_LE(1u, asked[path]) << path;
        EXPECT_GE(2u, asked[path]) << path;
    }
    EXPECT_EQ("a file", ReadWholeFile(folder / "hls"));
}

INSTANTIATE_TEST_SUITE_P(Roads, UnkeptPicturesTest,
                         ::testing::Values(PictureRoad{&kOnlineRoad, 4.0f}, PictureRoad{&kHlsRoad, 4.0f}),
                         [](const ::testing::TestParamInfo<PictureRoad>& info) { return info.param.road->name; });

}  // namespace
