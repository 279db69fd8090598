// Where the recording's tags stand when the recorder's clock breaks: a case
// per rule, the tags in the order read and where each must stand.
#include "playback/reader/tag_timeline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/data_package.h"

namespace {

struct PlacedTag
{
    char kind;  // 'a' audio, 'v' video, 'r' a RestartAt its time
    DWORD time;
    DWORD placed;
};

struct PlacementCase
{
    const char* name;
    DWORD length;
    std::vector<PlacedTag> tags;
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c)
{
    return out << c.name;
}

class TagTimelineTest : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(TagTimelineTest, PlacesEachTagOnTheRecordingsTimeline)
{
    CTagTimeline timeline;
    timeline.SetLength(GetParam().length);
    for (const PlacedTag& tag : GetParam().tags) {
        if (tag.kind == 'r') {
            timeline.RestartAt(tag.time);
            continue;
        }
        EXPECT_EQ(tag.placed, timeline.Place(tag.kind == 'v', tag.time)) << tag.kind << " " << tag.time;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TagTimelineTest,
    ::testing::Values(
        // Interleaved kinds and B-frames step back less than a second.
        PlacementCase{"StepsOfTheRecorderStay",
                     8000,
                     {{'a', 0, 0}, {'v', 80, 80}, {'v', 40, 40}, {'a', 23, 23}, {'v', 120, 120}, {'a', 46, 46}}},
        PlacementCase{"ABackJumpGoesOnAfterTheLastOfItsKind",
                     8000,
                     {{'v', 3960, 3960}, {'v', 4000, 4000}, {'v', 1000, 4040}, {'v', 1040, 4080}}},
        PlacementCase{"ALeapPastTheEndGoesOnAfterTheLastOfItsKind",
                     8000,
                     {{'a', 5977, 5977}, {'a', 6000, 6000}, {'a', 3606023, 6023}, {'a', 3606046, 6046}}},
        // A stretch without media lies within the recording.
        PlacementCase{"ALeapWithinTheRecordingStays", 42000, {{'a', 2000, 2000}, {'a', 14000, 14000}}},
        PlacementCase{"MediaRunningPastTheEndStay", 6000, {{'a', 5990, 5990}, {'a', 6013, 6013}, {'a', 6036, 6036}}},
        PlacementCase{"WithoutALengthNothingLiesPastTheEnd", 0, {{'a', 10, 10}, {'a', 3600010, 3600010}}},
        // One clock broke for both: the second kind counts as the first.
        PlacementCase{"TheOtherKindFollowsABreak",
                     8000,
                     {{'v', 5960, 5960}, {'a', 5977, 5977}, {'v', 6000, 6000}, {'v', 3606040, 6040},
                      {'a', 3606001, 6001}, {'a', 3606024, 6024}}},
        PlacementCase{"AKindThatSetsInLaterCountsAsTheOther",
                     8000,
                     {{'v', 5960, 5960}, {'v', 6000, 6000}, {'v', 3606040, 6040}, {'a', 3606050, 6050}}},
        PlacementCase{"AKindBackAfterASilenceCountsAsTheOther",
                     20000,
                     {{'v', 5960, 5960}, {'a', 9977, 9977}, {'a', 10000, 10000}, {'a', 3610023, 10023},
                      {'v', 3615000, 15000}}},
        // Only the kind whose clock broke moves.
        PlacementCase{"OneKindsBreakLeavesTheOther",
                     8000,
                     {{'v', 3960, 3960}, {'a', 3977, 3977}, {'v', 4000, 4000}, {'v', 1000, 4040},
                      {'a', 4000, 4000}, {'v', 1040, 4080}, {'a', 4023, 4023}}},
        // A key frame sought by its place on the timeline.
        PlacementCase{"RestartAtAKey", 8000, {{'r', 5000, 0}, {'v', 2000, 5000}, {'a', 2010, 5010}, {'v', 2040, 5040}}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(TagTimelineFlvTest, AnAudioOrVideoTagTakesTheTimeWhereItStands)
{
    CTagTimeline timeline;
    timeline.SetLength(8000);
    CDataPackage body(1, "x", CDataPackage::DONT_DELETE, 1);
    CKVFlvTag before(TAG_TYPE_VIDEO, 4000, body);
    CKVFlvTag jumped(TAG_TYPE_VIDEO, 1000, body);
    CKVFlvTag script(TAG_TYPE_DATA, 1000, body);
    timeline.Place(before);
    timeline.Place(jumped);
    timeline.Place(script);
    EXPECT_EQ(4000u, before.GetTimeStampAll());
    EXPECT_EQ(4000u, jumped.GetTimeStampAll());
    EXPECT_EQ(1000u, script.GetTimeStampAll());
}

}  // namespace
