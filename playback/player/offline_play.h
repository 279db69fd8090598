// COfflinePlay: the recorded-session player. It opens a recording from a
// local record index or from the service (through the recording cache),
// lets the record XML choose the source reader (HLS or online FLV), starts
// it, and reports the playback to the service and to the application.
// Lives on the thread that made it (the application's JS thread): the
// reader's callbacks, its HTTP answers and its timers all arrive there. The
// registry ends it with DestorySelfDelay.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "base/retry_pace.h"
#include "http/fetch_patience.h"
#include "http/http_request.h"
#include "media/flv2ts_h264.h"
#include "playback/player/offline_player.h"
#include "playback/player/sound_feed.h"
#include "playback/reader/dflv_reader.h"

// A padding clip named by the record XML: the length and MD5 of its key
// frame (without the 4-byte prefix); type 0 loading clip, 1 audio-only clip.
struct VideoPaddingInfo
{
    int length = 0;
    std::string md5;
    int type = 0;
};

// The player's timer periods; tests shorten them.
struct OfflinePlayPeriods
{
    CTimeValueWrapper alive{30L};
    CTimeValueWrapper keepAlive{15L};
    CTimeValueWrapper report{15L};
    // Pictures and events follow the sound heard at this step.
    CTimeValueWrapper sync{0L, 20000};
    // A playback from the service reports at this step, whatever the sync's.
    CTimeValueWrapper reportTick{0L, 100000};
    CTimeValueWrapper destroy{2L};
};

class CThreadWrapper;
class IMsgQueue;

class COfflinePlay : public IOfflinePlayer,
                     public IDFlvReaderSink,
                     public IHttpRequestSink,
                     public CTimerWrapperSink
{
public:
    using Periods = OfflinePlayPeriods;

    COfflinePlay(const std::string& strAlbAddress, LONGLONG llSiteId, LONGLONG llUserId,
                 const std::string& strUserName, int nVideoRawType, int nAudioSampleSizeType, BOOL bMobile,
                 const std::string& strBaseCachePath, const std::string& reportUrl, BOOL bDocBySWF, BOOL bWithChat,
                 int nServiceType, bool supportMultiInst, const Periods& periods = Periods());
    COfflinePlay(const COfflinePlay&) = delete;
    COfflinePlay& operator=(const COfflinePlay&) = delete;

    // IOfflinePlayer
    int Play(const std::string& strFileName, IOfflinePlayerSink* pSink, BOOL bDocByData,
             const std::string& strRecordID, const std::string& strID, LONGLONG llHostid, BOOL bAudioOnly,
             const std::string& strCdnList, BOOL bForceFlv, int max_cache_num) override;
    int Pause() override;
    int Resume() override;
    int Stop() override;
    int Seek(DWORD dwTimeStamp) override;
    int SpeedPlay(SpeedValue value) override;
    int CloseVideo(BOOL bClose) override;
    IOfflinePlayerSink* GetSink() const override { return m_pSink; }

    virtual ~COfflinePlay();

    // IDFlvReaderSink
    void OnInit(int nResult, WORD wAudioNum, WORD nVideo, WORD wWidth, WORD wHeight, DWORD dwTotalTimeStamp,
                const std::list<CDocumentInfo*>* pDocs, FlvSoundType soundType, FlvVideoCodec videoCodec) override;
    void OnPlay() override;
    void OnDocIndex(const CDocumentPageInfo* pInfo, DWORD dwCount) override;
    void OnPackage(const std::list<CFlvData>& listData) override;
    void OnReached(DWORD dwTimeStamp) override;
    int OnGetAudioQueueLen() override;
    void OnStop(DWORD dwTotalPlayedTimestamp) override;
    // A fault of the reader's is logged; one that ends the session reaches
    // the sink once, as OnInit with its code.
    void OnStatus(int nStatus) override;
    void OnStopForFault(int nStatus, DWORD dwTimeStamp) override;

    // IHttpRequestSink
    void OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data) override;

    // CTimerWrapperSink
    void OnTimer(CTimerWrapper* timer) override;

    // Stops now and deletes the player from its own timer 2 s later.
    void DestorySelfDelay();

    // Reads the record XML's header attributes and, on the URL road, makes
    // the source reader; 10001 when none could be made.
    int ParseRecordXml(const std::string& strXml, BOOL bComplete);
    // Turns the JSON CDN list into the recording's base addresses.
    void ParseCdnList(const std::string& strCdnList, const std::string& strBaseUrl);

    // Key of the page data blocks: the document's file handle, the block id.
    struct CFB
    {
        DWORD dwFileHandle;
        DWORD dwBlockId;
    };
    struct fbltcompare
    {
        bool operator()(const CFB& a, const CFB& b) const
        {
            return a.dwFileHandle != b.dwFileHandle ? a.dwFileHandle < b.dwFileHandle : a.dwBlockId < b.dwBlockId;
        }
    };

    // Most video units waiting for the clock; beyond it the queue restarts
    // at the next key frame.
    static constexpr size_t kMaxQueuedVideo = 1500;

