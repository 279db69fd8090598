// The one folder download of the process, behind three exported functions:
// DownloadFlv starts it, GetRecordInfo reads the recording's facts from its
// index, DestroyDownloadFlv ends it. The download (CRecordDownload) owns a
// CRemotePlayback and reports its progress every 5 s to the sink.
//
// Everything runs on the thread that called DownloadFlv. The download is
// reference counted and deleted from a zero-delay timer after its last
// release, so a sink may end it from inside OnDownloadStatus; the reports
// end with the last release, so the sink may go as soon as it is ended.
#pragma once

#include <string>

#include "base/export.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "playback/download/remote_playback.h"

class IDFlvDownloadSink
{
public:
    // status: 0..99 running, 100 every file whole, 254 a file that cannot be
    // kept, 255 a file that cannot be had. bytes: the files completed since
    // the start.
    virtual void OnDownloadStatus(BYTE status, LONGLONG bytes) = 0;

protected:
    ~IDFlvDownloadSink() = default;
};

class CRecordDownload : public CTimerWrapperSink, public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    static constexpr double kReportSeconds = 5.0;

    // Starts the download (its own failure is reported later as 255),
    // which holds the folder's lock given, or takes it (255 while another
    // download holds it).
    CRecordDownload(const std::string& strXMLURL, const std::string& strSaveXMLFilename,
                    const std::string& strSavePath, BOOL bGetIndex, IDFlvDownloadSink* pSink, int nParseMode,
                    const std::string& strChatID, CDownloadFolderLock folderLock = CDownloadFolderLock());
    ~CRecordDownload() override;
    CRecordDownload(const CRecordDownload&) = delete;
    CRecordDownload& operator=(const CRecordDownload&) = delete;

    // Tests shorten the report period of the downloads made after.
    static void SetReportPeriod(const CTimeValueWrapper& period);

    void OnTimer(CTimerWrapper* timer) override;
    virtual int GetRecordInfo(CVodRecordInfo& info);

protected:
    // The last release ends the download's writing at once: the folder is
    // free for the next download as soon as this one is ended.
    void OnReferenceDestory() override;

private:
    CTimerWrapper m_timer;
    CSmartPointer<CRemotePlayback> m_pRemotePlayback;
    IDFlvDownloadSink* m_pSink;
};

// 0 started; 10015 while a download exists (that one goes on).
STROVIK_EXTERN_C int DownloadFlv(const std::string& strXMLURL, const std::string& strSaveXMLFilename,
                                 const std::string& strSavePath, BOOL bGetIndex, IDFlvDownloadSink* pSink,
                                 int nParseMode, const std::string& strChatID);
// DownloadFlv of a folder whose lock the caller holds: a download that
// starts takes it over (folderLock is left empty), else it stays.
int DownloadFlvHolding(CDownloadFolderLock& folderLock, const std::string& strXMLURL,
                       const std::string& strSaveXMLFilename, const std::string& strSavePath, BOOL bGetIndex,
                       IDFlvDownloadSink* pSink, int nParseMode, const std::string& strChatID);
// Always 0; callable from inside OnDownloadStatus.
STROVIK_EXTERN_C int DestroyDownloadFlv();
// 10001 without a download or before its index was read.
STROVIK_EXTERN_C int GetRecordInfo(CVodRecordInfo& info);
