// The speaker functions: make the local user a speaker of the session a
// live player joined, switch its capture, destroy it. A speaker is tied to
// the player whose sink plays the voices it receives and to the facade it
// was made on; destroying either player ends the speaker first.
#include <map>
#include <string>

#include "napi/js_trace.h"
#include "napi/js_value_makers.h"
#include "napi/live_players.h"
#include "platform/speaker/live_speaker.h"
#include "playback/entry/entry_functions.h"

namespace {

struct SpeakerEntry
{
    IRtmpPlayer* facade = nullptr;
    IRtmpPlayer* audioPlayer = nullptr;
    PublisherSink* sink = nullptr;
};

// Speaker handle to its ties; JS thread only.
std::map<IQzRtmpPublish*, SpeakerEntry> g_speakers;

IQzRtmpPublish* FindSpeaker(const StValue& handle)
{
    auto* publisher = reinterpret_cast<IQzRtmpPublish*>(static_cast<intptr_t>(handle.toInt64()));
    return g_speakers.count(publisher) != 0 ? publisher : nullptr;
}

// Draws the camera preview on the JS thread.
void DrawPreview(napi_env env, napi_value, void*, void* data)
{
    if (env != nullptr) {
        StLiveSpeaker::SafeDrawYuvI420(static_cast<StFrameCache*>(data));
    }
}

PreviewChannel PreviewOnJsThread(napi_env env)
{
    static CxSafeThread* preview = [env] {
        auto* thread = new CxSafeThread;  // lives as long as the process' previews
        thread->InitNativeFunction(env, nullptr, &DrawPreview);
        return thread;
    }();
    return [](StFrameCache* cache) { return preview->RunNativeFunction(cache); };
}

// Capture stops before the publisher is closed.
void EndSpeaker(IQzRtmpPublish* publisher)
{
    const SpeakerEntry entry = g_speakers[publisher];
    DestroyLiveSpeaker(entry.sink);
    ::DestroySpeaker(publisher);
    g_speakers.erase(publisher);
}

// The speaker's sink and the player whose audio it plays into, or null
// when the handle is not a joined live player, no facade can make it or
// the JS sink is not an object (its reports would reach nobody).
PublisherSink* NewPublisherSink(napi_env env, const StValue& playerHandle, const StValue& jsSink,
                                IRtmpPlayer*& player)
{
    player = FindLivePlayer(playerHandle);
    IRtmpPlayer* facade = CurrentLivePlayer();
    if (!jsSink.isObject() || player == nullptr || facade == nullptr || !LivePlayerOf(player).sink) {
        return nullptr;
    }
    auto sink = std::make_unique<PublisherSink>(env, jsSink.value(), &LivePlayerOf(player).sink->GetAudioOutput());
    PublisherSink* made = sink.get();
    LivePlayerOf(facade).publisherSinks.push_back(std::move(sink));
    return made;
}

napi_value CreateSpeaker(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("CreateSpeaker", info, params, 7)) {
        return nvNumber<int>(env, -1);
    }
    IRtmpPlayer* player = nullptr;
    PublisherSink* sink = NewPublisherSink(env, params[0], params[7], player);
    if (sink == nullptr) {
        return nvNumber<int>(env, 0);
    }
    IQzRtmpPublish* publisher =
        ::CreateSpeaker(sink, LivePlayerOf(player).siteId, params[1].toInt64(), Text(params[2]), Text(params[3]),
                        static_cast<VideoRawType>(params[4].toInt64()), static_cast<DWORD>(params[5].toInt64()),
                        Text(params[6]));
    if (publisher != nullptr) {
        g_speakers[publisher] = SpeakerEntry{CurrentLivePlayer(), player, sink};
    }
    return nvNumber<IQzRtmpPublish*>(env, publisher);
}

