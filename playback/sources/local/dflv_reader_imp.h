// The playback reader of a recording in local storage, or of one it
// downloads there on demand: it opens the recording through the local
// source, answers the player's Init once the recording is prepared, and
// delivers the recording's units to the player's sink on its own timer: in
// real time at the current speed, in batches ahead of time (VOD), or as fast
// as they can be read (data extraction).
//
// Lives on the thread that makes it (the player's): the player's calls, both
// timers and every sink call run there; no locks. The player owns it and
// ends it with DestroyDFlvReader.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "base/export.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "playback/index/page_index.h"
#include "playback/reader/dflv_reader.h"
#include "playback/reader/flv_data.h"
#include "playback/reader/remote_source.h"
#include "playback/sources/local/local_playback.h"

class CDFlvReaderImp : public IDFlvReader, public CTimerWrapperSink
{
public:
    enum PlayState : int {
        PS_NONE = 0,  // nothing prepared, or preparing failed
        PS_INIT = 1,
        PS_PLAY = 2,
        PS_PAUSE = 3,
        PS_END = 4,
    };

    static constexpr DWORD kNone = 0xFFFFFFFF;
    static constexpr DWORD kTickMSec = 50;
    static constexpr DWORD kExtractWindowMSec = 10000;
    static constexpr DWORD kPageReadAheadMSec = 30000;
    static constexpr DWORD kStatsMSec = 30000;
    // Units handed over per real-time tick: this many and one more.
    static constexpr size_t kMaxBatch = 100;
    static constexpr size_t kLogBatch = 5;

    // How long the download waits before the first look, and between looks.
    struct PollDelays
    {
        double firstVodSeconds = 5.0;
        double firstSeconds = 15.0;
        double againSeconds = 30.0;
    };
    // Milliseconds of a monotonic clock.
    using Clock = std::function<ULONGLONG()>;

    CDFlvReaderImp();
    ~CDFlvReaderImp() override;
    CDFlvReaderImp(const CDFlvReaderImp&) = delete;
    CDFlvReaderImp& operator=(const CDFlvReaderImp&) = delete;

    // Tests shorten the waits and drive the clock; set before InitPrepare.
    void SetPollDelays(const PollDelays& delays) { m_pollDelays = delays; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetRemoteSourceFactory(RemoteSourceFactory factory) { m_remoteFactory = std::move(factory); }

    // Chooses the source and opens (or starts fetching) the recording. A
    // recording that does not open is reported at Init; the result fails
    // only for a wrong state (10015), an empty request or a cache name that
    // would leave the cache folder (10008), or a download this build cannot
    // make (10004).
    int InitPrepare(IDFlvReaderSink* pSink, const std::string& strRequestFile, const std::string& strSelfBaseURL,
                    BOOL bVOD, DWORD dwSecInLoop, BOOL bOnlyGetData, BOOL bMobile, const std::string& strTempPath,
                    BOOL bContentPages, const std::string& strConfID);

    int Init(DWORD dwIndex, BOOL bGetPageData, BOOL bContentPages) override;
    int Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bAllAtOnce) override;
    int Pause(BOOL bPause) override;
    int Stop() override;
    int Skip(DWORD dwTimeStamp, DWORD& dwRealTimeStamp) override;
    // The key frame times on either side of dwTimeStamp: the one at or
    // before it, and the next one.
    int QueryTimestamp(DWORD dwTimeStamp, DWORD& dwKeyTimeStamp, DWORD& dwNextKeyTimeStamp) override;
    int QueryDocumentXML(std::string& strXML, BOOL bWholeConf) override;
    int SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData) override;
    int SkipByGetGroupVideoNeedAVG(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData,
                                   bool bNeedAVG) override;
    int GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& listData) override;
    int GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwCount) override;
    // 10008 for a factor that is not positive: it would stop the clock.
    int Speed(float fSpeed) override;
    void HandDue() override;

    void OnTimer(CTimerWrapper* pTimer) override;

    PlayState GetState() const { return m_ps; }

