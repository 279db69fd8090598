// Plays a recorded session that the service offers as HLS: an audio+video
// and an audio-only M3U8 playlist of MPEG-TS segments, beside the record
// index with its page, annotation and chat files. Every file is fetched from
// a list of CDN base URLs into a cache folder (three requests: playlists and
// segments, index data files, the other files), segments are demultiplexed
// whole and their audio and video handed to the sink on a 20-ms tick, at
// their time on the recording's timeline times the playback speed.
//
// Everything runs on the thread that created the reader: the IDFlvReader
// calls, the five timers and the HTTP callbacks; nothing is locked. The
// player owns the reader and deletes it through IDFlvReader.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/export.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/fetch_patience.h"
#include "http/http_request.h"
#include "media/ts2flv_h264.h"
#include "media/ts_reader.h"
#include "playback/index/data_time_stamp_pair.h"
#include "playback/index/page_index.h"
#include "playback/index/vod_chat.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/dflv_reader.h"
#include "playback/reader/page_file_tries.h"
#include "playback/reader/shown_at_seek.h"
#include "playback/reader/tag_timeline.h"
#include "playback/sources/hls/cdn_bandwidth.h"
#include "playback/sources/hls/held_segment.h"
#include "playback/sources/hls/hls_file_tries.h"

// One segment of a playlist; times in ms from the playlist's start.
class CM3u8SubInfo
{
public:
    DWORD m_dwStartTimeStamp = 0;
    DWORD m_dwStopTimeStamp = 0;
    // Relative to a base URL and to the cache folder.
    std::string m_strFileName;
};

class CHlsPlayer : public IDFlvReader, public CTimerWrapperSink, public IHttpRequestSink, public IVodChatGetSink
{
public:
    // m_ps
    enum PlayState : int {
        PS_NONE = 0,  // the first playlist is not parsed yet
        PS_INIT = 1,  // OnInit(0) went to the sink; Start is allowed
        PS_PLAY = 2,
        PS_PAUSE = 3,
        PS_STOP = 4,
    };

    static constexpr DWORD kNone = 0xFFFFFFFF;
    static constexpr double kPlaySeconds = 0.02;
    static constexpr double kIdleSeconds = 0.05;
    static constexpr double kTimeoutSeconds = 1.5;
    // Segments fetched beyond the next one to download.
    static constexpr DWORD kDownloadWindow = 15;
    // Below this rate a data or other file's CDN counts as slow.
    static constexpr DWORD kSideFileBps = 102400;
    // The application's audio queue at which delivery waits: far past the
    // pieces of PCM the sound lead holds at any speed (at 4x, about 170
    // from 1024-sample AAC frames at 44.1 kHz), for an application whose
    // output does not play.
    static constexpr int kMaxAudioQueue = 512;
    // How long the end waits for the page files of the events left.
    static constexpr DWORD kLastPagesWaitMs = 5000;

    CHlsPlayer(IDFlvReaderSink* pSink, std::vector<std::string> vectorBaseURL, const std::string& strXmlFile,
               const std::string& strM3u8Path, const std::string& strM3u8AudioOnlyPath,
               const std::string& strCachePath, DWORD dwBandwidth, BOOL bAudioOnly, BOOL bMobile, BOOL bDocBySWF,
               const std::string& RecordID);
    ~CHlsPlayer() override;
    CHlsPlayer(const CHlsPlayer&) = delete;
    CHlsPlayer& operator=(const CHlsPlayer&) = delete;

    // 0; 10001 for a bad configuration; else the first playlist step's result.
    int Init(DWORD dwInitTime, BOOL bDocByData, BOOL bDocBySwf) override;
    // 10015 unless ready.
    int Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bForceGetAllDataInCall) override;
    int Pause(BOOL bPause) override;
    int Stop() override;
    int Skip(DWORD dwTimeStamp, DWORD& dwRealSkipTime) override;
    // Not supported by this reader: 10004.
    int QueryTimestamp(DWORD dwTimeStamp, DWORD& dwKeyTimeStamp, DWORD& dwPos) override;
    int QueryDocumentXML(std::string& strXML, BOOL bWholeConf) override;
    // The picture group up to the target goes into the list, not to the sink.
    int SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>& list) override;
    int GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& list) override;
    int GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwNum) override;
    int Speed(float nSpeed) override;
    void HandDue() override;
    // The record index is in the cache folder now.
    int NotifyXmlOK() override;
    int CloseVideo(BYTE bClose) override;

    void OnTimer(CTimerWrapper* pTimer) override;
    // The chat history saved for a recording without chat of its own.
    void OnChatGetEnd(const std::string& strChatFile) override;
    void OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data) override;
    // 10001 when the wanted playlist has no name.
    int SwitchAudioOnly(BOOL bAudioOnly);

    PlayState GetState() const { return static_cast<PlayState>(m_ps); }

