// The HTTP-FLV live player (CHttpPlayer): it joins over the WebSocket command
// channel in its own text-and-XML dialect ("open/", "websocketok", XML
// frames), learns there which FLV segment files the live stream is made of,
// downloads them one by one over HTTP and plays them in real time.
//
// Lives on the thread that constructed it: the facade's calls, the command
// channel's and the requests' callbacks and the three timers arrive there,
// so its members are used without a lock. One more thread, the video task
// thread, only decodes H.264: it takes m_decodeMutex around the decoder and,
// inside it, m_picLock around the one picture buffer that the player's
// thread delivers. The facade owns the player and may delete it inside
// OnJoin and OnReconnecting: the player touches nothing of itself after them.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/xml.h"
#include "http/http_request.h"
#include "live/httpflv/flv_info.h"
#include "live/live_session_records.h"
#include "live/live_speaker.h"
#include "live/live_user_cache.h"
#include "live/rtmp_player.h"
#include "live/user_status.h"
#include "media/flv2ts_h264.h"
#include "net/transport/transport.h"

class CFlvReader;
class CKVFlvTag;
class CLivePlayerWrapper;
class CThreadWrapper;
class IUniAudioDecoder;
class IUniVideoDecoder;

class CHttpPlayer : public IRtmpPlayer,
                    public ITransportSink,
                    public IHttpRequestSink,
                    public CTimerWrapperSink,
                    public ISpeakerModePlayer
{
public:
    CHttpPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                const std::string& strAlbAddress, VideoRawType nVideoRawType, AudioSampleSizeType nAudioType,
                BOOL bIsMobile, const std::string& strCacheDir, BOOL bDocByData, BOOL bDocBySWF,
                DWORD dwDeviceType);
    ~CHttpPlayer() override;
    CHttpPlayer(const CHttpPlayer&) = delete;
    CHttpPlayer& operator=(const CHttpPlayer&) = delete;

    // Tests shorten the join and reconnect time-out and the 1-s spacing of
    // reconnect attempts.
    static void SetTimeouts(const CTimeValueWrapper& joinTimeout, DWORD reconnectSpacingMs);

    void RegisterWrapper(CLivePlayerWrapper* wrapper, const std::string& connectSvr, const std::string& topSvr,
                         BOOL failover, UserStatus& status);
    void SetCdnInfo(const std::string& cdn, const std::string& cdn2);

    // IRtmpPlayer
    int Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
             const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp, RateValue rate,
             BOOL bForceFlv) override;
    int SwitchRate(RateValue rate) override;
    int Leave(int reason) override;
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
    int SetIdcId(const std::string& idcId) override;
    int GetUserInfoById(LONGLONG* ids, DWORD count) override;
    int ChangeUserName(const std::string& name) override;

    // IHttpRequestSink
    void OnRequestEnd(int code, IHttpRequest* request, CDataPackage& body) override;
    // CTimerWrapperSink
    void OnTimer(CTimerWrapper* timer) override;
    // ITransportSink
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

    // The local user starts or stops speaking: 1 audio, 2 video, 3 both.
    int StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType) override;
    int StartSpeakerAudio(BOOL isSpeaker);
    // 1 AAC, 0 Speex: the codec of the session's audio; 10001 before the join.
    int GetAudioType(BYTE& type) override;

