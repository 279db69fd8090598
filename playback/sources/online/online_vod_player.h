// Plays a recorded session straight from the service: fetches the record
// index into a local folder, then the FLV file of the sub-record playback
// needs (and the next one ahead of it), the page files and the annotation
// and chat side files; reads the FLV files from disk while they download and
// hands the audio, video and timed index events to its sink on a 5-ms tick,
// at their time on the recording's timeline.
//
// Everything runs on the thread that created the reader: the HTTP callbacks,
// the chat callback and the timers come back there; nothing is locked. The
// player owns the reader and deletes it through IDFlvReader.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/export.h"
#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/fetch_patience.h"
#include "http/http_simple_get.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "playback/index/data_time_stamp_pair.h"
#include "playback/index/page_index.h"
#include "playback/index/sub_record.h"
#include "playback/index/vod_chat.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/dflv_reader.h"
#include "playback/reader/sound_lead.h"
#include "playback/reader/flv_data.h"
#include "playback/reader/page_file_tries.h"
#include "playback/reader/shown_at_seek.h"
#include "playback/reader/tag_timeline.h"
#include "playback/sources/online/transfer_folder.h"

class COnlineVodPlayer : public IDFlvReader,
                         public IHttpSimpleGetSink,
                         public IVodChatGetSink,
                         public CTimerWrapperSink
{
public:
    enum PlayState : int {
        PS_NONE = 0,  // the record index is not processed yet
        PS_INIT = 1,  // the index stage is over; Start is allowed
        PS_PLAY = 2,
        PS_PAUSE = 3,
    };

    static constexpr DWORD kAllOnes = 0xFFFFFFFF;
    static constexpr int kNoIndex = -1;
    static constexpr double kTickSeconds = 0.005;
    // While the main request fetches another file, a download waits so long.
    static constexpr double kRetrySeconds = 1.0;
    static constexpr double kFirstWaitSeconds = 2.0;
    static constexpr double kWaitAgainSeconds = 1.0;
    // How long the end waits for the page files of the events left.
    static constexpr DWORD kLastPagesWaitMs = 5000;

    // bComplete: the index (and what was fetched with it) is already in the
    // folder. Otherwise the folder's files are fetched afresh; either way
    // they are left where they are, for another player may play from them.
    explicit COnlineVodPlayer(BYTE bComplete);
    ~COnlineVodPlayer() override;
    COnlineVodPlayer(const COnlineVodPlayer&) = delete;
    COnlineVodPlayer& operator=(const COnlineVodPlayer&) = delete;

    // 0; 10015 when already prepared; 10008 for an empty URL or a folder
    // that is not an absolute folder of its own; 10001 for a URL without
    // '/'; else the index request's start result.
    int InitPrepare(IDFlvReaderSink* pSink, const std::string& strRequestFile, const std::string& strSavePath,
                    BOOL bMobile, BOOL bDocBySwf, const std::string& strChatID);

    int Init(DWORD dwIndex, BOOL bDocByData, BOOL bDocBySwf) override;
    int Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bAllAtOnce) override;
    int Pause(BOOL bPause) override;
    int Stop() override;
    int Skip(DWORD dwTimeStamp, DWORD& dwRealTimeStamp) override;
    // Not supported by this reader: 10004.
    int QueryTimestamp(DWORD dwTimeStamp, DWORD& dwKeyTimeStamp, DWORD& dwPos) override;
    int QueryDocumentXML(std::string& strXML, BOOL bWholeConf) override;
    // The key-frame group reaches the sink through OnPackage; the list is
    // not touched.
    int SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData) override;
    int GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& listData) override;
    int GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwCount) override;
    int Speed(float fSpeed) override;
    void HandDue() override;

    void OnTimer(CTimerWrapper* pTimer) override;
    void OnInit(int nResult, CHttpSimpleGet* pRequest) override;
    void OnEnd(int nResult, CHttpSimpleGet* pRequest) override;
    // The chat history fetched for a recording without chat of its own.
    void OnChatGetEnd(const std::string& strChatFile) override;

    PlayState GetState() const { return m_ps; }

