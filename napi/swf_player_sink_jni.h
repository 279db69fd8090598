// A document player's JS sink: every player callback becomes a queued call
// of a method on the JS object the application gave. Made and deleted on
// the JS thread, after its player is gone; its queued calls outlive it.
#pragma once

#include <napi/native_api.h>

#include "docplayer/swf_player_base.h"
#include "napi/safe_thread.h"

class SwfPlayerSinkJni : public SwfPlayerSink
{
public:
    SwfPlayerSinkJni(napi_env env, napi_value jsSink);
    SwfPlayerSinkJni(const SwfPlayerSinkJni&) = delete;
    SwfPlayerSinkJni& operator=(const SwfPlayerSinkJni&) = delete;

    void OnBeginDraw(SwfPlayerBase* player) override;
    void OnEndDraw(SwfPlayerBase* player) override;
    void OnSetTimer(SwfPlayerBase* player) override;
    void OnKillTimer(SwfPlayerBase* player) override;
    void NeedDraw(SwfPlayerBase* player) override;
    void OnOpenComplete(SwfPlayerBase* player, int id) override;
    void OnOutputLog(bool error, const char* text) override;

private:
    CxSafeThread m_safeThread;
};