private:
    typedef std::list<CSmartPointer<CTsTag>> TagList;

    // Object and state (hls_player.cpp).
    BOOL GetInfoByIndex(DWORD dwIndex, CM3u8SubInfo& info, BOOL bAudioOnly) const;
    const std::string& PlaylistName(BOOL bAudioOnly) const;
    CHlsFileTries& PlaylistTries(BOOL bAudioOnly);
    void ReportInitFailure(int nResult);
    // A file that cannot be had or kept, said to the sink once for its code.
    void SayFault(const std::string& strName, int nCode);

    // Cache, downloads and CDN choice (hls_player_download.cpp).
    // The cache path of a file of the recording; false for a name that
    // would leave the cache folder.
    bool CachePath(const std::string& strName, std::string& strPath) const;
    // Cached, and what its name says it is: a file found that is not goes.
    bool IsCached(const std::string& strName) const;
    // A body that came whole can be the file its name says; logged if not.
    bool CouldBeTheFile(const std::string& strName, const std::string& strBody) const;
    // Cached, or held in memory because it cannot be kept.
    bool IsSegmentHere(const std::string& strName) const;
    // Moves a request's CDN index to the next choice and logs the line; a
    // CDN that failed the file of `tries` is passed over while one has not.
    void SwitchCdn(DWORD& dwIndex, const char* szLine, const CHlsFileTries* tries = nullptr);
    // The index of the segment play waits for: the one a pending seek
    // loads, else the one to play.
    DWORD AwaitedSegment() const;
    void OnDownloadTimer();
    void OnTimeoutTimer();
    void OnDataTimer();
    void OnOtherTimer();
    // bMissing: the answer says the file is not there (an error status other
    // than the server's own); any other failure is a try that may do later.
    void OnSegmentEnd(int nResult, bool bMissing, CDataPackage& data);
    void OnDataEnd(int nResult, bool bMissing, CDataPackage& data);
    void OnOtherEnd(int nResult, bool bMissing, CDataPackage& data);
    // The running segment's try failed: asked again a while later, or,
    // its tries spent, passed over where play waits for it and left to rest
    // until play reaches it where play does not.
    void OnSegmentFailed(int nResult, bool bMissing);
    void PassOverAwaitedSegment();
    // Segments brought no byte for the patience bound, and play waits for
    // one: the fault is said, and the session ends.
    void EndForSegment(int nResult);
    // A playlist the other request cannot have: a switch waiting for it
    // fails, play going on with the playlist it has.
    void GiveUpPlaylist(const std::string& strName, int nResult);
    // Starts a request's download from a CDN; the HTTP layer's result.
    int StartGet(CSmartPointer<IHttpRequest>& request, DWORD dwCdn, const std::string& strName);

    // Playlists (hls_player_playlist.cpp).
    int ParseM3u8(const std::string& strData, const std::string& strPrefix, std::vector<CM3u8SubInfo>& list);
    int ProsseM3u8(const std::string& strData, BOOL bIsFile, BOOL bAudioOnly);
    int DownloadFirstM3u8();
    void OnFirstM3u8End(int nResult, bool bMissing, CDataPackage& data);
    // The second playlist, or one a switch queued, from a body or the cache.
    void OnM3u8Arrival(const std::string& strName, const std::string& strData, BOOL bIsFile);
    void CompleteSwitch(BOOL bAudioOnly, const char* szLine);

    // Record index, chat and pages (hls_player_record.cpp).
    int ProsseRecordXml(const std::string& strFileName);
    void OnIndexFileArrival(const std::string& strPath);
    void GetPageURL(DWORD dwStart, DWORD dwEnd, std::string& strText);
    // A page event reached, its file not cached: true while the event waits
    // for it (it is asked for first), false once the event is passed over.
    bool AwaitPageFile(const CDataTimeStampPair& dt);
    // Side files not merged yet whose tries ahead are spent are asked for
    // again once per page event reached (pass none after a seek): play
    // reached a new place, where their records may lie.
    void AskForSideFilesAgain(const CDataTimeStampPair* pPage);

    // Delivery (hls_player_delivery.cpp).
    int Play();
    void HandleTsData();
    // Which events are due: those the media have passed; those the clock
    // has reached too, where the recording has no media for a while; or
    // every one left.
    enum class EventsDue { kPassed, kReached, kAll };
    // Moves the due events into the list; false while one waits for its
    // time or its page file.
    bool DeliverEvents(std::list<CFlvData>& list, EventsDue due);
    // Past the last segment: the events left, then OnStop once none waits.
    void EndOfPlay();
    // OnPackage with the units, unless there are none.
    void HandOut(const std::list<CFlvData>& list);
    // 10001 while the page file is not cached (the event waits); 10008 for
    // a page name that would leave the cache folder (the event is dropped).
    int DataChange(const CDataTimeStampPair& dt, CFlvData& out);
    // Due by the clock, dwLeadMs ahead of the sound heard.
    bool IsDue(DWORD dwTime, DWORD dwNow, DWORD dwLeadMs) const;
    // The recording's time the delivery clock stands at; kNone unless it runs.
    DWORD ClockPosition(DWORD dwNow) const;
    // Nothing more is due: the sink hears how far the clock hands over.
    void ReportReached(DWORD dwNow);
    // The clock stands where it is (a pause, a change of speed, in a
    // stretch without media too), to go on from there with the next unit.
    void HoldClock();
    void LogFirstUnit(const CTsTag& tag, DWORD dwAdjusted);
    void PrintStatus();
    void RestartPlayTimer();

    // Seeking (hls_player_seek.cpp).
    // Resumes a paused reader first; 10001 unless playing then. bEvents:
    // the index's events go on from the time too; a switch between the
    // playlists moves the media only, the events going on where they were.
    int SkipWhilePlaying(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>* pList, bool bEvents);
    int Skip_i(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>* pList, bool bEvents);
    // The event cursor and the page in force at the time; the end of a
    // screen share that play was in.
    void SeekEvents(DWORD dwTimeStamp, bool bWasInShare);
    int SeekAV(std::list<CFlvData>* pList);
    // Loads the seek segment(s) into m_tags; false while one is missing.
    bool LoadSeekTags();
    void DeliverSeekGroup(std::list<CFlvData>* pList);
    BOOL GetInfoByTimeStamp(DWORD dwTimeStamp, CM3u8SubInfo& info, DWORD& dwIndex, BOOL bAudioOnly) const;
    DWORD GetTotalTimeByHls(BOOL bAudioOnly) const;
    void ForceDownload(DWORD dwIndex);

    // Segment tags and units (hls_player_tags.cpp).
    // The segment's tags into m_tags, from the cache or from memory.
    int ReadSegment(const CM3u8SubInfo& info);
    int GetAllTags(const std::string& strFile, CTSReader* ptsreader, BOOL bMemFile, BOOL bFinished,
                   BOOL bNeedInit);
    int Assign(CFlvData& data, DWORD dwTimeStamp, const CTsTag& tag);
    DWORD AdjustedTime(const CTsTag& tag) const;
    // The recording's time of a tag of the run, a break of the clock
    // bridged; again for the same tag, the same time.
    DWORD PlacedTime(const CTsTag& tag);
    // A run of tags begins, which the playlist places.
    void RestartTimeline();

    // Configuration.
    IDFlvReaderSink* m_pSink;
    std::vector<std::string> m_vectorBaseURL;
    CCdnBandwidth m_cdns;
    std::string m_strXmlFileName;
    std::string m_strM3u8FileName;
    std::string m_strM3u8AudioFileName;
    std::string m_strCachePath;
    DWORD m_dwBandwidth;
    BYTE m_bAudioOnly;
    BYTE m_bMobile;
    BYTE m_bDocBySWF;
    BYTE m_bDocByData = 0;
    std::string m_strRecordID;
    BYTE m_bHaveRecordID;

    // State.
    int m_ps = PS_NONE;
    float m_nSpeed = 1.0f;
    BYTE m_bRecordXmlOK = 0;
    BYTE m_bM3u8OK = 0;
    BYTE m_bM3u8AudioOnlyOK = 0;
    BYTE m_bWaitSwitchAudioVideo = 0;
    BYTE m_bWaitSwitchAudioOnly = 0;
    BYTE m_bNoVideo = 0;
    DWORD m_dwStartSeekTime = kNone;

    // Playlists and downloads.
    std::vector<CM3u8SubInfo> m_m3u8s;
    std::vector<CM3u8SubInfo> m_m3u8audios;
    DWORD m_dwSegDuration = 0;
    std::string m_strCacheM3u8;
    // The tries of each playlist, of the segment the main request fetches,
    // and of the file the data and the other request fetch.
    CHlsFileTries m_triesM3u8;
    CHlsFileTries m_triesM3u8Audio;
    CHlsFileTries m_triesSegment;
    // Since the first segment request after the last segment that came;
    // not waiting while segments come.
    CFetchPatience m_segmentPatience;
    CHlsFileTries m_triesData;
    CHlsFileTries m_triesOther;
    CHeldSegment m_heldSegment;
    // Cached files found to be what their names say: each looked at once.
    mutable std::set<std::string> m_filesJudged;
    // The files and codes said to the sink.
    std::set<std::pair<std::string, int>> m_faultsSaid;
    // The code of each page or side file's last failure, said once it costs
    // its event.
    std::map<std::string, int> m_fileFaults;
    std::string m_strCacheTs;
    BYTE m_bPlayInDownload = 0;
    BYTE m_bIsDownLoading = 0;
    DWORD m_dwCurIndex = 0;
    DWORD m_dwCurDlIndex = 0;
    DWORD m_dwEndDlIndex = 0;
    std::string m_strCurDownloadTsFile;
    DWORD m_dwDownloadStartTick = 0;
    DWORD m_dwOffset_hls = 0;
    std::list<std::string> m_downloads;
    // The page file the data request fetches now; empty while it is idle.
    std::string m_strCurDownloadDataFile;
    CPageFileTries m_pageTries;
    std::list<std::string> m_downloads_other;
    std::string m_strCurDownloadOtherFile;
    DWORD m_dwCurUrlIndex_hls = 0;
    DWORD m_dwCurUrlIndex_data = 0;
    DWORD m_dwCurUrlIndex_other = 0;
    CSmartPointer<IHttpRequest> m_pRequestHls;
    CSmartPointer<IHttpRequest> m_pRequestData;
    CSmartPointer<IHttpRequest> m_pRequestOther;

    // Timers.
    CTimerWrapper m_timerPlay;
    CTimerWrapper m_timerDownload;
    CTimerWrapper m_timerData;
    CTimerWrapper m_timerOther;
    CTimerWrapper m_timerTimeout;

    // Record index, documents and chat.
    CXmlReader m_xmlReader;
    std::string m_strChatFile;
    CSmartPointer<CVodChat> m_pVodChat;
    std::string m_strAnnoFile;
    CPageIndex m_pageIndex;
    CDataTimeStampPair* m_pCurDataItem = nullptr;
    // The layout in force that GetPageAnnoByTimeStamp handed at the last seek.
    CShownAtSeek m_shownAtSeek;
    // The event whose wait for its page file is logged already.
    const CDataTimeStampPair* m_pWaitLogged = nullptr;
    // The page event that last asked for the side files again.
    const CDataTimeStampPair* m_pSidesAskedAt = nullptr;

    // Playback.
    CTSReader m_tsReader;
    CTs2FlvH264 m_ts2flv;
    TagList m_tags;
    TagList m_seekTags;
    DWORD m_seek_process_index = 0;
    DWORD m_dwSeekIndex = 0;
    DWORD m_dwSeekTimeStamp = 0;
    DWORD m_dwStartTime = kNone;
    DWORD m_dwStartTsTime = 0;
    DWORD m_dwStartAdjustTime = kNone;
    DWORD m_dwStartTagTime = kNone;
    DWORD m_dwLastTagTime = 0;
    CTagTimeline m_timeline;
    // The tick at which play reached the end; kNone before.
    DWORD m_dwEndTick = kNone;
    // The sink has heard of the end: it hears of it once.
    BYTE m_bStopSent = 0;
    BYTE m_waiting_play = 0;
    BYTE m_bWaitNotified = 0;
    BYTE m_bFirstVideoFrame = 0;
    BYTE m_bFirstAudioFrame = 0;
    BYTE m_bMp3Warned = 0;
    DWORD m_dwOpenAudioTick;
    DWORD m_dwOpenVideoTick;
    DWORD m_dwLastStatusTick = 0;
};

// A new reader with these settings, owned by the caller.
STROVIK_EXTERN_C IDFlvReader* CreateHlsPlayer(IDFlvReaderSink* pSink, std::vector<std::string> vectorBaseURL,
                                              const std::string& strXmlFile, const std::string& strM3u8Path,
                                              const std::string& strM3u8AudioOnlyPath,
                                              const std::string& strCachePath, DWORD dwBandwidth, BOOL bAudioOnly,
                                              BOOL bMobile, BOOL bDocBySWF, const std::string& RecordID);
