// A chat file that lands after play passed its first lines, on the roads
// that fetch one: a chat is a history the user reads, so every line comes
// once and in its order, those play passed as the file lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "playback/reader/sound_lead.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

class LateChatTest : public ::testing::TestWithParam<LateFileRoad>, protected LateFileDouble
{
protected:
    // Where a busy machine's first transfers end at 4x.
    static constexpr float kSpeed = 4.0f;

    const LateFileRoad& road = GetParam();
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
};

TEST_P(LateChatTest, AChatFileLandingAfterPlayPassedItsFirstLineHandsEveryLine)
{
    ServeRecording(road.kind, served / "www", road.folder, HeldAnswer(road.Path("chat.xml"), ChatFile(), "land"));
    // The chat is fetched only for a player that has the record's id.
    std::unique_ptr<IDFlvReader> reader = road.Open(sink, service->AlbAddress(),
                                                    served / ("www/" + road.Path("record.xml")), folder.Path(),
                                                    ReaderChoice{false, "record-1"});
    ASSERT_TRUE(reader);
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(kSpeed);
    // Heard past the first line: the media handed over the sound lead ahead.
    PlayUntil(sink, LeadAhead(kChatTimes[0] + kPlaceSlackMs, kSpeed));
    const DWORD played = LandWhilePaused(*reader, sink, *service, log, "land", "download chat file");
    ASSERT_GT(LeadBehind(played, kSpeed), kChatTimes[0]);
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, 0); }));

    const std::vector<EventPlace> places = EventPlaces(sink);
    std::vector<std::string> lines;
    for (const EventPlace& place : places) {
        if (place.name.rfind("chat", 0) == 0) {
            lines.push_back(place.name);
        }
        // Those play passed came as the file landed, before any media after it.
        if (place.name == ChatLines()[0]) {
            EXPECT_LE(place.before, played + kPlaceSlackMs) << place.name << " came late";
        }
    }
    EXPECT_EQ(ChatLines(), lines);
}

INSTANTIATE_TEST_SUITE_P(Roads, LateChatTest, ::testing::Values(kOnlineRoad, kHlsRoad),
                         [](const ::testing::TestParamInfo<LateFileRoad>& info) { return info.param.name; });

}  // namespace
