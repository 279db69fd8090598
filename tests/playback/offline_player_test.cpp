// The recorded-session player's interface: its speed values.
#include "playback/player/offline_player.h"

#include <gtest/gtest.h>

namespace {

TEST(OfflinePlayerTest, SpeedValuesGiveTheirFactors)
{
    const struct {
        int value;
        float factor;
    } kSpeeds[] = {
        {IOfflinePlayer::SPEED_1_0, 1.0f},  {IOfflinePlayer::SPEED_1_25, 1.25f}, {IOfflinePlayer::SPEED_1_5, 1.5f},
        {IOfflinePlayer::SPEED_1_75, 1.75f}, {IOfflinePlayer::SPEED_2_0, 2.0f},  {IOfflinePlayer::SPEED_2_5, 2.5f},
        {IOfflinePlayer::SPEED_3_0, 3.0f},  {IOfflinePlayer::SPEED_3_5, 3.5f},   {IOfflinePlayer::SPEED_4_0, 4.0f},
        // Outside the enumeration: no factor, and SpeedPlay refuses it.
        {-1, 0.0f},
        {9, 0.0f},
    };
    for (const auto& speed : kSpeeds) {
        EXPECT_EQ(speed.factor, IOfflinePlayer::SpeedFactor(static_cast<IOfflinePlayer::SpeedValue>(speed.value)))
            << speed.value;
    }
}

}  // namespace
