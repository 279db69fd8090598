// The RTMP conference player (CRtmpPlayer), the facade's default player: it
// connects to the server the load balancer named, waits for the server's
// join result, plays the stream "1.flv" and keeps the session going (status
// timer, keep-alive, reconnection through the facade).
// Lives on the thread that constructed it: the facade's calls, the session's
// and the requests' callbacks and both timers arrive there. The facade owns
// it and may delete it inside OnJoin(8) and OnReconnecting, so the player
// touches nothing of itself after those calls. One runs at a time: the
// sink holder, the keep-alive state and the status line's deadline are kept
// once for the process.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/xml.h"
#include "http/http_request.h"
#include "live/live_speaker.h"
#include "live/live_user_cache.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"
#include "media/flv2ts_h264.h"
#include "rtmp/kv_rtmp_cli_session.h"

class CDocPage;
class CLivePlayerWrapper;
class CRtmpNotify;
class CThreadWrapper;
class IMsgQueue;
class IUniAudioDecoder;
class IUniVideoDecoder;

class CRtmpPlayer : public IRtmpPlayer,
                    public IKVRtmpCliSessionSink,
                    public IHttpRequestSink,
                    public CTimerWrapperSink,
                    public ISpeakerModePlayer
{
public:
    CRtmpPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                const std::string& strAlbAddress, VideoRawType nVideoRawType, AudioSampleSizeType nAudioType,
                BOOL bIsMobile, const std::string& strCacheDir, BOOL bDocByData, BOOL bDocBySWF,
                DWORD dwDeviceType);
    ~CRtmpPlayer() override;
    CRtmpPlayer(const CRtmpPlayer&) = delete;
    CRtmpPlayer& operator=(const CRtmpPlayer&) = delete;

    // The patience from a connect to the start of play; tests shorten it.
    static constexpr long kJoinTimeoutSeconds = 30;
    static void SetJoinTimeout(const CTimeValueWrapper& timeout);

    void RegisterWrapper(CLivePlayerWrapper* pWrapperSink, const std::string& strConnectSvr,
                         const std::string& strTopSvr, BOOL bFailover, UserStatus& userStatus);

    // IRtmpPlayer
    int Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
             const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
             BOOL bForceFlv) override;
    int DTJoin(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strMainConfID,
               const std::string& strMainConfName, const std::string& strSubConfID,
               const std::string& strSubConfName, const DoubleTeacherStatus& status, const std::string& strGroupID,
               const std::string& strGroupName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
               BOOL bForceFlv) override;
    int SwitchRate(RateValue) override { return RV_OK; }
    int Leave(int reason) override;
    int ChatToAll(const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&) override;
    int Chat(const std::string&, const std::string&, const std::string&, DWORD, const std::string&,
             const std::string&) override;
    int Question(const std::string&, const std::string&) override;
    int SameQuestion(const std::string&) override;
    int VoteSubmit(const std::string&) override;
    int CloseAudio(BOOL) override;
    int CloseVideo(BOOL) override;
    int HandleInvite(DWORD, BOOL) override;
    int HandleRollCall(BOOL) override;
    int HandUp(BOOL) override;
    int DlFileShare(const std::string&, const std::string&) override;
    int SetIdcId(const std::string&) override { return RV_OK; }
    int GetUserInfoById(LONGLONG*, DWORD) override;
    int ChangeUserName(const std::string&) override;

    // IKVRtmpCliSessionSink
    void OnConnect(int nResult) override;
    void OnJoinResult(int nResult) override;
    void OnPlay(int nResult) override;
    void OnPublish(int, const std::string&) override {}
    void OnRecvData(CDataPackage& data, DWORD timestamp) override;
    void OnRecvAVData(CDataPackage& data, BOOL isAudio, DWORD timestamp) override;
    void OnStop(int nReason) override;
    void OnRecvInvoke(CRtmpInvoke&) override {}
    void OnEms(DWORD emsType, const std::string& body, DWORD id, BOOL isGroup) override;
    void OnAnnotation(const std::string& data, DWORD timestamp) override;
    void OnQaResponse(const std::string& questionId, const std::string& question, const std::string& questionOwner,
                      const std::string& answerId, const std::string& answer, const std::string& answerOwner,
                      DWORD questionTime, DWORD answerTime, LONGLONG qaOwnerId, BOOL flag) override;
    void OnQaHistory(const std::string& text) override;
    void OnResource(const std::string& text) override;
    void OnRoster(const std::string& text) override;
    void OnDocSwitch(DWORD first, DWORD second, const std::string& text) override;
    void OnShowVideo(BOOL bIsBegin) override;
    void OnVote(const std::string& text) override;
    void OnBroadcastStatus(DWORD dwStatus) override;
    void OnOpenUrl(const std::string& url) override;
    void OnMetaData(CRtmpNotify* notify, DWORD dwTimeStamp) override;

    // CTimerWrapperSink
    void OnTimer(CTimerWrapper* pTimer) override;

    // Speaker mode: the local user speaks, so the session's audio is not
    // played. dwPublishAVType 1 audio, 2 video, 3 both.
    int StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType) override;
    int StartSpeakerAudio(BOOL isSpeaker);
    // type: 1 AAC, 0 Speex; 10001 until the player plays.
    int GetAudioType(BYTE& type) override;

    // Documents: a page announced, an animation step of the page on display.
    virtual void OnImageData(DWORD dwWidth, DWORD dwHeight, DWORD dwDocId, DWORD dwPageId, DWORD dwTimeStamp,
                             const std::string& strXml);
    void HandleEmsPage(DWORD dwDocId, DWORD dwPageId);
    virtual void OnAnimation(const std::string& step, DWORD dwTimeStamp);
    virtual void OnAnimation(DWORD step, DWORD dwTimeStamp);

    // The media and document types, each in its own header.
    class CBufferData;
    class CVideoMsg;
    class CVideoDecodeMsg;
    class CAnnoInfo;
    class CShowedPage;
    // IHttpRequestSink: the own load-balancer query and the shared-file
    // download.
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body) override;

    // The session muted (or unmuted) the local user's chat; dwInvokeId is
    // the server's command to answer.
    virtual void OnMuted(BOOL bMute, DWORD dwInvokeId);
    // Sends m_userStatus; 10001 without a session.
    int SendUserStatus();
    int Chat(const std::string& strContent, const std::string& strRichText, const std::string& id, DWORD dwReceiver,
             BOOL bGroup, const std::string& toSubClass, const std::string& toGroup);

