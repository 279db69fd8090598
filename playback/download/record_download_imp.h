// The recording downloader the application holds (IDownloadService): asks
// the service's load balancer whether the user may download a recording,
// runs the process's folder download (DownloadFlv) into the save file's
// folder, turns its progress into IDownloadSink calls, reports the bytes to
// the service, and gives the record index its final name when done (until
// then it is kept as ".downloading.<save name>.xml"). Done (2) or failed
// (3, 32) is said once, and ends the folder download. The download holds
// its folder's lock (CDownloadFolderLock) from the call until it ends, so
// that a download of a folder another one writes is refused at the call.
//
// Thread: the thread that made it (the library's main thread) runs the
// permission answer, the progress and every sink call; Stop may come from
// another thread. Lifetime: CreateDownloadService to DestroyDownloadService.
#pragma once

#include <atomic>
#include <string>

#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/http_request.h"
#include "playback/download/record_download.h"
#include "playback/player/offline_player.h"

class CThreadWrapper;

class IDownloadSink
{
public:
    enum DownloadStatus : int {
        DS_REFUSED = 0,
        DS_STARTED = 1,
        DS_FINISHED = 2,
        DS_FAILED = 3,
        DS_WRITE_FAILED = 32,
    };

    // Every call names the download by the id given to Downlod.
    virtual void OnStatus(const char* strDownloadID, DownloadStatus status) = 0;
    virtual void OnProcess(const char* strDownloadID, BYTE percent) = 0;
    virtual void OnRecordInfo(const char* /*strDownloadID*/, CRecordInfo /*info*/) {}

protected:
    ~IDownloadSink() = default;
};

class IDownloadService
{
public:
    // 0 started or asked for; 10015 while one runs; 10008 a missing string,
    // an address that is not http(s) or a save path without a folder and a
    // file name; 10009 while another download, of this process or another,
    // writes the save path's folder; else the error of the first request,
    // and nothing runs.
    virtual int Downlod(const char* strURL, const char* strSaveFile, const char* strDownloadID,
                        IDownloadSink* pSink) = 0;
    // Ends the download and forgets the sink; always 0.
    virtual int Stop() = 0;

protected:
    ~IDownloadService() = default;
};

class CRecordDownloadImp : public IDownloadService, public IDFlvDownloadSink, public IHttpRequestSink,
                           public CTimerWrapperSink
{
public:
    static constexpr LONGLONG kReportStep = 5 * 1024 * 1024;
    // A load balancer that cannot be reached in this many tries ends the
    // download as failed.
    static constexpr DWORD kPermissionTries = 3;

    CRecordDownloadImp(const std::string& strAlbAddress, LONGLONG siteId, LONGLONG userId,
                       const std::string& userName, BOOL bMobile, int nServiceType, BOOL bDocBySWF, BOOL bWithChat);
    virtual ~CRecordDownloadImp();
    CRecordDownloadImp(const CRecordDownloadImp&) = delete;
    CRecordDownloadImp& operator=(const CRecordDownloadImp&) = delete;

    int Downlod(const char* strURL, const char* strSaveFile, const char* strDownloadID,
                IDownloadSink* pSink) override;
    int Stop() override;

    void OnDownloadStatus(BYTE percent, LONGLONG bytes) override;
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body) override;
    // The permission is asked again after a "-1", at the pace of a file
    // that keeps failing, so many times and no more.
    void OnTimer(CTimerWrapper* timer) override;

private:
    class CDownStopMsg;

    // An http address with a host (https already rewritten).
    static bool IsFetchableAddress(const std::string& url);
    // A folder and a file name.
    static bool IsSaveFilePath(const std::string& path);
    // The save file's folder, ending in '/'.
    static std::string FolderOf(const std::string& saveFile);
    // Where the record index is kept until the download is done; one an
    // earlier version kept beside the save file goes there.
    static std::string IndexWhileDownloading(const std::string& saveFile);
    static void MoveEarlierIndex(const std::string& saveFile);
    int CheckAllow();
    int Downlod_i();
    void Refuse();
    // Idle again; the sink hears the status.
    void End(IDownloadSink::DownloadStatus status);
    void Report2Alb(BYTE percent, LONGLONG bytes);
    void SendRecordInfo(IDownloadSink* sink);
    void Notify(IDownloadSink::DownloadStatus status);
    void DropRequest();

    std::atomic<bool> m_bDownloading{false};
    BYTE m_bDocBySWF;
    std::string m_strAlbAddress;
    std::atomic<IDownloadSink*> m_pSink{nullptr};
    BYTE m_bStarted = 0;
    std::string m_strDownloadID;
    LONGLONG m_llLastReportBytes = 0;
    CSmartPointer<IHttpRequest> m_pRequest;
    int m_nRequestState = 0;
    std::string m_strURL;
    std::string m_strSaveFile;
    int m_nSessionID = -1;
    BYTE m_bWithChat;
    CThreadWrapper* m_ownerThread;
    BYTE m_bRecordInfoSent = 0;
    CTimerWrapper m_retryTimer;
    CRetryPace m_permissionPace;
    // Held from Downlod until the folder download takes it over or the
    // download ends.
    CDownloadFolderLock m_folderLock;
};
