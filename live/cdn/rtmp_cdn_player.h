// The live player of a session whose load balancer names an "rtmp://" CDN
// (CRtmpCDNPlayer): media by RTMP play of the CDN's stream, or by HTTP-FLV
// of the same stream when RTMP cannot connect, kept in a play-out buffer on
// a local clock and played out up to four times faster until it has caught
// up; decoded on two task threads; the session's events on a command
// channel of its own (WebSocket, or HTTP polling).
// Lives on the thread that constructed it (the facade's): the facade's
// calls, every network callback and every timer arrive there; the decoder
// threads only decode and post their results back. The facade owns it and
// deletes it right after OnReconnecting (failover), so the player touches
// nothing of itself after that call.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <SoundTouch.h>

#include "base/data_package_ptr.h"
#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/xml.h"
#include "http/http_request.h"
#include "live/cdn/http_flv_stream_parser.h"
#include "live/live_speaker.h"
#include "live/live_user_cache.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"
#include "media/flv2ts_h264.h"
#include "net/transport/transport.h"
#include "rtmp/kv_rtmp_cli_session_sink_base.h"

class CLivePlayerWrapper;
class CThreadWrapper;
class IMsgQueue;
class IUniAudioDecoder;
class IUniVideoDecoder;

class CRtmpCDNPlayer : public IRtmpPlayer,
                       public ITransportSink,
                       public CKVRtmpCliSessionSinkBase,
                       public IHttpRequestSink,
                       public CTimerWrapperSink,
                       public ISpeakerModePlayer,
                       private CHttpFlvStreamParser::ISink
{
public:
    // Media connection states, m_playstatus_rtmp.
    enum RtmpStatus : DWORD {
        kRtmpCreated = 0,
        kRtmpJoining = 1,
        kRtmpConnecting = 2,
        kRtmpPlayRequested = 3,
        kRtmpPlaying = 4,
        kRtmpLeft = 5,
        kRtmpReconnectPending = 7,
    };
    // Command channel states, m_playstatus_ws.
    enum WsStatus : DWORD {
        kWsCreated = 0,
        kWsJoining = 1,
        kWsOpening = 2,
        kWsAnswered = 3,
        kWsJoined = 4,
        kWsEnded = 5,
        kWsReopenPending = 7,
    };

    // One buffered media message: its play-out time and its payload as
    // received (a duplicate sharing the received blocks).
    class CBufferData
    {
    public:
        CBufferData(DWORD dwTime, const CDataPackage& data, BOOL bAudio);
        CBufferData(const CBufferData& other);
        CBufferData(CBufferData&& other) noexcept = default;
        CBufferData& operator=(const CBufferData& other);
        CBufferData& operator=(CBufferData&& other) noexcept = default;
        ~CBufferData() = default;

        DWORD m_dwTime;
        CDataPackagePtr m_pPackage;
        BYTE m_bAudio;
    };

    // A measurement of the play-out buffer; 0xFFFFFFFF for a kind without units.
    struct CBufferInfo
    {
        DWORD m_dwCount = 0;
        DWORD m_dwAudioCount = 0;
        DWORD m_dwVideoCount = 0;
        DWORD m_dwFirstTime = 0;
        DWORD m_dwLastTime = 0;
        DWORD m_dwAudioFirstTime = 0xFFFFFFFF;
        DWORD m_dwAudioLastTime = 0xFFFFFFFF;
        DWORD m_dwVideoFirstTime = 0xFFFFFFFF;
        DWORD m_dwVideoLastTime = 0xFFFFFFFF;
    };

    CRtmpCDNPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                   const std::string& strAlbAddress, VideoRawType nVideoRawType,
                   AudioSampleSizeType nAudioSampleSize, BOOL bIsMobile, const std::string& strCacheDir,
                   BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType, const std::string& strRtmpUrl);
    ~CRtmpCDNPlayer() override;
    CRtmpCDNPlayer(const CRtmpCDNPlayer&) = delete;
    CRtmpCDNPlayer& operator=(const CRtmpCDNPlayer&) = delete;

    void RegisterWrapper(CLivePlayerWrapper* pWrapperSink, const std::string& strConnectSvr,
                         const std::string& strTopSvr, BYTE bFailover, UserStatus& userStatus);
    void SetCdnInfo(const std::string& cdn, const std::string& cdn2);
    // How long media reconnects are tried after a stop before the facade
    // takes over.
    static constexpr DWORD kReconnectWindowMs = 60000;
    void SetReconnectWindow(DWORD ms) { m_dwReconnectWindowMs = ms; }

    // IRtmpPlayer
    int Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
             const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
             BOOL bForceFlv) override;
    int SwitchRate(RateValue) override { return RV_OK; }
    int Leave(int nReason) override;
    int ChatToAll(const std::string& content, const std::string& richText, const std::string& id,
                  const std::string& s1, const std::string& s2) override;
    int Chat(const std::string& content, const std::string& richText, const std::string& id, DWORD dwReceiver,
             const std::string& s1, const std::string& s2) override;
    int Question(const std::string& id, const std::string& text) override;
    int SameQuestion(const std::string& id) override;
    int VoteSubmit(const std::string& text) override;
    int CloseAudio(BOOL bClose) override;
    int CloseVideo(BOOL bClose) override;
    int HandleInvite(DWORD nType, BOOL bIsAccept) override;
    int HandleRollCall(BOOL bIsAccept) override;
    int HandUp(BOOL bUp) override;
    int DlFileShare(const std::string& url, const std::string& path) override;
    int SetIdcId(const std::string&) override { return RV_OK; }
    int GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum) override;
    int ChangeUserName(const std::string&) override { return RV_OK; }

    // Speaker mode: while the local user speaks, the stream's audio is
    // muted and its video shown without buffering.
    int StartSpeaker(BOOL bIsSpeaker, DWORD dwPublishAVType) override;
    int StartSpeakerAudio(BOOL bIsSpeaker);
    // bAac: 1 AAC, 0 Speex; 10001 unless playing.
    int GetAudioType(BYTE& bAac) override;

    // IHttpRequestSink
    void OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data) override;
    // CTimerWrapperSink
    void OnTimer(CTimerWrapper* pTimer) override;
    // ITransportSink: the command channel's WebSocket.
    void OnReceive(CDataPackage& data, ITransport* pTransport) override;
    void OnSend(ITransport* pTransport) override;
    void OnDisconnect(int nReason, ITransport* pTransport) override;

    // IKVRtmpCliSessionSink: the CDN carries media only; the session's
    // events come on the command channel.
    void OnConnect(int nResult) override;
    void OnPlay(int nResult) override;
    void OnStop(int nReason) override;
    void OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp) override;
    void OnPublish(int, const std::string&) override {}

    // The play-out buffer, measured: 0, or 10001 when empty or inconsistent.
    int GetBufferInfo(CBufferInfo& info) const;

