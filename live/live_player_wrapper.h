// The live player the application holds (CLivePlayerWrapper): it asks the
// load balancer where the session plays, makes one live player of the kind
// the answer allows, forwards the application's operations to it, fails
// over and reconnects when the player gives up, and hands the join results
// and the data-tracking reports to the application's sink.
// Lives on the thread that created it (the library's main thread): the
// application's calls, the ping's completion, the timers and the players'
// reports all arrive there. It owns the player, the request and the timers;
// the sink is borrowed from Join until Leave.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/http_request.h"
#include "live/live_player_factory.h"
#include "live/live_speaker.h"
#include "live/ping_result.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"

class CLivePlayerWrapper : public IRtmpPlayer,
                           public IHttpRequestSink,
                           public CTimerWrapperSink,
                           public IQzRtmpPublishWrapper
{
public:
    CLivePlayerWrapper(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                       const std::string& strAlbAddress, VideoRawType videoRawType,
                       AudioSampleSizeType audioSampleSizeType, BOOL bIsMobile, const std::string& strCacheDir,
                       const std::string& strReportUrl, BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType);
    ~CLivePlayerWrapper() override;
    CLivePlayerWrapper(const CLivePlayerWrapper&) = delete;
    CLivePlayerWrapper& operator=(const CLivePlayerWrapper&) = delete;

    // Where players come from; the default makes the library's own. The
    // factory outlives the facade.
    void SetPlayerFactory(ILivePlayerFactory* factory) { m_factory = factory; }
    // Where speakers come from; the installed one by default. The factory
    // outlives the facade.
    void SetSpeakerFactory(ILiveSpeakerFactory* factory) { m_speakerFactory = factory; }
    // Tests shorten the keep-alive report's period.
    void SetKeepAlivePeriod(const CTimeValueWrapper& period) { m_keepAlivePeriod = period; }
    // The wait before a failed load-balancer ping is repeated.
    void SetPingRetryDelay(const CTimeValueWrapper& delay) { m_pingRetryDelay = delay; }

    // IRtmpPlayer. A join answered 0 has taken its sink: from then on
    // neither the facade nor a live player of its calls a sink given before.
    int Join(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& confId, const std::string& confName,
             const std::string& userAppData, BOOL UseHttp, RateValue rate, BOOL ForceFlv) override;
    int DTJoin(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& mainConfId,
               const std::string& mainConfName, const std::string& subConfId, const std::string& subConfName,
               const DoubleTeacherStatus& status, const std::string& groupId, const std::string& groupName,
               const std::string& userAppData, BOOL UseHttp, RateValue rate, BOOL ForceFlv) override;
    int SwitchRate(RateValue rate) override;
    int Leave(int reason) override;
    int ChatToAll(const std::string& strContent, const std::string& strRichtext, const std::string& id,
                  const std::string& toSubClass, const std::string& toGroup) override;
    int Chat(const std::string& strContent, const std::string& strRichtext, const std::string& id, DWORD toUserId,
             const std::string& toSubClass, const std::string& toGroup) override;
    int Question(const std::string& id, const std::string& strContent) override;
    int SameQuestion(const std::string& id) override;
    int VoteSubmit(const std::string& strVote) override;
    int CloseAudio(BOOL bClose) override;
    int CloseVideo(BOOL bClose) override;
    int HandleInvite(DWORD nType, BOOL bIsAccept) override;
    int HandleRollCall(BOOL bAnswer) override;
    int HandUp(BOOL bUp) override;
    int DlFileShare(const std::string& url, const std::string& path) override;
    int SetIdcId(const std::string& idcId) override;
    int GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum) override;
    int ChangeUserName(const std::string& name) override;

    // The speaker (the local user publishing into the session). Each open
    // replaces the previous speaker; null on refusal. OpenSpeaker's speaker
    // finds its own server and reports to pSink; OpenSpeakerQuick's joins
    // this session and reports through the facade.
    ILiveSpeaker* OpenSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID, LONGLONG llUserID,
                              const std::string& strUserName, const std::string& strAlbAddress,
                              VideoRawType nSendType, DWORD dwAVType, const std::string& strAudioType);
    ILiveSpeaker* OpenSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType, DWORD dwAVType,
                                   const std::string& strAudioType);
    void CloseSpeaker();

    // IQzRtmpPublishWrapper: the speaker's reports.
    void OnPublishInit(int nResult, BOOL bIsAac) override;
    void OnPublishLeave(int nReason) override;
    void OnPublishReconnecting() override;

    // The players' reports.
    // A double-teacher session moved to its main (status 1) or sub
    // conference: the next ping asks for that one.
    virtual void DTSwitchConference(DoubleTeacherStatus status);
    // The network changed: forget the data centre the load balancer chose
    // (ClearIdcId) or keep it (ResetIdcId) and, while a session is joined,
    // reconnect through a new ping.
    virtual void ClearIdcId();
    virtual void ResetIdcId();
    void OnTimer(CTimerWrapper* timer) override;
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body) override;
    // sessionId: the player's session id in decimal, or empty.
    virtual void OnJoin(RET_CODE code, const std::string& sessionId);
    // The player gave its connection up: start over from the ping.
    virtual void OnReconnecting();
    virtual void SetUserStatus(UserStatus& status);
    // The session entered (TRUE) or left on-demand mode.
    virtual void OnLiveDemand(BOOL bIsOpen);
    // An invitation opened or closed audio (bAudio) or video for the
    // speaker.
    virtual void OnChangePublishStatus(BOOL bAudio, BOOL bClose);
    // The HLS and HTTP-FLV players' second join notice.
    virtual void OnJoin2(const std::string& text);
    // The player's session ended on the server's side.
    virtual void OnLeave();
    // A player that asked the load balancer itself names the server it uses.
    void SetConnectAddr(std::string& addr) { m_strConnectSvr = addr; }