private:
    class CVideoMsg;
    class CVideoDecodeMsg;
    class CVideoNoticeMsg;

    int PlayUrl(const std::string& strFileName, const std::string& strCdnList, int max_cache_num);
    int PlayLocal(const std::string& strFileName);
    void SetupCacheFolder(const std::string& strFolderUrl, int max_cache_num);
    int PlayCachedXml();
    void RequestXml(const std::string& strUrl);
    void OnXmlData(int nResult, CDataPackage& data);
    int CreateOnlineReader(const std::string& strXml, BOOL bComplete, const std::string& strM3u8Path,
                           const std::string& strAudioOnlyPath, DWORD dwBandwidth);
    // The sink's OnInit with a failure, once per playback; the reader, if
    // one was made, is ended.
    void ReportOpenFailure(int nResult);
    // Stops and destroys the source reader; Stop's result, 0 without one.
    int DropReader();
    void CallBackOnInit();
    void DestroyDecoders();
    void SetSink(IOfflinePlayerSink* pSink);

    // A playback report's values as they were when it was made; the
    // session id goes in when it is sent.
    struct PlaybackReport
    {
        BOOL bPeriodic;
        DWORD dwElapsed;
        DWORD dwPlayedTime;
        DWORD dwTotalTime;
        DWORD dwPosition;
    };
    void Report(BOOL bPeriodic);
    // Sends the report, or keeps it as the next one while one is under way.
    void SendReport(const PlaybackReport& report);
    // Forgets the report request and the report waiting for it.
    void DropReports();
    // The playback has ended: the final report and the tracking of the stop.
    void ReportEnd();
    void ReportDataTracking(const std::string& url, const std::string& type, const std::string& vodId,
                            LONGLONG userId, float data);
    void OnReportEnd(int nResult, CDataPackage& data);

    // The media path.
    void OnPackage_i(const std::list<CFlvData>& listData, BOOL bDeliver);
    // Hands the held pictures and events over as the sound of their time is
    // heard.
    void ReleaseDue();
    // Once the reader has ended and everything held and handed over has
    // gone and been heard: the stop.
    void EndIfHeard();
    // The sync step: what the sound heard has reached goes out, the time
    // heard is said, the end comes once all is heard.
    void FollowTheSound();
    // Forgets the pictures, events and sound held and a stop waiting for
    // them; the clock starts again at `dwPosition`.
    void Restart(DWORD dwPosition);
    // A multi-instance player holds its sound until its first picture shows.
    void HoldSoundForPicture();
    // Plays on at `fSpeed`: the sound not heard yet goes again, at it.
    void ChangeSpeed(float fSpeed);
    // False when the video thread could not be made: the rest of the list
    // is not handled.
    bool OnVideoUnit(const CFlvData& unit, const std::string& strData, BOOL bOverload, BOOL bDeliver,
                     int& nFrameCounter);
    void ShowRawVideo(DWORD dwTimeStamp, AVCPackageType type, const std::string& strData);
    void PostVideo(const std::string& strData, int nKind, DWORD dwTimeStamp);
    void DecodeInline(DWORD dwTimeStamp, std::string strData, BOOL bKey, BOOL bDeliver);
    void ReopenVideo();
    void HandleData(DWORD dwTimeStamp, const std::string& strData, CDataInfo* pInfo);
    void OnPageData(DWORD dwTimeStamp, const std::string& strData, CDataInfo* pInfo);
    void OnDocumentAction(const std::string& strInfo);

    // Video decoding; DecodeFrame and RecheckDecoder may run on the video thread.
    // DecodeFrame is TRUE when a picture came out, copied into `picture` when
    // one is given.
    BOOL DecodeFrame(BYTE* data, DWORD length, BYTE bKey, std::string* picture, int& width, int& height);
    BOOL RecheckDecoder();
    void UpdateSPSorPPS(const std::string& config);
    void FilterVideoFrame(const char* data, int length);
    // OnVideoBegin (true) or OnVideoEnd; from the video thread by way of
    // the creating thread, so that thread never waits on the application.
    void NotifyVideo(bool begin);
    void PostToMain(class IMsg* msg);
    // The time from Play (`dwOpenTick`) to the first audio or picture, at
    // `dwNow`.
    void LogFirstOpen(const char* what, DWORD dwOpenTick, DWORD dwNow);
    // Shows a decoded picture, after OnVideoParam when its size differs from
    // the last one shown.
    void OnDecodedPicture(DWORD dwTimeStamp, const BYTE* picture, DWORD length, WORD width, WORD height);

    std::string m_strAvcConfig;
    IDFlvReader* m_flv_reader = nullptr;
    CMutexWrapper m_sinkMutex;
    IOfflinePlayerSink* m_pSink = nullptr;
    std::atomic<class IUniVideoDecoder*> m_pVideoDecoder{nullptr};
    int m_nVideoRawType = -1;
    BOOL m_bDocByData = FALSE;
    DWORD m_dwSampleRate = 16000;
    DWORD m_dwChannels = 1;
    int m_nServiceType = 0;
    LONGLONG m_llHostId = 0;
    BOOL m_bMobile = FALSE;
    BOOL m_bDocBySWF = FALSE;
    BOOL m_bRawVideo = FALSE;
    CThreadWrapper* m_video_thread = nullptr;
    // The size of the last picture shown, on the creating thread.
    WORD m_wShownWidth = 0;
    WORD m_wShownHeight = 0;
    IMsgQueue* m_pMainMsgQueue = nullptr;
    CFlv2TsH264 m_flv2ts;
    std::string m_strCachePath;
    std::string m_strBaseCachePath;
    std::map<CFB, std::string, fbltcompare> m_mapPageCache;
    DWORD m_dwLastDocID = 0;
    BOOL m_bBuffering = FALSE;
    std::string m_strServiceQuery;
    std::string m_strFileURL;
    std::string m_strConfId;
    std::string m_strTid;
    CSmartPointer<IHttpRequest> m_httprequest;
    // Made while m_httprequest was under way; goes out when it ends.
    std::optional<PlaybackReport> m_nextReport;
    CSmartPointer<IHttpRequest> m_httprequest_xml;
    // The record XML's address; a connection to it that cannot be made or
    // is lost is asked again at the pace until the patience bound.
    std::string m_strXmlUrl;
    CRetryPace m_xmlPace;
    CFetchPatience m_xmlPatience;
    CTimerWrapper m_xmlRetryTimer;
    std::string m_strReportUrl;
    std::string m_strXmlData;
    DWORD m_dwSessionId = 0;
    CTimerWrapper m_reportTimer;
    DWORD m_dwLastReportPos = 0;
    DWORD m_dwPlayedTime = 0;
    DWORD m_dwStartTick;
    DWORD m_dwTotalTime = 0;
    BOOL m_bUseSwfDoc = FALSE;
    BOOL m_bWithChat = FALSE;
    BOOL m_bSpeedPlay = FALSE;
    float m_fSpeed = 1.0f;
    BOOL m_bNoVideo = FALSE;
    BOOL m_bCacheVideo = FALSE;
    DWORD m_dwCacheTimeStamp = 0;
    std::list<std::string> m_listDecodeCache;
    BOOL m_bLocalFile = FALSE;
    DWORD m_dwSeekTimeStamp = 0;
    std::string m_strFileName;
    std::string m_strXmlFileName;
    std::string m_strNoVideo;
    DWORD m_dwWidth = 0;
    DWORD m_dwHeight = 0;
    BOOL m_bXmlParsed = FALSE;
    // The record XML of this playback was read from the cache folder.
    BOOL m_bXmlCached = FALSE;
    BOOL m_bOnInitOK = FALSE;
    BOOL m_bAudioOnly = FALSE;
    BOOL m_bCallBackOnInit = FALSE;
    BOOL m_bUseFlv = FALSE;
    BOOL m_bForceFlv = FALSE;
    BOOL m_bAacAudio = FALSE;
    WORD m_nVideo = 0;
    DWORD m_dwFirstOpenVideoTime = 0xFFFFFFFF;
    DWORD m_dwLastOnVideoParamTime = 0;
    DWORD m_dwParamWidth = 0;
    DWORD m_dwParamHeight = 0;
    BOOL m_bEnableCdn = FALSE;
    DWORD m_dwCurUrlIndex = 0;
    std::vector<std::string> m_vectorBaseUrl;
    BOOL m_bScreenShare = FALSE;
    BOOL m_bGotKeyFrame = FALSE;
    CTimerWrapper m_aliveTimer;
    CTimerWrapper m_destroyTimer;
    CTimerWrapper m_keepAliveTimer;
    CTimerWrapper m_syncTimer;
    CTimerWrapper m_reportTickTimer;
    // The video thread matches key frames while a new Play may add clips.
    CMutexWrapper m_paddingMutex;
    std::vector<VideoPaddingInfo> m_vecPaddingVideo;
    std::atomic<bool> m_bPaddingVideo{true};
    BOOL m_bWaitFirstVideo = FALSE;
    BOOL m_bFirstFrameNotified = FALSE;
    std::atomic<bool> m_bPaddingSeen{false};
    BOOL m_bGotAvcConfig = FALSE;
    LONGLONG m_llUserId = 0;
    CMutexWrapper m_decoderMutex;
    // Video and events (data units) held until the clock reaches them, each
    // in the order the reader handed them over.
    std::list<CFlvData> m_listVideo;
    std::list<CFlvData> m_listEvents;
    // The reader has ended: the sink hears of it once what is held has gone
    // and the sound is heard out.
    BOOL m_bStopPending = FALSE;
    DWORD m_dwSeekTarget = 0;
    // The sound, from the reader's units to the output, on its own thread;
    // it keeps the one clock the pictures and events follow. The video
    // thread may tell it that the padding clip showed.
    CSoundFeed m_soundFeed;
    std::atomic<bool> m_bDropUntilKey{false};
    // Seeks so far: a picture decoded before the latest one is not shown.
    std::atomic<DWORD> m_dwSeeks{0};
    // Messages back from the video thread hold this cell; the destructor
    // empties it, so that a late picture finds no player.
    std::shared_ptr<COfflinePlay*> m_self;
    Periods m_periods;
};

// Splits "LENGTH,MD5" of a padding clip; 0, or 10001 for a missing comma, a
// zero length or an empty MD5.
int ParsePaddingVideoInfo(std::string& strValue, int& nLength, std::string& strMd5);