private:
    class CAudioDecodeMsg;
    class CVideoDecodeMsg;
    class CAVCallBackMsg;

    // Video unit kinds.
    enum VideoKind : DWORD { kVideoConfig = 0, kVideoKey = 1, kVideoInter = 2, kVideoKeyMarker = 3 };

    DWORD GetMyTick();
    void ReportJoin(RET_CODE code);
    void Failover();
    // Forgets what one session told the player and what became of it: its
    // media and reconnect, pages, users, messages and what the user was in
    // it (muted, a speaker). The next join starts from its own session
    // alone. The decoder threads are gone when it runs.
    void ForgetSession();

    // Media connection.
    int Connect2RtmpSvr();
    int Connect2HttpFlvSvr();
    // A media start that failed at once or without an answer.
    void MediaStartFailed(RET_CODE code);
    void StopRtmpClient();

    // Play-out.
    void HandleAVData();
    void HandleAVData_i(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp);
    void SetBuffering(BOOL bBuffering);

    // Decoding and delivery.
    void HandleAudio(CDataPackage& data, DWORD dwTimeStamp);
    void HandleVideo(CDataPackage& data, DWORD dwTimeStamp);
    // Keeps a frame while video is closed, from the last key frame on.
    void CacheVideo(VideoKind kind, const CDataPackage& data, DWORD dwTimeStamp);
    void PassH264(VideoKind kind, CDataPackage& data, DWORD dwTimeStamp);
    void PostVideo(const CDataPackage& data, DWORD dwTimeStamp, VideoKind kind, BOOL bDiscard);
    int DecodeAudio(CDataPackage& data, DWORD dwTimeStamp, float ftSpeed);
    int DecodeVideo(CDataPackage& data, DWORD dwTimeStamp, DWORD dwType, BOOL bDiscard);
    void PostTempoPcm(const BYTE* pcm, DWORD len, DWORD dwTimeStamp, WORD wLevel);
    int CallBackAV(CDataPackage& data, DWORD dwTimeStamp, BOOL bAudio, WORD wLevel, DWORD dwWidth,
                   DWORD dwHeight);

    // HTTP-FLV.
    void HandleHttpFlv(int rv, CDataPackage& data);
    void OnFlvTag(BYTE type, CDataPackage& body, DWORD timestamp, DWORD delta) override;
    void FlvStreamFailed();

    // Command channel.
    int Connect2WsSvr();
    int Connect2HttpSvr();
    std::string CommandHost() const;
    int SendOpenCmdData();
    int SendPlayCmdData();
    int SendSendCmdData(const std::string& text);
    int SendCmdData(const std::string& request);
    int SendHttpCmd(const std::string& url, BOOL bKeepAlive);
    // Drops the polled request in flight and those waiting behind it: they
    // belong to a channel that is gone.
    void DropHttpCmds();
    void OnHttpCmdEnd(int nResult, CDataPackage& data);
    void HandleCmdData(const std::string& text);
    void HandleJoinResult(const std::string& text);
    void HandleMetaData(const std::string& text);
    void ReopenCmdChannelLater();
    void OnAnnoEnd(int nResult, CDataPackage& data);
    int SendUserStatus();
    // The session ended on the server's side with this reason.
    void EndSession(DWORD dwLeaveCode);

    // Session messages: every top-level element of a text (the first only,
    // bRootOnly), then each one.
    void HandleXmlText(const std::string& strData, DWORD dwTimestamp, BOOL bRootOnly);
    void HandleXmlData(const std::string& strData, const MorvexLibrary::TiXmlElement* pElement,
                       DWORD dwTimestamp);
    void HandleModule(const std::string& strData, const MorvexLibrary::TiXmlElement* pModule,
                      DWORD dwTimestamp);
    void HandleVideoParam(const MorvexLibrary::TiXmlElement* pVideo);
    void HandleUserNum(const MorvexLibrary::TiXmlElement* pUserNum);
    void HandleQa(const std::string& strData, const MorvexLibrary::TiXmlElement* pQa);
    void HandleQaHistory(const MorvexLibrary::TiXmlElement* pModule);
    void HandleAnnotation(const MorvexLibrary::TiXmlElement* pModule, DWORD dwTimestamp);

    // Document pages.
    void HandleDocument(const MorvexLibrary::TiXmlElement* pPage, DWORD dwTimestamp);
    void HandleFetchPage(const MorvexLibrary::TiXmlElement* pEms);
    void QueuePage(CPageInfo& page, const char* szCreateFailure);
    // The first queued page's download; the request goes when none is left.
    void StartPageDownload();
    void OnPageEnd(int nResult, CDataPackage& data);
    void HandlePageData(CPageInfo& page, BOOL bWriteSlide);

    // Ems messages.
    void HandleEms(const std::string& strData, const MorvexLibrary::TiXmlElement* pEms);
    void HandleResInfo(const std::string& strData, const MorvexLibrary::TiXmlElement* pEms);
    void HandleEmsChat(const MorvexLibrary::TiXmlElement* pEms);
    void HandleRoster(const std::string& strData, const MorvexLibrary::TiXmlElement* pEms);
    void HandleUserAppInfo(const MorvexLibrary::TiXmlElement* pEms);
    void HandleEmsRollCall(const std::string& type, const MorvexLibrary::TiXmlElement* pEms);
    void HandleMediaInvite(const std::string& type, const MorvexLibrary::TiXmlElement* pEms);
    void HandleFileArrived(const MorvexLibrary::TiXmlElement* pEms);
    void HandleHongBao(const MorvexLibrary::TiXmlElement* pEms);

    // User actions.
    int Chat(const std::string& content, const std::string& richText, const std::string& id, DWORD dwReceiver,
             BOOL bGroup);
    void ReportPublish(BOOL bAudio, BOOL bVideo, BOOL bClose);
    void OnShareEnd(int nResult, CDataPackage& data);

    CLivePlayerWrapper* m_pWrapperSink = nullptr;
    IRtmpPlayerSink* m_pSink = nullptr;
    std::string m_strConfId;
    LONGLONG m_llSiteId;
    ServiceType m_nServiceType = 0;
    LONGLONG m_llUserId;
    std::string m_strUserName;
    std::string m_strUserNameUrl;
    std::string m_strUserNameXml;
    std::string m_strUserAppData;
    std::string m_strRtmpAddr;
    std::string m_strRtmpMedia;
    DWORD m_dwSessionId = 0;
    int m_nVideoRawType = -1;
    DWORD m_nAudioSampleRate = 16000;
    DWORD m_nAudioChannels = 1;
    BYTE m_bFailover = 0;
    BYTE m_bPassH264 = 0;
    DWORD m_dwStartTick;
    // Read by the decoder threads' messages.
    std::atomic<DWORD> m_playstatus_rtmp{kRtmpCreated};
    DWORD m_playstatus_ws = kWsCreated;
    UserStatus m_userStatus;
    DWORD m_dwJoinUserId = 0;
    DWORD m_dwLastPrintTick = 0xFFFFFFFF;
    std::string m_strCacheDir;
    std::string m_strConnectSvr;
    std::string m_strTopSvr;
    BYTE m_bRTMPInReconnect = 0;
    DWORD m_dwReconnectStartTick = 0;
    // From a stop until media arrives again: a play that brings none does
    // not end it.
    BYTE m_bReconnectWindowOpen = 0;
    DWORD m_dwReconnectWindowMs = kReconnectWindowMs;
    CTimerWrapper m_timerRtmp;
    CTimerWrapper m_timerWs;
    CTimerWrapper m_timerHttpCmd;
    CSmartPointer<IKVRtmpCliSession> m_rtmp_client;
    CSmartPointer<IHttpRequest> m_pFlvRequest;
    CHttpFlvStreamParser m_flvParser;
    BYTE m_bBufferingNotified = 0;
    DWORD m_dwRecvAudioNum = 0;
    DWORD m_dwRecvVideoNum = 0;
    DWORD m_dwCallAudioNum = 0;
    DWORD m_dwCallVideoNum = 0;
    DWORD m_dwLastRecvAudioTime = 0xFFFFFFFF;
    DWORD m_dwLastRecvVideoTime = 0xFFFFFFFF;
    DWORD m_dwLastCallbackTick = 0xFFFFFFFF;
    DWORD m_dwPlayBaseTime = 0xFFFFFFFF;
    DWORD m_dwPlayBaseTick = 0xFFFFFFFF;
    std::list<CBufferData> m_lstBuffer;
    // The oldest buffered units are being dropped (logged once per run).
    BYTE m_bBufferFull = 0;
    BYTE m_bVod = 0;
    BYTE m_bNoVideo = 0;
    BYTE m_bNoAudio = 0;
    DWORD m_dwHaveKey = 0;
    DWORD m_dwHaveKeyTime = 0xFFFFFFFF;
    CMutexWrapper m_keyLock;
    std::string m_strAacCfg;
    IUniAudioDecoder* m_pAudioDecoder = nullptr;
    IUniVideoDecoder* m_pVideoDecoder = nullptr;
    CThreadWrapper* m_audio_decoder_thread = nullptr;
    CThreadWrapper* m_video_decoder_thread = nullptr;
    BYTE m_bSpeedPlay = 0;
    float m_ftSpeedValue = 1.0f;
    DWORD m_dwLastSpeedTick = 0;
    // Audio decoder thread only.
    BYTE m_bTempoOn = 0;
    float m_ftTempoSpeed = 1.0f;
    soundtouch::SoundTouch m_soundTouch;
    std::vector<float> m_tempoIn;
    std::vector<float> m_tempoOut;
    std::vector<short> m_tempoPcm;
    CFlv2TsH264 m_flv2Ts;
    BYTE m_bCacheVideo = 0;
    DWORD m_dwVideoCacheTime = 0;
    // A frame's kind and its AVC data.
    using CachedVideo = std::pair<VideoKind, std::string>;
    std::list<CachedVideo> m_lstVideoCache;
    // The cache overflowed: inter frames are dropped, neither kept nor
    // shown, until the next key frame.
    BYTE m_bWaitKeyFrame = 0;
    BYTE m_bUseWebSocket = 1;
    BYTE m_bWsOpened = 0;
    BYTE m_bHttpCmdPending = 0;
    std::list<std::string> m_lstHttpCmd;
    size_t m_nHttpCmdBytes = 0;  // of m_lstHttpCmd's URLs
    CSmartPointer<IHttpRequest> m_pHttpCmdRequest;
    CSmartPointer<ITransport> m_pWsTransport;
    std::string m_strHttpCmdUrl;
    int m_nLastTimestamp = -1;
    std::string m_strCdn;
    std::string m_strCdn2;
    std::string m_strCdnRoot;
    std::string m_strDocBaseUrl;
    DWORD m_nLeaveCode = 1;
    // Session messages.
    std::string m_strIsAs = "false";
    DWORD m_dwUserNum = 0;
    std::string m_strCurPageName;
    std::list<CPageInfo> m_lstPageDownload;
    std::list<CPageInfo> m_lstPageDone;
    CSmartPointer<IHttpRequest> m_pPageRequest;
    CSmartPointer<IHttpRequest> m_pAnnoRequest;
    CSmartPointer<IHttpRequest> m_pShareRequest;
    std::string m_strShareUrl;
    std::string m_strShareFile;
    BYTE m_bShareDownloading = 0;
    BYTE m_bMuteChat = 0;
    DWORD m_dwPublicChatId = 0;
    std::string m_strRollCallType;
    std::string m_strSenderid;
    CLiveUserCache m_mapUserInfo;
    BYTE m_bIsSpeaker = 0;
    BYTE m_LastAudio = 0;
    BYTE m_bIsPublishVideo = 0;
    BYTE m_bIsPublishAudio = 0;
    DWORD m_soundType = 11;
    IMsgQueue* m_pCreatorQueue;
    // The holder's generation of this player, carried by media messages.
    DWORD m_dwGeneration = 0;
};