private:
    // What Join and DTJoin share once their conference is set.
    void StartJoin(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& userAppData, BOOL UseHttp,
                   RateValue rate, BOOL ForceFlv);
    // Makes the main or the sub pair current, after m_doubleTeacherStatus.
    void MakeConferenceCurrent();
    void Ping();
    // A ping that failed or could not start: repeated after the retry delay,
    // but an address that twice in a row cannot start a request ends the
    // join.
    void PingFailed(int result, bool started);
    void ChoosePlayer(const PingResult& answer);
    void ReportDataTracking(const std::string& type);
    // The speaker's codec from the audio type ("aac", "speex", or empty for
    // the default given); false for any other type.
    bool SpeakerCodec(const std::string& strAudioType, bool emptyIsAac, BOOL& bIsAac) const;
    // A sink is given and the session is not on demand; else logged.
    bool MaySpeak(IQzRtmpPublishSink* pSink) const;
    // What every speaker of this facade is made with.
    LiveSpeakerParams SpeakerParams(VideoRawType nSendType) const;
    ILiveSpeaker* StartSpeaker(const LiveSpeakerParams& params, IQzRtmpPublishSink* pSink, DWORD dwAVType,
                               bool registered);
    void DeleteSpeaker();
    void ScheduleSpeakerRestart(const CTimeValueWrapper& delay);
    void RestartSpeaker();
    // Puts the player in or out of speaker mode, if its kind has one.
    void SetPlayerSpeakerMode(BOOL isSpeaker);
    // The user's wish to close audio or video, given again to a player or
    // speaker (as TRUE only: a FALSE is never re-sent).
    template <class Target>
    void ApplyClosedMedia(Target& target) const
    {
        if (m_bCloseAudio)
            target.CloseAudio(TRUE);
        if (m_bCloseVideo)
            target.CloseVideo(TRUE);
    }
    void DropPlayer();
    void DropPingRequest();
    void NotifyJoin(RET_CODE code);
    IRtmpPlayerSink* Sink();

    std::string m_strAlbAddress;
    std::string m_strReportUrl;
    LONGLONG m_llSiteID;
    LONGLONG m_llUserID;
    std::string m_strSessionID;
    std::string m_strUserName;
    std::string m_strUserAppData;
    VideoRawType m_videoRawType;
    AudioSampleSizeType m_audioSampleSizeType;
    std::string m_strCacheDir;
    BOOL m_bDocBySWF;
    BOOL m_bIsMobile;
    DWORD m_dwDeviceType;
    BOOL m_bDocByData;
    // On-demand mode: the speaker may not speak.
    BOOL m_bIsVod = FALSE;
    CTimerWrapper m_pingTimer;
    CTimerWrapper m_speakerTimer;
    CTimerWrapper m_keepAliveTimer;
    CTimeValueWrapper m_keepAlivePeriod;
    CTimeValueWrapper m_pingRetryDelay;
    // Pings in a row whose request could not start.
    int m_nUnstartedPings = 0;
    BOOL m_bUseHttpFirst = FALSE;
    BOOL m_bUseHttpNow = FALSE;
    std::string m_strConfID;
    std::string m_strConfNameEnc;
    std::string m_strMainConfID;
    std::string m_strMainConfNameEnc;
    std::string m_strSubConfID;
    std::string m_strSubConfNameEnc;
    std::string m_strGroupID;
    std::string m_strGroupName;
    DoubleTeacherStatus m_doubleTeacherStatus;
    ServiceType m_serviceType = 0;
    // Guards m_pSink and every call made through it; recursive, so that a
    // sink may call Leave from inside a report.
    CRecursiveMutexWrapper m_sinkLock;
    IRtmpPlayerSink* m_pSink = nullptr;
    BOOL m_bFailover = FALSE;
    std::string m_strConnectSvr;
    std::string m_strTopSvr;
    CSmartPointer<IHttpRequest> m_pingRequest;
    IRtmpPlayer* m_livePlayer = nullptr;
    LivePlayType m_playType = PLAY_RTMP;
    RateValue m_rateValue = RATE_Normal;
    std::string m_strIdcId;
    UserStatus m_userStatus;
    BOOL m_bCloseVideo = FALSE;
    BOOL m_bCloseAudio = FALSE;
    ILiveSpeaker* m_speaker = nullptr;
    IQzRtmpPublishSink* m_pPublishSink = nullptr;
    ILiveSpeakerFactory* m_speakerFactory;
    // Kinds the speaker publishes: 0 none, 1 audio, 2 video, 3 both.
    DWORD m_dwPublishAVType = 0;
    // Joined with DTJoin: every later player is joined that way too.
    BOOL m_bDoubleTeacher = FALSE;
    BOOL m_bJoinedOnce = FALSE;
    ILivePlayerFactory* m_factory;
};
