// An IRtmpPlayerSink for the live-player tests: it copies every argument of
// every callback into a call record (numbers in decimal, texts and byte
// buffers as they are, each array element as one "|"-joined argument),
// lets a test wait for calls, and plays audio into a simulated device.
// Callbacks may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "live/rtmp_player_sink.h"
#include "tests/support/simulated_audio_device.h"

class RecordingPlayerSink : public IRtmpPlayerSink
{
public:
    struct Call
    {
        std::string name;
        std::vector<std::string> args;
    };

    std::vector<Call> Calls() const;
    // The calls of one operation, in order.
    std::vector<Call> Calls(const std::string& name) const;
    // Counted in place: a test polls it while media is recorded.
    size_t Count(const std::string& name) const;
    // Waits until `name` was called at least `count` times.
    bool WaitFor(const std::string& name, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The audio output that OnAudio feeds and the two audio queries read
    // (0 without one); the device outlives the sink's use of it.
    void SetAudioDevice(SimulatedAudioDevice* device);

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
    void OnDocSwitch(DOCUMENT_TYPE type, const std::string& docId) override;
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
    SimulatedAudioDevice* AudioDevice() const;
    void Record(const char* name, std::vector<std::string> args);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
    SimulatedAudioDevice* m_audioDevice = nullptr;
};
