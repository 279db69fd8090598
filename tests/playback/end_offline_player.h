// An offline player deletes itself from its timer: a test ends one as the
// application does and lets the timer run, or LeakSanitizer reports it.
#pragma once

#include <chrono>

#include "tests/support/pump_main.h"

template <typename Player>
void EndOfflinePlayer(Player*& player)
{
    if (player == nullptr)
        return;
    player->DestorySelfDelay();
    player = nullptr;
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
}
