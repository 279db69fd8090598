// A live player's JS sink: media stays native (audio to the sink's own
// output, each picture drawn at once on the canvas surface), every other
// callback becomes a queued call of the JS sink object's method of that
// name, with copies of its arguments. Made by "Join"/"dtJoin" on the JS
// thread and deleted there after its player; callbacks come on the
// player's threads. Its queued calls need nothing of it, so they still run
// after it is gone.
#pragma once

#include <napi/native_api.h>

#include <mutex>
#include <string>

#include "live/rtmp_player_sink.h"
#include "napi/safe_thread.h"
#include "platform/audio/audio_output.h"

class RtmpPlayerSink : public IRtmpPlayerSink
{
public:
    RtmpPlayerSink(napi_env env, napi_value jsSink);
    ~RtmpPlayerSink() override = default;
    RtmpPlayerSink(const RtmpPlayerSink&) = delete;
    RtmpPlayerSink& operator=(const RtmpPlayerSink&) = delete;

    // The speaker plays the other speakers' voices through this output.
    CxAudioOutput& GetAudioOutput() { return m_audioOutput; }

    void SetCanvasid(const std::string& canvasId) override;
    void OnJoin(RET_CODE code, const std::string& text) override;
    void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level) override;
    int OnGetAudioQueueLen() override;
    int OnGetAudioDataSize() override;
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height, BYTE flag) override;
    void OnVideoBegin() override;
    void OnVideoEnd() override;
    void OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height) override;
    void OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height) override;
    void OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height,
                const std::string& slideXmlFile) override;
    void OnAnnotaion(DWORD timestamp, const char* xml) override;
    void OnAnimation(DWORD frameIndex) override;
    void OnDocSwitch(DOCUMENT_TYPE type, const std::string& docId) override;

    // Session events.
    void OnRoster(LONGLONG userId, const std::string& name, DWORD notifyType, DWORD chatUserId, DWORD role,
                  const std::string& userAppInfo, const std::string& groupId, const std::string& groupName) override;
    void OnRosterTotal(DWORD count) override;
    void OnChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime, DWORD senderRole,
                const std::string& text, const std::string& richText, DWORD senderSessionId, const std::string& id,
                std::string toSubClass, std::string toGroup) override;
    void OnGroupChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime, DWORD senderRole,
                     const std::string& text, const std::string& richText, DWORD senderSessionId,
                     const std::string& id, std::string toSubClass, std::string toGroup) override;
    void OnChats(DWORD count, CChat* chats) override;
    void OnQA(const std::string& qid, const std::string& question, const std::string& questionOwner,
              const std::string& aid, const std::string& answer, const std::string& answerOwner, DWORD questionTime,
              DWORD answerTime, LONGLONG qaOwnerId, BOOL bRemoved) override;
    void OnQAs(DWORD count, CQa* qas) override;
    void OnMute(BOOL bMute) override;
    void OnVote(const std::string& xml) override;
    void OnChatEnable(BOOL bEnable) override;
    void OnQaEnable(BOOL bEnable) override;
    void OnBuffer(BOOL bBuffering) override;
    void OnReconnecting() override;
    void OnLeave(RET_CODE reason) override;
    void OnPublish(BOOL bOn) override;
    void OnPublicMsg(LONGLONG senderId, BroadCastMsg msg) override;
    void OnLiveText(const std::string& lang, const std::string& text) override;
    void OnRollCall(DWORD timeout) override;
    void OnLottery(DWORD cmd, const std::string& info) override;
    void OnFileShare(DWORD action, const std::string& name, const std::string& url) override;
    void OnFileShareDl(BOOL bOk, const std::string& url, const std::string& path) override;
    void OnInvite(DWORD type, BOOL bOn) override;
    void OnModuleFocus(DWORD type) override;
    void OnScreenStatus(BOOL bOn) override;
    void OnOpenUrl(const std::string& url) override;
    void OnHongBaoTipNotify(const std::string& xml) override;
    void OnPraiseMedalNotify(const std::string& xml) override;
    void OnCommonBroadMessage(const std::string& text) override;
    void OnChatcensor(const std::string& type, const std::string& id) override;
    void OnLiveDemand(BOOL bVod) override;
    void OnGetUserInfoById(CUserInfo* infos, DWORD count) override;
    void OnLogNotice(LONGLONG type, const std::string& param) override;
    void OnDoubleTeacherStatusChange(const DoubleTeacherStatus& status) override;
    void OnReportDataTracking(const std::string& url, const std::string& json) override;

private:
    // Traces the callback and queues the JS method of the same name.
    void Queue(const char* method, StCallBackInfo::Builder builder = nullptr);

    std::mutex m_canvasLock;
    std::string m_canvasId = "Video-01";
    CxSafeThread m_safeThread;
    CxAudioOutput m_audioOutput;
    long m_channels = 2;
    long m_sampleRate = 48000;
};
