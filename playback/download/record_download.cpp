/*
 * Keeps the process's single download in a global smart pointer and forwards the exported calls to
 * it. The download object hands the work to its CRemotePlayback and uses a repeating timer to pass
 * percentage and size on to the sink. Ending it means dropping the global reference; the last
 * release then stops the timer and the playback.
 */
#include "playback/download/record_download.h"

#include "base/log_wrapper.h"

namespace {

CSmartPointer<CRecordDownload> g_pRecordDownload;
CTimeValueWrapper g_reportPeriod(CRecordDownload::kReportSeconds);

}  // namespace

CRecordDownload::CRecordDownload(const std::string& strXMLURL, const std::string& strSaveXMLFilename,
                                 const std::string& strSavePath, BOOL bGetIndex, IDFlvDownloadSink* pSink,
                                 int nParseMode, const std::string& strChatID, CDownloadFolderLock folderLock)
    : m_pRemotePlayback(new CRemotePlayback), m_pSink(pSink)
{
    // The lock is handed over before Init, so that the playback already holds the folder when it
    // starts.
    m_pRemotePlayback->HoldFolder(std::move(folderLock));
    m_pRemotePlayback->Init(strXMLURL, strSaveXMLFilename, strSavePath, bGetIndex, nParseMode, strChatID);
    m_timer.Schedule(this, g_reportPeriod, 0);
}

CRecordDownload::~CRecordDownload()
{
    RV_LOG_INFO_THIS("CRecordDownload::~CRecordDownload");
    m_timer.Cancel();
    m_pRemotePlayback = nullptr;
}

void CRecordDownload::OnReferenceDestory()
{
    // Done here and not left to the destructor, which runs only later from the zero-delay timer;
    // until then a report could still reach a sink that is gone.
    m_timer.Cancel();
    m_pRemotePlayback = nullptr;
    CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>::OnReferenceDestory();
}

void CRecordDownload::SetReportPeriod(const CTimeValueWrapper& period)
{
    // Read when a download is constructed, so one already running keeps its period.
    g_reportPeriod = period;
}

void CRecordDownload::OnTimer(CTimerWrapper* /*timer*/)
{
    if (m_pSink && m_pRemotePlayback.Get())
        m_pSink->OnDownloadStatus(m_pRemotePlayback->DownloadPercent(), m_pRemotePlayback->GetDownloadTotalSize());
}

int CRecordDownload::GetRecordInfo(CVodRecordInfo& info)
{
    if (!m_pRemotePlayback.Get())
        return RV_ERROR_FAILURE;
    return m_pRemotePlayback->GetRecordInfo(info);
}

int DownloadFlv(const std::string& strXMLURL, const std::string& strSaveXMLFilename, const std::string& strSavePath,
                BOOL bGetIndex, IDFlvDownloadSink* pSink, int nParseMode, const std::string& strChatID)
{
    // An empty lock: the download has to take the folder's lock itself.
    CDownloadFolderLock none;
    return DownloadFlvHolding(none, strXMLURL, strSaveXMLFilename, strSavePath, bGetIndex, pSink, nParseMode,
                              strChatID);
}

int DownloadFlvHolding(CDownloadFolderLock& folderLock, const std::string& strXMLURL,
                       const std::string& strSaveXMLFilename, const std::string& strSavePath, BOOL bGetIndex,
                       IDFlvDownloadSink* pSink, int nParseMode, const std::string& strChatID)
{
    // Checked before the lock is moved, so a refused caller still holds its own.
    if (g_pRecordDownload.Get()) {
        RV_LOG_WARN("DownloadFlv,HAVE instatnce");
        return RV_ERROR_INVALID_STATE;
    }
    g_pRecordDownload = new CRecordDownload(strXMLURL, strSaveXMLFilename, strSavePath, bGetIndex, pSink,
                                            nParseMode, strChatID, std::move(folderLock));
    return RV_OK;
}

int DestroyDownloadFlv()
{
    g_pRecordDownload = nullptr;
    return RV_OK;
}

int GetRecordInfo(CVodRecordInfo& info)
{
    if (!g_pRecordDownload.Get())
        return RV_ERROR_FAILURE;
    return g_pRecordDownload->GetRecordInfo(info);
}
