// What the application hears of a fault of the online road: one that ends
// the session comes once, as OnInit with its code after the OnInit that
// opened the playback; one that costs a page only is logged once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/player_sink.h"
#include "tests/support/short_retry_pace.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

struct PlayerFault
{
    const char* name;
    // Below rec/, answered 500 every time.
    const char* file;
    std::vector<int> inits;
};

std::ostream& operator<<(std::ostream& out, const PlayerFault& row)
{
    return out << row.name;
}

class OnlineFaultPlayerTest : public ::testing::TestWithParam<PlayerFault>, protected LateFileDouble
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder cache;
    PlayerSink sink;
    COfflinePlay* player = nullptr;
};

TEST_P(OnlineFaultPlayerTest, AFaultReachesTheApplicationOnlyWhenItEndsTheSession)
{
    const PlayerFault& row = GetParam();
    const std::string file = std::string("rec/") + row.file;
    ServeRecording("segments", served / "www", "rec", JsonQuoted(file) + R"(: [{"status": 500}])");
    player = new COfflinePlay("", 12, 34, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", TRUE, FALSE, 0, false,
                              ShortPeriods());
    ASSERT_EQ(RV_OK, player->Play(service->AlbAddress() + "rec/record.xml", &sink, FALSE, "rec-9", "", 0, FALSE,
                                  "", FALSE, 2));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.inits.empty(); }));
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_2_0));
    ASSERT_TRUE(PumpMainUntil([&] { return sink.stops > 0 && sink.inits.size() >= row.inits.size(); }));
    // A fault is said within a step of the player's thread: nothing more comes.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(row.inits, sink.inits);
    EXPECT_EQ(1, sink.stops);
    // The reader names the file once, at error level.
    const std::vector<std::string> errors = log.Errors();
    EXPECT_EQ(1, std::count_if(errors.begin(), errors.end(),
                               [&](const std::string& line) { return line.find(row.file) != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OnlineFaultPlayerTest,
    ::testing::Values(PlayerFault{"APartThatCannotBeHad", "seg1.flv", {0, RV_ERROR_NETWORK_UNKNOWN_STATUS}},
                      PlayerFault{"APageThatCannotBeHad", "p2.png", {0}}),
    [](const ::testing::TestParamInfo<PlayerFault>& info) { return info.param.name; });

}  // namespace
