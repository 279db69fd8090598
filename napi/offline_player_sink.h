// A recorded-session player's JS sink: media stays native (PCM into the
// sink's own output, each picture drawn at once on the canvas surface),
// every other callback becomes a queued call of the JS sink object's method,
// with copies of its values. Made by "OPxPlay" on the JS thread and deleted
// there once its player can no longer call it; callbacks come on the
// player's threads. Its queued calls need nothing of it, so they still run
// after it is gone, unless dropped (DropQueued).
#pragma once

#include <napi/native_api.h>

#include <mutex>
#include <string>

#include "napi/js_call_args.h"
#include "napi/safe_thread.h"
#include "platform/audio/audio_output.h"
#include "playback/player/offline_player.h"

class OfflinePlayerSink : public IOfflinePlayerSink
{
public:
    // pagesByData: the player hands pages over by their content, not by
    // the paths of their files.
    OfflinePlayerSink(napi_env env, napi_value jsSink, bool pagesByData);
    ~OfflinePlayerSink() override = default;
    OfflinePlayerSink(const OfflinePlayerSink&) = delete;
    OfflinePlayerSink& operator=(const OfflinePlayerSink&) = delete;

    void SetCanvasid(const std::string& canvasId) override;
    void OnInit(int result, BYTE hasVideo, DWORD totalTime, const CDocumentPageInfo* pages, int count,
                BYTE docBySwf) override;
    void OnVideoBegin() override;
    void OnVideoEnd() override;
    void OnFirstFrameNfy() override;
    void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD value) override;
    void OnAudioInPlace(DWORD timestamp, const BYTE* pcm, DWORD length, WORD value) override;
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height) override;
    void OnVideoParam(DWORD timestamp, DWORD height, DWORD width, BYTE flag) override;
    void OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height) override;
    void OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height,
                const std::string& contentPath) override;
    void OnAnimation(DWORD step) override;
    void OnAnnotaion(DWORD timestamp, const char* text) override;
    void OnChat(const char* text) override;
    void OnBroadCast(const char* text) override;
    void OnLayoutSet(DWORD timestamp, DWORD layout) override;
    void OnSeek(DWORD timestamp) override;
    void OnBuffer(BYTE buffering) override;
    void OnStop() override;
    void OnDocIndex(const CDocumentPageInfo* pages, int count) override;
    int OnGetAudioQueueLen() override;
    DWORD OnGetAudioDataSize() override;
    void MuteAudio(bool mute) override;
    void OnRecordInfo(CRecordInfo info) override;
    void OnReportDataTracking(const std::string& url, const std::string& body) override;
    CxAudioOutput* GetAudioOutput() override { return &m_audioOutput; }
    void OnAudioReset() override;
    // Its player has stopped or is let go: what it queued before never
    // reaches JS. JS thread only.
    void DropQueued();

private:
    // Traces the callback and queues the JS method.
    void Queue(const char* callback, const char* method, StCallBackInfo::Builder builder = nullptr);
    // Tells JS the time of the sound heard now.
    void SayHeard(DWORD timestamp, WORD value);
    std::string CanvasId();
    JsPage PageOf(const BYTE* data, DWORD length) const;

    const bool m_pagesByData;

    // Guards the canvas id and the size of the last picture.
    std::mutex m_lock;
    std::string m_canvasId = "Video-01";
    DWORD m_width = 0;
    DWORD m_height = 0;
    CxSafeThread m_safeThread;
    CxAudioOutput m_audioOutput;
    long m_sampleRate = 48000;
    long m_channels = 2;
};
