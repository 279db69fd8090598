// One of the library's four live players, made as the facade makes it and
// joined to a session whose servers go nowhere, so that a harness can hand
// it what a session sends. The player's requests wait in fuzz_http.h; its
// sink records every call with its arguments. Leaves, deletes the player
// and runs what that let go when it goes.
#pragma once

#include <cstddef>

#include "live/live_player_factory.h"
#include "live/live_player_wrapper.h"
#include "tests/support/recording_player_sink.h"

class CFuzzLivePlayer
{
public:
    explicit CFuzzLivePlayer(LivePlayType type);
    ~CFuzzLivePlayer();
    CFuzzLivePlayer(const CFuzzLivePlayer&) = delete;
    CFuzzLivePlayer& operator=(const CFuzzLivePlayer&) = delete;

    // The player as its kind's class (CRtmpPlayer, CHttpPlayer, CHlsLivePlayer,
    // CRtmpCdnPlayer).
    template <class Player>
    Player* As() const
    {
        return static_cast<Player*>(m_player);
    }
    // How many calls the player made to its sink: what it told the
    // application of what it read.
    size_t Told() const { return m_sink.Calls().size(); }

private:
    RecordingPlayerSink m_sink;
    CLivePlayerWrapper m_wrapper;
    IRtmpPlayer* m_player = nullptr;
};