private:
    // Preparing.
    int LocalPlay(const std::string& strRequest, const std::string& strBase);
    int RemotePlay(const std::string& strRequest);
    int StartPlay(const std::string& strPath, BOOL bMarkPrepared, BOOL bNeedAllFiles);
    void PollDownload();
    void CallbackInitParameter(DWORD dwIndex);
    void ReportInitFailure(int nResult);

    // Delivery.
    ULONGLONG Now() const { return m_clock(); }
    // The source's next unit; false once it has none left. It reports the
    // end of the main data once and goes on with the index and the sub
    // file behind it, so only a second failure in a row ends the recording.
    bool ReadUnit(CFlvData& unit);
    // Page units due up to the read-ahead of the last unit read.
    void TakeDuePages(std::list<CFlvData>& pages);
    void DeliverBatch(DWORD dwWindow);
    // Hands over what is due, a batch at most; true when more is due.
    bool DeliverPaced();
    // Every unit, media or event, is due at its own time, however long the
    // recording has none before it.
    bool IsDue(DWORD dwTime, double dElapsed) const;
    // A due unit into the batch, on the delivered timeline.
    void HandOver(CFlvData& unit, std::list<CFlvData>& batch);
    // How far past the clock's start the recording is due, the sound lead
    // included, `dElapsed` ms after it.
    double Reach(double dElapsed) const;
    // Nothing more is due: the sink hears how far the clock hands over.
    void ReportReached(double dElapsed);
    // The clock stands where it is (a pause, a change of speed, in a
    // stretch without media too), to go on from there.
    void HoldClock();
    void LogStatistics(ULONGLONG now, DWORD dwElapsed);
    void RestartStatistics(ULONGLONG now);
    void SchedulePlayTimer();
    void ResumeBeforeSeek(const char* szLog);
    void ContinueAfterSeek();

    IDFlvReaderSink* m_pSink = nullptr;
    std::unique_ptr<CLocalPlayback> m_LocalPlayback;
    CSmartPointer<IRemoteSource> m_RemotePlayback;
    RemoteSourceFactory m_remoteFactory;
    PollDelays m_pollDelays;
    Clock m_clock;
    DWORD m_dwMSecInLoop = kTickMSec;
    DWORD m_dwFirstBatchMSec = 0;
    BOOL m_bVOD = FALSE;
    PlayState m_ps = PS_NONE;
    CTimerWrapper m_PlayTimer;
    CTimerWrapper m_StartTimer;

    DWORD m_dwLastTimeStamp = 0;
    ULONGLONG m_dwFirstTick = 0;
    DWORD m_dwSkipBase = 0;
    DWORD m_dwDiffTime = 0;
    DWORD m_dwStartTimeStamp = 0;
    DWORD m_dwStartValue = kNone;
    ULONGLONG m_llStartTick = kNone;
    float m_fSpeed = 1.0f;
    std::unique_ptr<CFlvData> m_pLastFlv;
    DWORD m_dwDumpNum = 0;
    DWORD m_dwDumpAudioNum = 0;
    ULONGLONG m_llNextStatTick = 0;
    ULONGLONG m_llLastStatTick = 0;

    BOOL m_bCanCallInit = FALSE;
    int m_nInitResult = RV_OK;
    BOOL m_bOnlyGetData = FALSE;
    BOOL m_bMobile = FALSE;
    std::string m_strTempPath;
    BOOL m_bGetPageData = TRUE;
    BOOL m_bContentPages = FALSE;
    std::string m_strConfID;
    BOOL m_bHasConfID = FALSE;
    CPageIndex m_pageIndex;
    std::list<CFlvData> m_PageList;
};

// Makes a reader and prepares its recording; null when that cannot start.
STROVIK_EXTERN_C IDFlvReader* CreateDFlvReader(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                                               const std::string& strSelfBaseURL, BOOL bVOD, DWORD dwSecInLoop,
                                               BOOL bOnlyGetData, BOOL bMobile, const std::string& strTempPath,
                                               BOOL bContentPages, const std::string& strConfID);
// Ends any reader made by a creation function; null is ignored. Returns 0.
STROVIK_EXTERN_C int DestroyDFlvReader(IDFlvReader* pReader);