napi_value CreateSpeakerQuick(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("CreateSpeakerQuick", info, params, 4)) {
        return nvNumber<int>(env, -1);
    }
    IRtmpPlayer* player = nullptr;
    PublisherSink* sink = NewPublisherSink(env, params[0], params[4], player);
    if (sink == nullptr) {
        return nvNumber<int>(env, 0);
    }
    IQzRtmpPublish* publisher = ::CreateSpeakerQuick(sink, static_cast<VideoRawType>(params[1].toInt64()),
                                                     static_cast<DWORD>(params[2].toInt64()), Text(params[3]));
    if (publisher == nullptr) {
        return nvNumber<int>(env, 0);
    }
    RegisterLiveSpeaker(sink, publisher, new StLiveSpeaker(publisher, sink, PreviewOnJsThread(env)));
    g_speakers[publisher] = SpeakerEntry{CurrentLivePlayer(), player, sink};
    return nvNumber<IQzRtmpPublish*>(env, publisher);
}

// Runs `action` on the live speaker of argument 0, when it has one.
template <class Action>
bool OnLiveSpeaker(napi_callback_info info, const char* name, JniParams& params, Action action)
{
    if (!BeginJsCall(name, info, params, 2)) {
        return false;
    }
    if (IQzRtmpPublish* publisher = FindSpeaker(params[0])) {
        RunOnLiveSpeaker(publisher, [&](StLiveSpeaker& speaker) { action(speaker); });
    }
    return true;
}

napi_value SetLiveCanvasid(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    const bool enough = OnLiveSpeaker(info, "SetLiveCanvasid", params,
                                      [&](StLiveSpeaker& speaker) { speaker.SetCanvasid(Text(params[1])); });
    return nvNumber<int>(env, enough ? 1 : -1);
}

napi_value SetSpeakerMicphone(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    const bool enough = OnLiveSpeaker(info, "SetSpeakerMicphone", params,
                                      [&](StLiveSpeaker& speaker) { speaker.SetSpeakerMicphone(params[1].toBool()); });
    return enough ? nvBoolean(env, true) : nvNumber<int>(env, -1);
}

napi_value SetSpeakerCamera(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    const bool enough = OnLiveSpeaker(info, "SetSpeakerCamera", params,
                                      [&](StLiveSpeaker& speaker) { speaker.SetSpeakerCamera(params[1].toBool()); });
    return enough ? nvBoolean(env, true) : nvNumber<int>(env, -1);
}

napi_value GetAudioLevel(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    IQzRtmpPublish* publisher = BeginJsCall("GetAudioLevel", info, params, 2) ? FindSpeaker(params[0]) : nullptr;
    if (publisher == nullptr) {
        return nvNumber<int>(env, -1);
    }
    return nvNumber<unsigned short>(env, publisher->GetCurrentAudioLevel());
}

napi_value DestroySpeaker(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("DestroySpeaker", info, params, 1)) {
        return nvNumber<int>(env, -1);
    }
    if (IQzRtmpPublish* publisher = FindSpeaker(params[0])) {
        EndSpeaker(publisher);
    }
    return nvBoolean(env, true);
}

}  // namespace

void ReleaseSpeakerOf(IRtmpPlayer* player)
{
    for (auto it = g_speakers.begin(); it != g_speakers.end();) {
        IQzRtmpPublish* publisher = it->first;
        const bool tied = it->second.facade == player || it->second.audioPlayer == player;
        ++it;
        if (tied) {
            EndSpeaker(publisher);
        }
    }
}

void AddSpeakerCanvasFunction(JsFunctionList& list)
{
    AddJsFunction(list, "SetLiveCanvasid", &SetLiveCanvasid);
}

void AddSpeakerFunctions(JsFunctionList& list)
{
    AddJsFunction(list, "CreateSpeaker", &CreateSpeaker);
    AddJsFunction(list, "CreateSpeakerQuick", &CreateSpeakerQuick);
    AddJsFunction(list, "DestroySpeaker", &DestroySpeaker);
    AddJsFunction(list, "SetSpeakerMicphone", &SetSpeakerMicphone);
    AddJsFunction(list, "SetSpeakerCamera", &SetSpeakerCamera);
    AddJsFunction(list, "GetAudioLevel", &GetAudioLevel);
}
