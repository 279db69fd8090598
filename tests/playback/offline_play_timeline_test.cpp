// A recording whose recorder's clock broke twice as the application hears
// it, from the service and from a local folder ("breaks": stamped 3 s back
// at 4 s, an hour on at 6 s) and from the service as HLS ("hlsbreaks": 3 s
// back from 7 s on, an hour on from 13 s on, each inside a segment),
// through the library's audio output played in real time: its sound runs
// through to the end, each half-second mark once and in order, the time
// said and the pictures go with it, and OnStop comes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/playback/heard_play_fixture.h"

namespace {

// The time said against the sound heard, a picture ahead of it, and the
// longest wait for the next picture: far from what a busy machine's late
// steps make of them; a broken clock puts them seconds off.
constexpr HeardStrays kBrokenClockStrays{200, 200, 200, 1000};

struct BrokenClockRoad
{
    const char* name;
    HeardRoad road;
    const char* kind;
    DWORD length;
};

std::ostream& operator<<(std::ostream& out, const BrokenClockRoad& road)
{
    return out << road.name;
}

class BrokenClockPlayTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<BrokenClockRoad>
{
};

TEST_P(BrokenClockPlayTest, ABrokenClockIsNeitherWaitedOnNorPlayedAgain)
{
    const BrokenClockRoad& road = GetParam();
    Open(road.kind, 0, road.road);
    ASSERT_TRUE(PlayOut()) << "no stop";
    const std::vector<HeardMark> marks = HeardMarks(sink);
    std::vector<double> times;
    std::vector<double> expected;
    for (size_t i = 0; i < marks.size(); ++i) {
        times.push_back(marks[i].time);
        expected.push_back(kFirstMarkMs + static_cast<double>(i) * kMarkEveryMs);
    }
    EXPECT_EQ(static_cast<size_t>(road.length / kMarkEveryMs), marks.size()) << "marks heard";
    EXPECT_EQ(expected, times) << "each mark once, in order";
    ASSERT_FALSE(sink.Notes("picture").empty());
    size_t checked = 0;
    const std::vector<std::string> faults = StraysFromTheSound(sink, marks, {}, checked, kBrokenClockStrays);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

INSTANTIATE_TEST_SUITE_P(Roads, BrokenClockPlayTest,
                         ::testing::Values(BrokenClockRoad{"Served", HeardRoad::kOnline, "breaks", 10000},
                                           BrokenClockRoad{"Local", HeardRoad::kLocal, "breaks", 10000},
                                           BrokenClockRoad{"Hls", HeardRoad::kHls, "hlsbreaks", 20000}),
                         [](const ::testing::TestParamInfo<BrokenClockRoad>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
