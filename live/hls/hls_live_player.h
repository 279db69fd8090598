// The live player that plays a session as HLS (CHlsLivePlayer): it joins
// over the command channel, learns from the join result where the session's
// playlists are, polls the playlist of the chosen rate and downloads its
// segments, downloads the session's document pages, and turns the session's
// XML messages into sink calls.
// Lives on the thread that constructed it: the facade's and the
// application's calls, the command channel, the HTTP completions and the
// four timers all arrive there. The facade owns it and may delete it inside
// OnReconnecting, so the player touches nothing of itself after that call.
// Downloaded segments wait in two bounded queues (one lock) that an audio
// output thread (every 100 ms, or as soon as audio comes for a starved
// sink) and a video output thread (each unit when the audio clock reaches
// it) drain; H.264 is decoded on a video task thread
// and the pictures reach the sink back on the creating thread. Leave stops
// and joins all of them before it returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/xml.h"
#include "http/http_request.h"
#include "live/live_cmd_channel.h"
#include "live/live_speaker.h"
#include "live/live_user_cache.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"
#include "media/flv2ts_h264.h"
#include "media/ts2flv_h264.h"
#include "media/ts_tag.h"

class CLivePlayerWrapper;
class CThreadWrapper;
class IMsgQueue;
class IUniAudioDecoder;
class IUniVideoDecoder;

class CHlsLivePlayer : public IRtmpPlayer,
                       public ILiveCmdChannelSink,
                       public IHttpRequestSink,
                       public CTimerWrapperSink,
                       public ISpeakerModePlayer
{
public:
    enum PlayStatus : int {
        kConstructed = 0,
        // Task threads made, connect time-out running, channel being made.
        kJoining = 1,
        // The channel is coming up; the open request goes when it is.
        kConnecting = 2,
        kJoinResult = 3,
        kPlaying = 4,
        kLeaving = 5,
        // The failure code is reported on the next status tick.
        kJoinFailed = 6,
        // Reconnect on the next status tick.
        kReconnect = 7,
    };

    CHlsLivePlayer(LONGLONG llSiteId, LONGLONG llUserId, const std::string& strUserName,
                   const std::string& strAlbAddress, VideoRawType nVideoRawType, AudioSampleSizeType nAudioType,
                   BOOL bIsMobile, const std::string& strDocCacheFolder, BOOL bFlag, BOOL bDocBySWF, RateValue rate);
    ~CHlsLivePlayer() override;
    CHlsLivePlayer(const CHlsLivePlayer&) = delete;
    CHlsLivePlayer& operator=(const CHlsLivePlayer&) = delete;

    // Tests shorten the connect time-out.
    void SetConnectTimeout(const CTimeValueWrapper& timeout) { m_connectTimeout = timeout; }
    // Most tags each media queue holds; the oldest go first.
    static constexpr size_t kMaxQueuedTags = 6000;

    void RegisterWrapper(CLivePlayerWrapper* pWrapper, const std::string& strConnectSvr, const std::string& strTopSvr,
                         BOOL bFailover, const UserStatus& status);
    void SetCdnInfo(const std::string& cdn, const std::string& cdn2);

    // IRtmpPlayer
    int Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfId,
             const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
             BOOL bForceFlv) override;
    int DTJoin(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strMainConfId,
               const std::string& strMainConfName, const std::string& strSubConfId,
               const std::string& strSubConfName, const DoubleTeacherStatus& status, const std::string& strGroupId,
               const std::string& strGroupName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
               BOOL bForceFlv) override;
    int SwitchRate(RateValue want) override;
    int Leave(int reason) override;
    int SetIdcId(const std::string&) override { return 0; }
    int ChatToAll(const std::string& body, const std::string& richText, const std::string& id,
                  const std::string& toSubClass, const std::string& toGroup) override;
    int Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toUserId,
             const std::string& toSubClass, const std::string& toGroup) override;
    int Question(const std::string& id, const std::string& text) override;
    int SameQuestion(const std::string& id) override;
    int VoteSubmit(const std::string& xml) override;
    int CloseAudio(BOOL bClose) override;
    int CloseVideo(BOOL bClose) override;
    int HandleInvite(DWORD type, BOOL bAccept) override;
    int HandleRollCall(BOOL bAnswer) override;
    int HandUp(BOOL bUp) override;
    int DlFileShare(const std::string& url, const std::string& path) override;
    int GetUserInfoById(LONGLONG* ids, DWORD count) override;
    int ChangeUserName(const std::string& name) override;

    // ISpeakerModePlayer
    int StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType) override;
    int GetAudioType(BYTE& type) override;

    // One session message; element null does nothing.
    void HandleXmlData(const std::string& data, MorvexLibrary::TiXmlElement* element, DWORD timestamp);

    // ILiveCmdChannelSink
    void OnJoinResult(const CLiveJoinResult& result) override;
    void OnMetadata(const CLiveMetadata& metadata) override;
    void OnChannelClose(int reason) override;
    // IHttpRequestSink
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) override;
    // CTimerWrapperSink
    void OnTimer(CTimerWrapper* timer) override;

