// The live players this module made, shared by the live player and speaker
// functions. JS thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "live/rtmp_player.h"
#include "napi/js_function_table.h"
#include "napi/publisher_sink.h"
#include "napi/rtmp_player_sink.h"
#include "napi/st_value.h"

struct LivePlayerEntry
{
    // The site id the application gave: speakers made for it send it.
    LONGLONG siteId = 0;
    std::unique_ptr<RtmpPlayerSink> sink;
    // Sinks a later join replaced that the facade may still call (that join
    // was refused) or whose output a speaker's sink plays voices into.
    std::vector<std::unique_ptr<RtmpPlayerSink>> replaced;
    // Sinks of the speakers made on this player's facade, held as long.
    std::vector<std::unique_ptr<PublisherSink>> publisherSinks;
};

// The player of a handle this module made and has not destroyed; else null.
IRtmpPlayer* FindLivePlayer(const StValue& handle);
LivePlayerEntry& LivePlayerOf(IRtmpPlayer* player);
// The facade new speakers are made on: the last one created and not destroyed.
IRtmpPlayer* CurrentLivePlayer();

// Every live player the module made, each as "DestroyRtmpPlayer" ends it:
// the library is cleared, which would take them from under their speakers'
// capture and leave their handles dangling.
void ReleaseLivePlayers();
// Ends the speaker that depends on the player, before the player goes.
void ReleaseSpeakerOf(IRtmpPlayer* player);
// Appends the speaker functions: "SetLiveCanvasid" sits among the player's.
void AddSpeakerCanvasFunction(JsFunctionList& list);
void AddSpeakerFunctions(JsFunctionList& list);
