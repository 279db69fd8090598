// How every live player reports a session back to the application, and the
// small types that cross the live player interface. Players call the media
// operations (OnAudio, OnGetAudioQueueLen, OnGetAudioDataSize, OnVideo*)
// from threads of their own, everything else on the player's creating
// thread; pointers and references are valid only during the call.
#pragma once

#include <string>

#include "base/types.h"
#include "live/live_session_records.h"

// Outcomes of OnJoin and reasons of OnLeave; the numbers are the interface.
enum RET_CODE : int {
    RET_EJECTED = 2,
    RET_NORMAL_END = 4,
    RET_JOINED = 6,
    RET_JOIN_FAILED = 8,
    RET_JOIN_TIMEOUT = 9,
    RET_PLAY_FAILED = 10,
    RET_REFUSED_BUSY = 11,    // load balancer reason 3 or 6
    RET_REFUSED_REASON5 = 12, // load balancer reason 5
    RET_EJECTED_DUP = 14,
    RET_REFUSED_16 = 16,
    RET_REFUSED_17 = 17,
};

// The kind of service; players send it on unread as "servicetype".
typedef DWORD ServiceType;

// Decoder output format: 0-5 picture formats, 255 H.264 handed on undecoded.
typedef int VideoRawType;

// Audio output format: 0-3 16000/32000/44000/48000 Hz mono, 4-7 the same
// rates in stereo, anything else 16000 Hz mono.
typedef int AudioSampleSizeType;

// The document type a session announces, handed on unchanged.
typedef DWORD DOCUMENT_TYPE;

// Which conference of a double-teacher session the client is in.
struct DoubleTeacherStatus
{
    // 1 the main conference, anything else the sub-conference.
    DWORD dwStatus = 0;
};

class IRtmpPlayerSink
{
public:
    virtual ~IRtmpPlayerSink() = default;

    // Called by the binding, never by players.
    virtual void SetCanvasid(const std::string& canvasId) = 0;
    // text: the facade's current data-centre id.
    virtual void OnJoin(RET_CODE code, const std::string& text) = 0;
    // 16-bit PCM in the environment's output format; level 0..90.
    virtual void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level) = 0;
    // PCM blocks waiting in the audio output: players pace decoding by it.
    virtual int OnGetAudioQueueLen() = 0;
    // PCM bytes waiting in the audio output: players' audio clock.
    virtual int OnGetAudioDataSize() { return 0; }
    // flag is always 0.
    virtual void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height,
                         BYTE flag) = 0;
    virtual void OnVideoBegin() = 0;
    virtual void OnVideoEnd() = 0;
    virtual void OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height) = 0;
    virtual void OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height) = 0;
    // slideXmlFile: empty when the page has no slide description.
    virtual void OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height,
                        const std::string& slideXmlFile) = 0;
    virtual void OnAnnotaion(DWORD timestamp, const char* xml) = 0;
    virtual void OnAnimation(DWORD frameIndex) = 0;
    virtual void OnRoster(LONGLONG userId, const std::string& name, DWORD notifyType, DWORD chatUserId,
                          DWORD role, const std::string& userAppInfo, const std::string& groupId,
                          const std::string& groupName) = 0;
    virtual void OnRosterTotal(DWORD count) = 0;
    virtual void OnChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime, DWORD senderRole,
                        const std::string& text, const std::string& richText, DWORD senderSessionId,
                        const std::string& id, std::string toSubClass, std::string toGroup) = 0;
    virtual void OnGroupChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime,
                             DWORD senderRole, const std::string& text, const std::string& richText,
                             DWORD senderSessionId, const std::string& id, std::string toSubClass,
                             std::string toGroup) = 0;
    virtual void OnChats(DWORD count, CChat* chats) = 0;
    virtual void OnQA(const std::string& qid, const std::string& question, const std::string& questionOwner,
                      const std::string& aid, const std::string& answer, const std::string& answerOwner,
                      DWORD questionTime, DWORD answerTime, LONGLONG qaOwnerId, BOOL bRemoved) = 0;
    virtual void OnQAs(DWORD count, CQa* qas) = 0;
    virtual void OnDocSwitch(DOCUMENT_TYPE type, const std::string& docId) = 0;
    virtual void OnMute(BOOL bMute) = 0;
    // The whole vote module as XML.
    virtual void OnVote(const std::string& xml) = 0;
    virtual void OnChatEnable(BOOL bEnable) = 0;
    virtual void OnQaEnable(BOOL bEnable) = 0;
    // 1: starved of media; 0: fed again.
    virtual void OnBuffer(BOOL bBuffering) = 0;
    virtual void OnReconnecting() = 0;
    // The player left on its own: 2, 4 or 14.
    virtual void OnLeave(RET_CODE reason) = 0;
    virtual void OnPublish(BOOL bOn) = 0;
    virtual void OnPublicMsg(LONGLONG senderId, BroadCastMsg msg) = 0;
    virtual void OnLiveText(const std::string& lang, const std::string& text) = 0;
    virtual void OnRollCall(DWORD timeout) = 0;
    virtual void OnLottery(DWORD cmd, const std::string& info) = 0;
    // action 1 added, 2 removed.
    virtual void OnFileShare(DWORD action, const std::string& name, const std::string& url) = 0;
    virtual void OnFileShareDl(BOOL bOk, const std::string& url, const std::string& path) = 0;
    virtual void OnInvite(DWORD type, BOOL bOn) = 0;
    virtual void OnModuleFocus(DWORD /*type*/) {}
    virtual void OnScreenStatus(BOOL /*bOn*/) {}
    virtual void OnOpenUrl(const std::string& /*url*/) {}
    virtual void OnHongBaoTipNotify(const std::string& /*xml*/) {}
    virtual void OnPraiseMedalNotify(const std::string& /*xml*/) {}
    virtual void OnCommonBroadMessage(const std::string& /*text*/) {}
    virtual void OnChatcensor(const std::string& /*type*/, const std::string& /*id*/) {}
    virtual void OnLiveDemand(BOOL /*bVod*/) {}
    virtual void OnGetUserInfoById(CUserInfo* /*infos*/, DWORD /*count*/) {}
    virtual void OnLogNotice(LONGLONG type, const std::string& param) = 0;
    virtual void OnDoubleTeacherStatusChange(const DoubleTeacherStatus& /*status*/) {}
    virtual void OnReportDataTracking(const std::string& url, const std::string& json) = 0;
};
