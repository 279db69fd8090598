// The recorded-session player group: create a player, play a recording
// into a JS sink, drive it, destroy it. Only handles that "CreatePlayer"
// made and "DestroyOfflinePlayer" has not destroyed are used; others are
// refused like too few arguments (-1), except where the answer is fixed.
#include <map>
#include <memory>
#include <optional>

#include "napi/js_function_table.h"
#include "napi/js_handle_call.h"
#include "napi/js_trace.h"
#include "napi/js_value_makers.h"
#include "napi/offline_player_sink.h"
#include "napi/recorded_handles.h"
#include "playback/entry/entry_functions.h"

namespace {

// Player handle to the sink it calls, or was given last; JS thread only.
std::map<IOfflinePlayer*, std::unique_ptr<OfflinePlayerSink>> sinks;

IOfflinePlayer* FindPlayer(const StValue& handle)
{
    auto* player = reinterpret_cast<IOfflinePlayer*>(static_cast<intptr_t>(handle.toInt64()));
    return sinks.count(player) != 0 ? player : nullptr;
}

OfflinePlayerSink* SinkOf(IOfflinePlayer* player)
{
    return sinks[player].get();
}

// The sink of a handle this module made, once it has played; else null.
OfflinePlayerSink* SinkOf(const StValue& handle)
{
    IOfflinePlayer* player = FindPlayer(handle);
    return player != nullptr ? SinkOf(player) : nullptr;
}

template <class Op>
napi_value WithPlayer(napi_env env, napi_callback_info info, const char* name, size_t minimum, Op op)
{
    return WithHandle(env, info, name, minimum, &FindPlayer, op);
}

napi_value CreatePlayer(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("CreatePlayer", info, params, 8)) {
        return nvNumber<int>(env, -1);
    }
    IOfflinePlayer* player = CreateOnlinePlayer(params[0].toInt64(), params[1].toInt64(), Text(params[2]),
                                                Text(params[3]), Text(params[4]), Text(params[5]), Text(params[6]),
                                                params[7].toBool());
    if (player != nullptr) {
        sinks[player];
    }
    return nvNumber<IOfflinePlayer*>(env, player);
}

napi_value DestroyOfflinePlayer(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "DestroyOfflinePlayer", 1, [](IOfflinePlayer& player, const JniParams&) {
        // The player stops and forgets its sink here: the sinks can go after
        // it, and nothing it said reaches JS after this returns.
        const int result = ::DestroyOfflinePlayer(&player);
        if (OfflinePlayerSink* sink = SinkOf(&player)) {
            sink->DropQueued();
        }
        sinks.erase(&player);
        return result;
    });
}

napi_value SetVodCanvasid(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("SetVodCanvasid", info, params, 2)) {
        return nvNumber<int>(env, -1);
    }
    if (OfflinePlayerSink* sink = SinkOf(params[0])) {
        sink->SetCanvasid(Text(params[1]));
    }
    return nvNumber<int>(env, 1);
}

napi_value OPxPlay(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxPlay", 11, [env](IOfflinePlayer& player, const JniParams& params) {
        const std::optional<int> cacheLimit = NumberIn<int>(params[9]);
        if (!params[10].isObject() || !cacheLimit) {
            return -1;
        }
        const bool pagesByData = params[2].toBool();
        auto made = std::make_unique<OfflinePlayerSink>(env, params[10].value(), pagesByData);
        const int result = player.Play(Text(params[1]), made.get(), pagesByData, Text(params[3]), Text(params[4]),
                                       params[5].toInt64(), params[6].toBool(), Text(params[7]), params[8].toBool(),
                                       *cacheLimit);
        // One sink a handle: the one the player calls. The sink it no longer
        // calls goes (its output's thread and file with it); when it keeps
        // the one it has (the recording it plays already), the new one goes.
        std::unique_ptr<OfflinePlayerSink>& sink = sinks[&player];
        if (!sink || player.GetSink() != sink.get()) {
            // Nothing of the recording before reaches JS after this returns.
            if (sink) {
                sink->DropQueued();
            }
            sink = std::move(made);
            // Before the first OnInit the output has no renderer: this changes nothing then.
            sink->GetAudioOutput()->StartPlayout();
        }
        return result != 0 ? 1 : 0;
    });
}