private:
    void ResetVar();
    // Forgets what ResetVar keeps of a session left: its media, pages,
    // users, messages and what the user was in it (a speaker). The next
    // join starts from its own session alone. The threads are gone when it
    // runs.
    void ForgetSession();
    bool MakeTaskThreads();
    // Arms the connect time-out and opens the command channel.
    int StartConnect();
    int Connect2WsSvr();
    // Drops the downloaded and pending media of the rate in use.
    void DropMedia();

    // Playlist and segments.
    void OnPlaylistEnd(int result, CDataPackage& data);
    void OnSegmentEnd(int result, CDataPackage& data);
    void RequestSegment(const char* logText);
    // Demultiplexes one segment into the media queues; 0, or 10001 when it
    // holds no tag.
    int M3U8Parser(const std::string& segment);

    // Output threads and decoding.
    class CVideoMsg;
    class CVideoDecodeMsg;
    void StartThread();
    void StopThread();
    void AudioThreadFunction();
    void VideoThreadFunction();
    void OnlyPopAudio();
    // Tells the video output thread that the audio clock moved.
    void SignalAudioClock();
    // Wakes both output threads: their queues changed or they must stop.
    void WakeOutputThreads();
    void DecodeAudioFrame(CDataPackage& frame, LONGLONG ts);
    // stream: the media stream the unit was queued from.
    void HandleVideoData(AVCPackageType type, CDataPackage& data, DWORD ts, unsigned stream);
    // On the video task thread; decodes in place.
    void DecodeVideo(int kind, std::string& data, DWORD ts);
    void RecheckDecoder();
    void DestroyDecoders();
    std::string SessionIdText() const;
    std::string BaseUrl() const;
    void ArmStatusTimer(const CTimeValueWrapper& delay, DWORD count);
    void RunStatusMachine();
    void Reconnect();

    // Session control, documents, conversation and the rest of the
    // vocabulary; each gets the module (or ems) element and the whole text.
    void HandleModule(const std::string& data, MorvexLibrary::TiXmlElement* module, DWORD timestamp);
    void HandleEms(const std::string& data, MorvexLibrary::TiXmlElement* ems);
    void HandleChatcensor(MorvexLibrary::TiXmlElement* element, DWORD timestamp);
    void OnVideoParam(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnLayout(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnResInfoNotify(const std::string& data, MorvexLibrary::TiXmlElement* ems);
    void OnEject(MorvexLibrary::TiXmlElement* ems, RET_CODE reason);
    void OnMuteChat(MorvexLibrary::TiXmlElement* ems);
    void OnRollCallMsg(const std::string& type, MorvexLibrary::TiXmlElement* ems);
    void OnWebAudio(MorvexLibrary::TiXmlElement* ems);
    void OnChatMsg(MorvexLibrary::TiXmlElement* ems);
    void OnPublicMsg(MorvexLibrary::TiXmlElement* ems);
    void OnQa(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnQaHistory(MorvexLibrary::TiXmlElement* module);
    void OnVote(MorvexLibrary::TiXmlElement* module);
    void OnLotteryMsg(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnThirdSurvey(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnUserNum(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnRosterInfoList(const std::string& data, MorvexLibrary::TiXmlElement* ems);
    void OnUserAppInfo(MorvexLibrary::TiXmlElement* ems);
    void OnLiveTextModule(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnFileArrived(MorvexLibrary::TiXmlElement* ems);
    void OnHongBaoKey(MorvexLibrary::TiXmlElement* ems);
    void OnBroadMessage(MorvexLibrary::TiXmlElement* ems);
    // Sends the focus (status) or roll-call reply with the status word.
    void SendStatusReply(const char* what);
    void SendRollCallReply();
    // Stores a usable record in the user map.

    // Documents, pages and annotations.
    void OnDocument(const std::string& data, MorvexLibrary::TiXmlElement* module, DWORD timestamp);
    void OnFetchPage(MorvexLibrary::TiXmlElement* ems);
    void OnDocumentAction(const std::string& data, MorvexLibrary::TiXmlElement* module);
    void OnAnnotation(MorvexLibrary::TiXmlElement* module, DWORD timestamp);
    // Queues a page for download; FALSE when its name is refused.
    BOOL QueuePage(CPageInfo page, const char* errorText);
    void StartPageDownload(const char* errorText);
    void HandlePageData(CPageInfo& page, BOOL writeSlide);
    void OnPageEnd(int result, CDataPackage& data);
    void OnAnnoEnd(int result, CDataPackage& data);
    void OnShareEnd(int result, CDataPackage& data);

    // Sends a user action's XML; `encode` percent-encodes it for the query.
    int SendAction(const std::string& xml, bool encode, const char* logText);
    int Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toUserId, BOOL bGroup,
             const std::string& toSubClass, const std::string& toGroup);

    CLivePlayerWrapper* m_pWrapper = nullptr;
    IRtmpPlayerSink* m_pSink = nullptr;
    std::string m_strConfId;
    LONGLONG m_llSiteId;
    ServiceType m_nServiceType = 0;
    LONGLONG m_llUserId;
    std::string m_strUserName;
    std::string m_strUserNameXml;
    std::string m_strUserAppData;
    // Read by the video task thread.
    std::atomic<int> m_playstatus{kConstructed};
    DWORD m_dwSessionId = 0;
    RateValue m_nNowRate;
    RateValue m_nLastRate;
    int m_nVideoRawType = -1;
    int m_nSampleRate = 16000;
    int m_nChannels = 1;
    BOOL m_bVod = FALSE;
    std::string m_strVideoIsAs = "false";
    CThreadWrapper* m_pVideoThread = nullptr;
    CThreadWrapper* m_pAudioThread = nullptr;
    BOOL m_bRawTypeNone = FALSE;
    CTimerWrapper m_m3u8Timer;
    CTimerWrapper m_statusTimer;
    CTimerWrapper m_tsTimer;
    CTimerWrapper m_pageTimer;
    CTimeValueWrapper m_connectTimeout;
    BOOL m_bFailover = FALSE;
    std::string m_strDocCacheFolder;
    std::string m_strConnectSvr;
    std::string m_strTopSvr;
    DWORD m_dwUserId = 0;
    DWORD m_dwPublicChatId = 0;
    DWORD m_dwPublicAskId = 0;
    DWORD m_dwUserNum = 0xFFFFFFFF;
    BOOL m_bMuteChat = FALSE;
    int m_nReconnectCount = 0;
    std::atomic<bool> m_bNoAudio{false};
    RET_CODE m_nJoinFailCode = RET_JOINED;
    BOOL m_bReconnectPlaying = FALSE;
    BOOL m_bLeaveNormal = FALSE;
    BOOL m_bPublishNotified = FALSE;
    BOOL m_bPaused = FALSE;
    std::string m_strStreamurlPrefix, m_strStreamurlM3u8;
    std::string m_strAudioonlyurlPrefix, m_strAudioonlyurlM3u8;
    std::string m_strLowvideourlPrefix, m_strLowvideourlM3u8;
    std::string m_strCdn1, m_strCdn2;
    std::string m_strCdnBase;
    std::string m_strUrlPrefix, m_strM3u8;
    // The command channel, from the first connect until Leave.
    std::unique_ptr<CLiveCmdChannel> m_channel;
    CSmartPointer<IHttpRequest> m_m3u8Request;
    CSmartPointer<IHttpRequest> m_tsRequest;
    CSmartPointer<IHttpRequest> m_pageRequest;
    // Names seen in the playlist and queued or skipped; a name is forgotten
    // only once the playlist no longer lists it, so none is fetched twice.
    std::list<std::string> m_tsNameHistory;
    std::list<std::string> m_ts_dowonload_list;
    std::string m_strLastM3u8;
    // The next playlist is the first of a start or rate switch.
    bool m_bRateSwitching = true;
    bool m_bTsDownloading = false;
    DWORD m_dwLastTsTick = 0xFFFFFFFF;
    DWORD m_dwTargetDuration = 0xFFFFFFFF;
    std::list<CPageInfo> m_pendingPages;
    std::list<CPageInfo> m_loadedPages;
    std::string m_strCurPageName;
    std::string m_strCurDocId;
    DWORD m_dwLastReconnectTick = 0;
    std::atomic<bool> m_bIsSpeaker{false};
    bool m_bNoAudioBeforeSpeak = false;
    BYTE m_nAudioType = 1;
    UserStatus m_userStatus;
    CSmartPointer<IHttpRequest> m_annoRequest;
    CSmartPointer<IHttpRequest> m_shareRequest;
    std::string m_strShareFilePath, m_strShareFileUrl;
    std::string m_strRollCallType, m_strRollCallSender;
    CLiveUserCache m_userMap;
    std::string m_strSubConfId, m_strMainConfId;
    BOOL m_bMainConf = FALSE;

    // The sink for pictures posted to the creating thread: null once the
    // player left, so late pictures go nowhere. Creating thread only.
    std::shared_ptr<IRtmpPlayerSink*> m_pictureSink;
    IMsgQueue* m_pCreatorMsgQueue = nullptr;
    std::mutex m_frameLock;
    std::deque<CSmartPointer<CTsTag>> m_audioTags;
    std::deque<CSmartPointer<CTsTag>> m_videoTags;
    // The media stream the queues hold: each drop of the media starts the
    // next. Under m_frameLock.
    unsigned m_mediaStream = 1;
    // The output threads wait on it, with m_frameLock, for new tags, a
    // moved audio clock, their next due time or the stop.
    std::condition_variable m_outputWake;
    std::atomic<bool> m_bStopThread{false};
    std::thread m_audioThread;
    std::thread m_videoThread;
    // The audio clock (ms): the last audio frame taken.
    std::atomic<LONGLONG> m_dwAudioTs{0};
    // Counts the moves of the audio clock; raised under m_frameLock, so a
    // move between reading the clock and waiting is never missed.
    std::atomic<unsigned> m_audioClockMoves{0};
    // Audio output thread only.
    IUniAudioDecoder* m_pAudioDecoder = nullptr;
    // Video output thread only.
    CTs2FlvH264 m_ts2FlvH264;
    CFlv2TsH264 m_flv2TsH264;
    // The stream whose key frame was handed on, 0 before any: inter frames
    // of any other stream are dropped.
    unsigned m_keyFrameStream = 0;
    // Video task thread only.
    IUniVideoDecoder* m_pVideoDecoder = nullptr;
    std::string m_strSpsPps;
    std::atomic<bool> m_bKeyFramePending{false};
};
