// The process-wide holder of the current RTMP player's sink. Pictures that
// the video thread decoded reach the sink through it on the player's
// thread, so that those arriving after the player left go nowhere.
// Main thread only; created on first use.
#pragma once

#include "live/rtmp_player_sink.h"

class CFakeProxy
{
public:
    static CFakeProxy* Instance();

    IRtmpPlayerSink* GetSink() const { return m_pSink; }
    void SetSink(IRtmpPlayerSink* pSink) { m_pSink = pSink; }

private:
    CFakeProxy() = default;

    IRtmpPlayerSink* m_pSink = nullptr;
};