napi_value OPxPause(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxPause", 1, [](IOfflinePlayer& player, const JniParams&) {
        const int result = player.Pause();
        // What is queued is the sound after the place paused at: it plays on
        // at the resume.
        if (OfflinePlayerSink* sink = SinkOf(&player)) {
            sink->GetAudioOutput()->PausePlayout();
        }
        return result;
    });
}

napi_value OPxResume(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxResume", 1, [](IOfflinePlayer& player, const JniParams&) {
        if (OfflinePlayerSink* sink = SinkOf(&player)) {
            sink->GetAudioOutput()->StartPlayout();
        }
        return player.Resume();
    });
}

napi_value OPxSpeed(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxSpeed", 2, [](IOfflinePlayer& player, const JniParams& params) {
        return player.SpeedPlay(static_cast<IOfflinePlayer::SpeedValue>(static_cast<int>(params[1].toInt64())));
    });
}

napi_value OPxSeek(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxSeek", 2, [](IOfflinePlayer& player, const JniParams& params) {
        const std::optional<DWORD> position = NumberIn<DWORD>(params[1]);
        if (!position) {
            return -1;
        }
        // The sound a pause kept is of the place left: not heard. While it
        // plays, the output plays on until the place's first sound takes its
        // place, so that a late sound thread is not heard as a silence.
        OfflinePlayerSink* sink = SinkOf(&player);
        if (sink && sink->GetAudioOutput()->Paused()) {
            sink->GetAudioOutput()->ResetPcmData();
            sink->GetAudioOutput()->StartPlayout();
        }
        return player.Seek(*position);
    });
}

napi_value OPxStop(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxStop", 1, [](IOfflinePlayer& player, const JniParams&) {
        // What the output holds is not to be heard after the stop, nor what
        // the player said before it.
        OfflinePlayerSink* sink = SinkOf(&player);
        if (sink) {
            sink->GetAudioOutput()->StopPlayout();
        }
        const int result = player.Stop();
        if (sink) {
            sink->DropQueued();
        }
        return result;
    });
}

napi_value OPxCloseVideo(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OPxCloseVideo", 2, [](IOfflinePlayer& player, const JniParams& params) {
        return player.CloseVideo(params[1].toBool());
    });
}

napi_value MuteAudio(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("MuteAudio", info, params, 2)) {
        return nvNumber<int>(env, -1);
    }
    if (OfflinePlayerSink* sink = SinkOf(params[0])) {
        sink->MuteAudio(params[1].toBool());
    }
    return nvBoolean(env, true);
}

}  // namespace

void ReleaseOfflinePlayers()
{
    for (auto& entry : sinks) {
        ::DestroyOfflinePlayer(entry.first);
        if (entry.second) {
            entry.second->DropQueued();
        }
    }
    sinks.clear();
}

void InitVodPlayer(napi_env, JsFunctionList& list)
{
    AddJsFunction(list, "CreatePlayer", &CreatePlayer);
    AddJsFunction(list, "DestroyOfflinePlayer", &DestroyOfflinePlayer);
    AddJsFunction(list, "SetVodCanvasid", &SetVodCanvasid);
    AddJsFunction(list, "OPxPlay", &OPxPlay);
    AddJsFunction(list, "OPxPause", &OPxPause);
    AddJsFunction(list, "OPxResume", &OPxResume);
    AddJsFunction(list, "OPxSpeed", &OPxSpeed);
    AddJsFunction(list, "OPxSeek", &OPxSeek);
    AddJsFunction(list, "OPxStop", &OPxStop);
    AddJsFunction(list, "OPxCloseVideo", &OPxCloseVideo);
    AddJsFunction(list, "MuteAudio", &MuteAudio);
}
