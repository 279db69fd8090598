// A document player's host that takes every callback and does nothing, for
// harnesses that open pages.
#pragma once

#include "docplayer/swf_player_base.h"

class CFuzzSwfSink : public SwfPlayerSink
{
public:
    void OnBeginDraw(SwfPlayerBase*) override {}
    void OnEndDraw(SwfPlayerBase*) override {}
    void OnSetTimer(SwfPlayerBase*) override {}
    void OnKillTimer(SwfPlayerBase*) override {}
    void NeedDraw(SwfPlayerBase*) override {}
    void OnOpenComplete(SwfPlayerBase*, int) override {}
    void OnOutputLog(bool, const char*) override {}
};
