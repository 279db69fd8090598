/*
 * Turns a speed value into its tempo factor by table lookup: 5 gives 2.5.
 */
#include "playback/player/offline_player.h"

float IOfflinePlayer::SpeedFactor(SpeedValue value)
{
    static const float kFactors[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
    const int index = static_cast<int>(value);
    // Negative values also give 0; the bound must match the table's last index.
    if (index < 0 || index > SPEED_4_0) {
        return 0.0f;
    }
    return kFactors[index];
}