private:
    // m_playstatus.
    enum PlayStatus : DWORD {
        kCreated = 0,
        kJoining = 1,
        kChannelOpening = 2,
        kChannelAcknowledged = 3,
        kPlaying = 4,
        kLeft = 5,
        kJoinFailed = 6,
        kReconnectPending = 7,
    };
    // A "no time stamp" or unbased clock value.
    static constexpr DWORD kNone = 0xFFFFFFFF;

    // One video packet for the video thread.
    class CVideoMsg;

    int Connect2WsSvr();
    int SendUserStatus();
    // One text message on the command channel; 10001 without one.
    int SendText(const std::string& text);
    // A "send/" request with the XML's head and then its text (the user's,
    // unbounded), with what cannot stand in a query escaped.
    int SendXml(const std::string& head, const std::string& text = std::string());
    // A "send/" request of data in its wire form: refused with
    // RV_ERROR_INVALID_ARG when the request up to the text is over maxHead.
    int SendData(const std::string& head, const std::string& text, size_t maxHead);
    // bGroup: toId is a group, else a user.
    int Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toId, BOOL bGroup,
             const std::string& toSubClass, const std::string& toGroup);
    void ResetVar();
    // Forgets what one session told the player, its segments, pages,
    // users and codec, and what the user was in it (a speaker): the next
    // join starts from its own session alone.
    void ForgetSession();
    // Stops the video thread and frees the decoders, the reader, the
    // picture buffer and the command channel.
    void ReleaseResources();
    // Runs the status machine at once.
    void FireStatusTimer();
    static CTimeValueWrapper JoinTimeout();

    // Status timer
    void OnStatusTimer();
    void Reconnect();
    void OnPlayTimer();
    void OnNextDownloadTimer();
    void PrintStatus();
    // The play-out clock waits for its next base.
    void UnbaseClock();
    DWORD AudioQueueLength();

    // XML messages
    void HandleXmlData(const std::string& data, const MorvexLibrary::TiXmlElement* element, DWORD timestamp);
    void HandleModule(const std::string& data, const MorvexLibrary::TiXmlElement* element, DWORD timestamp);
    void HandleJoinResult(const std::string& data, const MorvexLibrary::TiXmlElement* module);
    bool BuildUrlPrefix(const std::string& streamUrl);
    void HandleRecordFiles(const std::string& data, const MorvexLibrary::TiXmlElement* module);
    void HandleVideoParam(const std::string& data, const MorvexLibrary::TiXmlElement* module);
    void HandleContentModule(const std::string& name, const std::string& data,
                             const MorvexLibrary::TiXmlElement* module);
    void HandleEms(const std::string& data, const MorvexLibrary::TiXmlElement* ems, DWORD timestamp);
    void HandleEmsChat(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsRoster(const std::string& data, const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsUserInfo(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsRollCall(const std::string& type, const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsInvitation(const std::string& type, const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsFileArrived(const MorvexLibrary::TiXmlElement* ems);
    void HandleEmsBroadMessage(const MorvexLibrary::TiXmlElement* ems);
    // A record without name, role and data is not kept.

    // Pages and annotations
    void HandleDocument(const std::string& data, const MorvexLibrary::TiXmlElement* module, DWORD timestamp);
    void HandleFetchPage(const MorvexLibrary::TiXmlElement* ems);
    void QueuePage(CPageInfo& page, const char* failure);
    void HandleDocumentAction(const std::string& data, const MorvexLibrary::TiXmlElement* module);
    void HandleAnnotation(const MorvexLibrary::TiXmlElement* module, DWORD timestamp);
    // Shows a page of the cache; saveSlide writes its slide description.
    void HandlePageData(CPageInfo& page, BOOL saveSlide);
    // Every top-level element of an XML text.
    void HandleXmlText(const std::string& text, DWORD timestamp, bool childrenOfRoot);

    // Downloads
    void OnFlvDownloaded(int code, CDataPackage& body);
    void OnPageDownloaded(int code, CDataPackage& body);
    void OnShareDownloaded(int code, CDataPackage& body);
    void OnAnnotationDownloaded(int code, CDataPackage& body);
    void StartFlvDownload();
    void ScheduleNextDownload(DWORD kind, const std::string& url);
    // Drop the download in flight with those waiting behind it: what is
    // asked for next starts at once.
    void DropFlvDownloads();
    void DropPageDownloads();

    // Play-out
    void HandleFlv();
    bool OpenNextFlv();
    void HandleFlvData(DWORD tagType, CDataPackage& body, DWORD time);
    void HandleAudioData(CDataPackage& body, DWORD time);
    void HandleMetaData(CDataPackage& body, DWORD time);
    bool IsDue(DWORD tagTime) const;
    void MakeAudioDecoder(int kind);
    void DestroyAudioDecoder();

    // Video
    void HandleVideoData(CDataPackage& body, DWORD time);
    void DeliverPicture();
    void ConvertAndReport(int kind, const BYTE* data, DWORD length, DWORD time);
    // Video thread.
    int DecodeOnVideoThread(const std::string& frame, int kind, DWORD time);
    bool PlaysForVideoThread() const;
    void StorePicture(const BYTE* picture, DWORD length, DWORD time, DWORD width, DWORD height);

    CLivePlayerWrapper* m_pWrapperSink = nullptr;
    IRtmpPlayerSink* m_pSink = nullptr;
    std::string m_strConfID;
    LONGLONG m_llSiteID;
    ServiceType m_nServiceType = 0;
    LONGLONG m_llUserID;
    std::string m_strUserName;
    std::string m_strUserNameUrl;
    std::string m_strUserNameXml;
    std::string m_strUserAppData;
    // Read by the video thread.
    std::atomic<DWORD> m_playstatus{kCreated};
    std::string m_strSessionID;
    VideoRawType m_videoRawType = -1;
    DWORD m_nSampleRate = 16000;
    DWORD m_nChannels = 1;
    std::string m_strVideoType;
    BYTE m_bLiveDemand = 0;
    std::string m_strAacCfg;
    BYTE m_bNeedAudioDecoder = 1;
    IUniAudioDecoder* m_audio = nullptr;
    IUniVideoDecoder* m_video = nullptr;
    BYTE m_nAudioHeadLen = 0;
    CThreadWrapper* m_video_thread = nullptr;
    DWORD m_nVideoWidth = 0;
    DWORD m_nVideoHeight = 0;
    std::unique_ptr<BYTE[]> m_pPicBuf;
    DWORD m_dwPicBufSize = 0;
    DWORD m_dwPicLen = 0;
    CMutexWrapper m_picLock;
    CMutexWrapper m_decodeMutex;
    std::atomic<bool> m_bPicReady{false};
    std::atomic<bool> m_bPicSizeChanged{false};
    DWORD m_dwPicTimestamp = 0;
    std::atomic<bool> m_bResetVideoDecoder{false};
    CTimerWrapper m_statusTimer;
    CTimerWrapper m_playTimer;
    CTimerWrapper m_nextDownloadTimer;
    // The URL each chain asks for at the next-download tick (0 segments,
    // 1 pages), empty when none: both chains share the timer.
    std::string m_strNextDownloadUrl[2];
    BYTE m_bFailover = 0;
    BYTE m_bHasAudio = 1;
    DWORD m_dwLastAudioTick = kNone;
    std::string m_strDocCacheDir;
    std::string m_strConnectSvr;
    std::string m_strTopSvr;
    DWORD m_dwJoinUserID = 0;
    DWORD m_dwPubChatId = 0;
    DWORD m_dwPubAskId = 0;
    BYTE m_bVideoEndFlag = 1;
    BYTE m_bPublishPaused = 1;
    BYTE m_bFirstPublish = 1;
    BYTE m_bChatMuted = 0;
    BYTE m_bNoVideo = 0;
    BYTE m_bNoAudio = 0;
    RET_CODE m_nJoinResult = RET_JOINED;
    // Read by the video thread.
    std::atomic<bool> m_bReconnectPlaying{false};
    BYTE m_bLeaveNormal = 0;
    BYTE m_bGotKeyFrame = 0;
    DWORD m_dwDeviceType;
    BYTE m_bRawH264 = 0;
    CFlv2TsH264 m_flv2ts;
    std::string m_strCdn;
    std::string m_strCdn2;
    std::string m_strCdnRoot;
    std::string m_strUrlPrefix;
    CSmartPointer<ITransport> m_ws_client;
    CSmartPointer<IHttpRequest> m_flvRequest;
    CSmartPointer<IHttpRequest> m_pageRequest;
    std::list<CFlvInfo> m_flvDownloadList;
    std::list<CFlvInfo> m_flvHistoryList;
    std::list<CFlvInfo> m_flvPlayList;
    std::unique_ptr<CFlvReader> m_pFlvReader;
    CSmartPointer<CKVFlvTag> m_curTag;
    DWORD m_dwPlayBaseTime = 0;
    DWORD m_dwStartTime = kNone;
    DWORD m_dwStartTagTime = kNone;
    BYTE m_bPauseFlv = 0;
    std::list<CPageInfo> m_pageDownloadList;
    std::list<CPageInfo> m_pageHistoryList;
    std::string m_strCurPageName;
    std::string m_strCurDocID;
    DWORD m_dwLastStatusTick = 0;
    DWORD m_dwLastReconnectTick = 0;
    BYTE m_bIsSpeaker = 0;
    BYTE m_LastAudio = 0;
    BYTE m_audioType = 0;
    UserStatus m_userStatus;
    CSmartPointer<IHttpRequest> m_request;
    CSmartPointer<IHttpRequest> m_httprequest_share;
    std::string m_strShareFilePath;
    std::string m_strShareFileUrl;
    DWORD m_dwLastRecvFlvTime = kNone;
    DWORD m_dwSegDuration = 0;
    BYTE m_bFlushDecodeCache = 0;
    DWORD m_dwLastVideoTimestamp = 0;
    std::list<std::string> m_decodeCacheList;
    std::string m_strRollCallType;
    std::string m_strSenderid;
    BYTE m_bIsPublishVideo = 0;
    BYTE m_bIsPublishAudio = 0;
    CLiveUserCache m_userInfos;
};