private:
    // Index stage and handshake.
    // Starts the index's transfer (m_strIndexURL); its start result.
    int AskForIndex();
    // Asked again at its pace, or given up.
    void OnIndexFailed(int nCode);
    // The index cannot be had: said, and the open fails.
    void FailIndex(int nCode);
    void GetXML(const std::string& strPath);
    void HandshakeInit(int nResult);
    // For a recording whose index names no chat of its own.
    void StartChatFetch();
    void ReportInit(int nResult);
    // Every FLV the index names stays inside the folder.
    bool MediaNamesAreSafe() const;
    // Keeps the folders the recording's file names hold: no file of the
    // recording can take such a name, and a page or side file named so is
    // said not to be had.
    void NoteFolderNames();

    // Downloads.
    void Download(DWORD dwIndex);
    void OrderPageFiles();
    void StartNextPage();
    // Queues a page or side file, first or last, unless it is on its way.
    void Ask(const std::string& strName, bool bFirst);
    // Side files not merged yet whose tries ahead are spent are asked for
    // again: play reached a new place, where their records may lie.
    void AskForSideFilesAgain();
    // The side files not merged yet: merged when the folder holds them,
    // else fetched.
    void AskForSideFiles();
    bool IsDownloaded(const std::string& strName) const;
    // A transfer of this session brought the file whole.
    bool IsDone(const std::string& strPath) const;
    // The FLV part is in the folder and can be the part: fetched whole in
    // this session, or found there with its beginning and length sound.
    bool IsPartInFolder(const std::string& strName) const;
    // Where the index places the part's last key frame or sound entry; 0
    // when it places none.
    DWORD LastIndexedPosition(const std::string& strName) const;
    // Where a file of the recording is saved; false for a name that would
    // leave the folder, or that is the folder of another file's name.
    bool SavePathOf(const std::string& strName, std::string& strPath) const;
    // Where a transfer of a file of the recording writes, until it is whole;
    // false for a name that would leave the folder, or no room to write.
    bool TransferPathOf(const std::string& strName, std::string& strPath);
    // nCode: the fault as the sink hears it.
    void OnRequestFailed(int nCode, CHttpSimpleGet* pRequest);
    // The page or side file's transfer failed: asked again a while later,
    // or left to rest.
    void OnPageFailed(int nCode);
    void OnPageRetryTimer();
    // The main request's retry timer: the index while it is not processed,
    // else the FLV at m_nIndex.
    void OnRetryTimer();
    // Starts the FLV's transfer on the main request, or gives it up when it
    // cannot start.
    void FetchPart(const std::string& strName);
    // The three below take the name by value: callers pass the members
    // they empty.
    // A transfer of the FLV failed, dwHeld its bytes held then and `tried`
    // since when it brought no byte: asked again at its pace, or given up
    // (a server's answer that is not the file once the pace is spent, any
    // fault once the file brought no byte for the patience bound).
    void OnFlvFailed(std::string strName, int nCode, DWORD dwHeld, const CFetchPatience& tried);
    // The FLV is not asked for again until play reaches it; play that
    // waits for it ends.
    void GiveUpFlv(std::string strName, int nCode);
    // Play waits for an FLV that cannot be had: the fault is said, play ends.
    void EndForPart(std::string strName, int nCode);
    // A transfer that ended whole whose file cannot take its name in the
    // folder: the index fails the open, an FLV is given up, a page or side
    // file is one that cannot be had.
    void OnFileNotKept(CHttpSimpleGet* pRequest);
    // The request's file, which ended whole, can be what it fetched: the
    // index, the FLV part or the page or side file its name says.
    bool CouldBeTheFile(CHttpSimpleGet* pRequest) const;
    // A fault of a file of the recording, said to the sink once per file
    // and code.
    void SayFault(const std::string& strName, int nCode);
    // A file of the folder that is a side file not merged yet is merged.
    void MergeSideFile(const std::string& strPath);
    void OnFlvComplete(const std::string& strSavePath);
    int GetSubFlvInfo(DWORD dwTimeStamp, std::string& strName, DWORD& dwStart, DWORD& dwStop, DWORD& dwIndex,
                      const std::string& strPassOver) const;
    DWORD GetLastTimeStampOfSub(DWORD dwIndex) const;

    // Delivery.
    int Play(DWORD dwTimeStamp, const std::string& strFile, BOOL bNoPassOver);
    // A reader on a file of the folder, its header read; null when it
    // fails. The index places the file: its tags count from their times.
    std::unique_ptr<CFlvReader> OpenFlv(const std::string& strPath, BOOL bFinished);
    // Play goes on in the whole part at strPath; false (play ended) when it
    // cannot be read.
    bool OpenWholePart(const std::string& strName, const std::string& strPath);
    void OnPlayTimer();
    void OnWaitTimer();
    void FinishWait(const std::string& strSavePath);
    void EndOfFile(DWORD dwLastTime);
    // The media ended at dwTime: the events left, then OnStop.
    void EndOfRecording(DWORD dwTime);
    // The events left; OnStop once none waits. The play timer calls it
    // again while one does.
    void DeliverLast();
    // Reads the next tag with the sub-record's start added, placed on the
    // recording's timeline; 0 with null at a growing file's end, the
    // read's failure otherwise.
    int ReadTag(CSmartPointer<CKVFlvTag>& tag);
    bool IsTagDue(DWORD dwTime, DWORD dwNow) const;
    bool IsEventDue(DWORD dwTime, DWORD dwNow) const;
    // The recording's time past the clock's start that is due, the sound
    // lead included.
    float Elapsed(DWORD dwNow) const;
    // The recording's time the delivery clock stands at; kAllOnes until the
    // next tag starts it.
    DWORD ClockPosition(DWORD dwNow) const;
    // Nothing more is due: the sink hears how far the clock hands over.
    void ReportReached(DWORD dwNow);
    // The clock goes on from where it stands, but stands still at `dwFrom`,
    // where the media at hand begin: a new file, or data behind.
    void ContinueAt(DWORD dwFrom, DWORD dwNow);
    // How far play has come, for a side file's records: where the clock
    // stands, else the media handed over less the sound lead.
    DWORD PlayedTime() const;
    int Assign(CFlvData& data, CKVFlvTag& tag);
    // 10001 while its page file is not on disk (the event is held); 10008
    // for a page name that would leave the folder or a file that did not
    // come in the event's wait (the event is passed over).
    int DataChange(const CDataTimeStampPair& dt, CFlvData& data);
    // A page event reached: 0 once its file is on disk; else the event waits
    // while the file is asked for (10001), or is passed over (10008).
    int AwaitPageFile(const CDataTimeStampPair& dt);
    void DeliverEvents(std::list<CFlvData>& list, DWORD dwLastTag, DWORD dwNow);
    // Every event left, all due once the media ended; false while one waits
    // for its page file.
    bool DeliverRest(std::list<CFlvData>& list);
    // The pending event's unit into the list; false (it stays pending)
    // while its page file is not on disk, past the end only for a while.
    // What the last seek handed is passed over.
    bool TakeEvent(std::list<CFlvData>& list);

    // Seeking.
    int Skip_i(DWORD dwTimeStamp, DWORD& dwRealTimeStamp);
    int SeekAV();

    IDFlvReaderSink* m_pSink = nullptr;
    std::string m_strSavePath;
    CTransferFolder m_transfers;
    std::string m_strRequestFile;
    std::string m_strBaseURL;
    std::string m_strIndexName;
    // Where the index is asked for (a redirect's index once it named one),
    // whether lost connections are waited out, and the pace of its failures.
    std::string m_strIndexURL;
    BOOL m_bIndexForced = TRUE;
    CRetryPace m_indexPace;
    CSmartPointer<CHttpSimpleGet> m_main_request;
    CSmartPointer<CHttpSimpleGet> m_page_request;
    // The page or side file m_page_request fetches; empty while it is idle.
    std::string m_strPageFile;
    PlayState m_ps = PS_NONE;
    CXmlReader m_xmlReader;
    BOOL m_bCanCallInit = FALSE;
    int m_nInitResult = RV_OK;
    std::string m_strDownloadFLV;
    std::list<std::string> m_listPageFile;
    const std::list<CSmartPointer<CSubRecord>>* m_pRecords = nullptr;
    int m_nIndex = kNoIndex;
    // The sub-record of the file being played (m_nIndex runs ahead with
    // the downloads).
    int m_nPlayIndex = kNoIndex;
    std::unique_ptr<CFlvReader> m_reader;
    std::list<std::string> m_listDoneFile;
    CTimerWrapper m_timerRetry;
    CTimerWrapper m_timerPlay;
    CTimerWrapper m_timerWait;
    CTimerWrapper m_timerEnd;
    CTimerWrapper m_timerPageRetry;
    // Failed page and side files to ask for again when m_timerPageRetry fires.
    std::list<std::string> m_listPageRetry;
    CPageFileTries m_pageTries;
    std::string m_strDownloadingFLV;
    // The FLV whose transfers keep failing, their pace, and the bytes its
    // transfer held at the last failure: a try that brought more counts as
    // none failed.
    std::string m_strFailingFlv;
    CRetryPace m_flvPace;
    CFetchPatience m_flvPatience;
    DWORD m_dwFlvHeld = 0;
    // The faults said, by file and code.
    std::set<std::pair<std::string, int>> m_faultsSaid;
    // The folders the recording's file names hold.
    std::set<std::string> m_folderNames;
    BYTE m_byAudioKind = 1;
    BOOL m_bDocByData = FALSE;
    BOOL m_bDocBySwf = FALSE;
    std::string m_strAnnoFile;
    std::string m_strChatFile;
    BOOL m_bChatByID = FALSE;
    std::string m_strChatID;
    CSmartPointer<CVodChat> m_pVodChat;
    BYTE m_bComplete = 0;
    CPageIndex m_pageIndex;

    float m_fSpeed = 1.0f;
    DWORD m_dwStartTime = 0;
    DWORD m_dwOffsetTimeStamp = 0;
    DWORD m_dwFlvOffSetTime = 0;
    DWORD m_dwLastTagTimeStamp = 0;
    DWORD m_dwSeekTimeStamp = 0;
    // The media's end while the events left go, kAllOnes before it, and
    // the tick it came at.
    DWORD m_dwEndTime = kAllOnes;
    DWORD m_dwEndTick = 0;
    CSmartPointer<CKVFlvTag> m_pPendingTag;
    CTagTimeline m_timeline;
    CDataTimeStampPair* m_pCurDataItem = nullptr;
    // The layout in force that GetPageAnnoByTimeStamp handed at the last seek.
    CShownAtSeek m_shownAtSeek;
    // The event whose wait for its page file is logged already.
    const CDataTimeStampPair* m_pWaitLogged = nullptr;
    // The page event that last asked for the side files again.
    const CDataTimeStampPair* m_pSidesAskedAt = nullptr;
    // The time of the last media unit handed out: a side file's records
    // before it are past.
    DWORD m_dwHandedTime = 0;
    std::string m_strAACConfigure;
    BOOL m_bAddAdtsHeader = FALSE;
};

// Makes a reader and starts fetching its index; null when that cannot start.
STROVIK_EXTERN_C IDFlvReader* CreateOnlineVodReader(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                                                    const std::string& strSavePath, BOOL bMobile, BOOL bDocBySwf,
                                                    const std::string& strChatID, BOOL bComplete);

// A page file's bytes; 10011 when it cannot be opened.
int GetPageData(const std::string& strPath, std::string& content);