private:
    // Player status, m_playstatus.
    enum PlayStatus : int {
        kCreated = 0,
        kJoinRequested = 1,
        kPinging = 2,
        kConnecting = 3,
        kJoined = 4,
        kPlaying = 5,
        kLeaving = 6,
        kJoinFailed = 7,
        kReconnect = 8,
        kSwitchConference = 9,
    };

    int StartJoin();
    void Ping();
    void Connect2RtmpSvr(const std::string& strConnectSvr, const std::string& strTopSvr);
    static BOOL IsDNSServer(const std::string& strSvr);
    void ResetVar();
    // Forgets what ResetVar keeps of a session left: its conferences, its
    // users, the pictures still to show and what the user was in it (a
    // speaker). The next join starts from its own session alone.
    void ForgetSession();
    // Reported to the facade at the next status tick.
    void FailJoin(RET_CODE code);
    void Reconnect();
    void KeepAlive();
    void PrintStatus();
    void StopSession();
    void OnJoinTimeout();
    // onAVIndex: a screen element without a stop value means sharing.
    void OnScreenIndex(const std::string& xml);
    void OnLiveTextXml(const std::string& xml);
    // onXmlNotify: a document action's animation step.
    void OnDocumentXml(const std::string& xml, DWORD dwTimeStamp);
    void OnAlbAnswer(int result, CDataPackage& body);
    void OnShareFileEnd(int result, CDataPackage& body);
    void SwitchConference();
    void DropRequests();
    // Ems messages: one handler per kind; false stops the walk over the
    // message's elements.
    bool HandleEmsElement(const MorvexLibrary::TiXmlElement* ems, const std::string& type, DWORD dwSender,
                          DWORD dwInvokeId, BOOL bIsGroup);
    void HandleEmsEject(RET_CODE code);
    void HandleEmsChat(const MorvexLibrary::TiXmlElement* ems, DWORD dwSender, BOOL bIsGroup);
    bool HandleEmsInvite(const MorvexLibrary::TiXmlElement* ems, const std::string& type);
    void HandleEmsRollCall(const MorvexLibrary::TiXmlElement* ems, const std::string& type, DWORD dwSender);
    void HandleEmsFileArrived(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsRostrum(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsHongBao(const MorvexLibrary::TiXmlElement* ems, const std::string& type);
    bool HandleEmsBroadMessage(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsUserAppInfo(const MorvexLibrary::TiXmlElement* ems);
    void SwitchToConference(bool bMain);
    // The server's command expects an answer.
    void SendResultAck();
    // "qaSubmit" (with the content) or "qaAskSame" (without).
    int SendQa(const char* action, const std::string& id, const std::string* content);
    // The sendEms / sendEmsGroup command with an ems text.
    int SendEms(const char* command, DWORD dwReceiver, const std::string& text, BYTE amf0);

    // Media play-out (rtmp_player_media.cpp).
    // The message's offset on the buffered timeline.
    DWORD AdvanceStreamClock(BOOL bAudio, DWORD dwTimeStamp);
    void UpdateRecvDiff(DWORD now);
    void CatchUp(DWORD now);
    int PlayAV(CDataPackage& package, BOOL bAudio, DWORD dwTimeStamp, BOOL bPlay);
    void PlayAudio(CDataPackage& package, DWORD dwTimeStamp, BOOL bPlay);
    void PlayVideo(CDataPackage& package, DWORD dwTimeStamp);
    void PushAudioVideo();
    void DeliverPictures(DWORD now);
    // Hands the oldest waiting picture to the sink and drops it.
    void DeliverPicture(IRtmpPlayerSink* sink);
    // Plays the front entry and removes it; its play time.
    DWORD PlayFront(BOOL bPlay);
    bool IsCloseAudioVideo() const { return m_bNoAudio && m_bNoVideo; }
    bool IsVideoEmpty() const;
    void SetBuffering(BOOL bBuffering);
    void DestroyAudioDecoder();
    // The caller holds m_decodeMutex.
    void DestroyVideoDecoder();
    void ClearVideoFrames();
    // Documents (rtmp_player_documents.cpp).
    void PushMedia();
    void AdjustDocTimestamp(DWORD& dwTimeStamp) const;
    void ReleasePage(DWORD now);
    void ReleaseAnnotations(DWORD now);
    void ForgetPage(CDocPage* page);
    void ClearDocuments();

    static constexpr char kStreamName[] = "1.flv";
    // A tick or stream clock not set (m_dwVideoRestartTick: no restart of
    // the video awaited).
    static constexpr DWORD kUnset = 0xFFFFFFFF;
    // Receive delay the buffering accepts, and while a screen is shared.
    static constexpr DWORD kMaxDelayMs = 3000;
    static constexpr DWORD kScreenMaxDelayMs = 6000;

    CLivePlayerWrapper* m_pWrapperSink = nullptr;
    IRtmpPlayerSink* m_pSink = nullptr;
    std::string m_strConfID;
    LONGLONG m_llSiteID;
    ServiceType m_nServiceType = 0;
    std::string m_strConfName;
    LONGLONG m_llUserID;
    std::string m_strUserName;
    std::string m_strUserNameUrl;
    std::string m_strUserNameXml;
    std::string m_strUserAppData;
    // The load balancer's query, for the player's own ping.
    std::string m_strPingUrl;
    // The video thread reads it too.
    std::atomic<int> m_playstatus{kCreated};
    std::string m_strMainConfID;
    std::string m_strSubConfID;
    std::string m_strMainConfName;
    std::string m_strSubConfName;
    int m_nDoubleTeacherStatus = 0;
    std::string m_strGroupID;
    std::string m_strGroupName;
    CSmartPointer<IHttpRequest> m_httprequest_alb;
    CSmartPointer<IHttpRequest> m_httprequest_share;
    std::string m_strShareFilePath;
    std::string m_strShareFileUrl;
    BOOL m_bShareDownloading = FALSE;
    CSmartPointer<IKVRtmpCliSession> m_rtmp_client;
    CTimerWrapper m_statusTimer;
    CTimerWrapper m_joinTimer;
    // From a connect to the start of play: a server that never answers ends
    // the join.
    CTimerWrapper m_joinTimeoutTimer;
    BOOL m_bFailover = FALSE;
    std::string m_strConnectSvr;
    std::string m_strTopSvr;
    int m_nConnectCount = 0;
    RET_CODE m_nJoinResult = RET_JOINED;
    BOOL m_bIsDNSServer = FALSE;
    DWORD m_dwDeviceType;
    UserStatus m_userStatus;
    CThreadWrapper* m_video_thread = nullptr;
    // The only lock of the player: it guards m_video between the video
    // thread and this one, and nothing is locked while it is held.
    CMutexWrapper m_decodeMutex;

    // Media (rtmp_player_media.cpp, rtmp_player_video.cpp).
    int m_videoRawType = -1;
    BOOL m_bRawH264 = FALSE;
    int m_nSampleRate = 16000;
    int m_nChannels = 1;
    BOOL m_bDocByData;
    BOOL m_bDocBySWF;
    IMsgQueue* m_pMsgQueue = nullptr;
    // Pictures still queued for this thread after the player is gone hold
    // only a weak reference to it.
    std::shared_ptr<CRtmpPlayer*> m_self;
    IUniAudioDecoder* m_audio = nullptr;
    IUniVideoDecoder* m_video = nullptr;
    BOOL m_bNeedAudioDecoder = TRUE;
    BYTE m_nAudioHeadLen = 1;
    std::atomic<bool> m_bWaitKeyFrame{false};
    CFlv2TsH264 m_flv2ts;
    std::list<CBufferData> m_buffers;
    int m_nAudioNum = 0;
    int m_nAudioBufferNum = 10;
    DWORD m_dwNextAudioTick = 0;
    DWORD m_dwFirstAudioDeadline = 0;
    DWORD m_dwBaseTick = 0;
    BOOL m_bGetAudio = TRUE;
    DWORD m_dwAudioTimeStamp = 0;
    DWORD m_dwVideoTimeStamp = 0;
    DWORD m_dwLastRecvTick = 0;
    DWORD m_dwRecvDiff = 0;
    DWORD m_dwRecvDiffDecayTick = 0;
    DWORD m_dwRecvDiffStepTick = 0;
    BOOL m_bNoVideo = FALSE;
    BOOL m_bNoAudio = FALSE;
    BOOL m_bIsSpeaker = FALSE;
    // The application's CloseAudio, kept while speaker mode overrides it.
    BOOL m_LastAudio = FALSE;
    BOOL m_bIsPublishAudio = FALSE;
    BOOL m_bIsPublishVideo = FALSE;
    int m_nCallAudio = 0;
    int m_nCallVideo = 0;
    DWORD m_dwLastPlayTs = 0;
    DWORD m_dwLastPlayTick = 0;
    DWORD m_dwLastVideoTick = 0;
    DWORD m_dwLastVideoTs = 0;
    int m_nLastAudioLen = 0;
    std::list<CVideoDecodeMsg*> m_videoFrames;

    // Documents (rtmp_player_documents.cpp).
    std::list<CShowedPage> m_showedPages;
    std::list<CShowedPage>::iterator m_pageCursor;
    std::map<std::string, CDocPage*> m_docPages;
    bool m_bDocSwitch = false;
    DWORD m_dwPubChatId = 0;
    // Set by the play-out while it starves for media.
    BOOL m_bBuffering = FALSE;
    // Largest receive delay the buffering accepts, in ms.
    DWORD m_dwMaxDelay = 0;
    // The session's audio: AAC, or Speex.
    BOOL m_bAac = FALSE;
    // The session's video is shown / was announced as ended.
    BOOL m_bInVideo = FALSE;
    BOOL m_bVideoEndFlag = FALSE;
    // When the wait for video after its end began.
    DWORD m_dwVideoRestartTick = kUnset;
    int m_nRecvAudio = 0;
    int m_nRecvVideo = 0;
    std::string m_strDocCacheDir;
    // Chat, users and the local user's answers.
    BOOL m_bChatMuted = FALSE;
    BOOL m_bIsRostrum = FALSE;
    CLiveUserCache m_userInfos;
    std::string m_strRollCallType;
    DWORD m_dwRollCallSender = 0;

    // Tells a decode that runs while a player is being destroyed to stop.
    static std::atomic<bool> m_bDelete;
};
