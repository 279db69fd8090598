// A facade for a live player that a test drives directly: what the player
// reports to its facade goes nowhere.
#pragma once

#include <string>

#include "live/live_player_wrapper.h"

class QuietFacade : public CLivePlayerWrapper
{
public:
    QuietFacade() : CLivePlayerWrapper(1, 2, "u", "http://alb", 0, 0, FALSE, "", "", FALSE, FALSE, 0) {}
    void OnJoin(RET_CODE, const std::string&) override {}
    void OnReconnecting() override {}
    void SetUserStatus(UserStatus&) override {}
};
