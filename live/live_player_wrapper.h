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
#include "live/ping_result.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"

class CLivePlayerWrapper : public IRtmpPlayer, public IHttpRequestSink, public CTimerWrapperSink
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
    // Tests shorten the keep-alive report's period.
    void SetKeepAlivePeriod(const CTimeValueWrapper& period) { m_keepAlivePeriod = period; }

    // IRtmpPlayer
    int Join(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& confId, const std::string& confName,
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
    // The network changed: forget the data centre the load balancer chose
    // and, while a session is joined, reconnect through a new ping.
    void ClearIdcId();
    int GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum) override;
    int ChangeUserName(const std::string& name) override;

    // The players' reports.
    void OnTimer(CTimerWrapper* timer) override;
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body) override;
    // sessionId: the player's session id in decimal, or empty.
    virtual void OnJoin(RET_CODE code, const std::string& sessionId);
    // The player gave its connection up: start over from the ping.
    virtual void OnReconnecting();
    virtual void SetUserStatus(UserStatus& status);
    // The session entered (TRUE) or left on-demand mode.
    virtual void OnLiveDemand(BOOL bIsOpen);
    // The player's session ended on the server's side.
    virtual void OnLeave();
    // A player that asked the load balancer itself names the server it uses.
    void SetConnectAddr(std::string& addr) { m_strConnectSvr = addr; }

private:
    void Ping();
    void ChoosePlayer(const PingResult& answer);
    void ReportDataTracking(const std::string& type);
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
    CTimerWrapper m_keepAliveTimer;
    CTimeValueWrapper m_keepAlivePeriod;
    BOOL m_bUseHttpFirst = FALSE;
    BOOL m_bUseHttpNow = FALSE;
    std::string m_strConfID;
    std::string m_strConfNameEnc;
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
    BOOL m_bJoinedOnce = FALSE;
    ILivePlayerFactory* m_factory;
};
