/*
 * Drives one download from the request for permission to the final status. Downlod checks its
 * arguments, takes the folder's lock and asks the service, if an address was given; the answer, or
 * its absence, leads to Downlod_i, which starts the process's folder download with this object as
 * its sink. From then on OnDownloadStatus carries progress to the service and to the caller's
 * sink, and ends the download on success or failure. m_bDownloading and m_nRequestState guard
 * against answers and timer calls that come too late.
 */
#include "playback/download/record_download_imp.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "http/http_log_text.h"
#include "http/http_url.h"
#include "http/plain_http_address.h"
#include "live/url_encoded.h"

namespace {

const char kIndexPrefix[] = ".downloading.";
const char kIndexSuffix[] = ".xml";

}  // namespace

// Ends the folder download on the downloader's own thread, then frees the
// folder the downloader held while it asked.
class CRecordDownloadImp::CDownStopMsg : public IMsg
{
public:
    explicit CDownStopMsg(CDownloadFolderLock&& lock) : m_lock(std::move(lock)) {}
    int OnMsgHandled() override
    {
        // The download ends before the lock is freed, so no other download enters the folder while
        // this one still writes.
        DestroyDownloadFlv();
        m_lock.Release();
        return RV_OK;
    }

private:
    CDownloadFolderLock m_lock;
};

// Remembers the constructing thread, because Stop must end the folder download there. An empty
// address leaves m_strAlbAddress empty, which switches off both the permission request and the
// reports.
CRecordDownloadImp::CRecordDownloadImp(const std::string& strAlbAddress, LONGLONG siteId, LONGLONG userId,
                                       const std::string& userName, BOOL bMobile, int nServiceType, BOOL bDocBySWF,
                                       BOOL bWithChat)
    : m_bDocBySWF(bDocBySWF ? 1 : 0),
      m_bWithChat(bWithChat ? 1 : 0),
      m_ownerThread(CThreadManager::Instance()->GetCurrentThread())
{
    if (!strAlbAddress.empty()) {
        m_strAlbAddress = strAlbAddress;
        // The base ends in exactly one slash before the path, and the whole string ends in "&", so
        // that later calls can append their own parameters directly.
        m_strAlbAddress += strAlbAddress.back() == '/' ? "albcmd/downloadreport?" : "/albcmd/downloadreport?";
        // Ids are written as unsigned: a siteId of -1 becomes 18446744073709551615.
        m_strAlbAddress += "siteid=" + std::to_string(static_cast<unsigned long long>(siteId)) +
                           "&servicetype=" + std::to_string(nServiceType) +
                           "&userid=" + std::to_string(static_cast<unsigned long long>(userId)) +
                           "&downloadtype=" + (bMobile ? "0" : "1") +
                           "&username=" + UrlEncoded(userName.empty() ? "null" : userName) + "&";
    }
    RV_LOG_INFO_THIS("m_strAlbAddress=" << AddressForLog(m_strAlbAddress));
}

CRecordDownloadImp::~CRecordDownloadImp()
{
    Stop();
    // Stop leaves the retry timer and the request alone, so both are cut off here before the
    // object they would call is gone.
    m_retryTimer.Cancel();
    DropRequest();
}

int CRecordDownloadImp::Downlod(const char* strURL, const char* strSaveFile, const char* strDownloadID,
                                IDownloadSink* pSink)
{
    if (m_bDownloading) {
        RV_ASSERT_FAILED("!m_bDownloading");
        return RV_ERROR_INVALID_STATE;
    }
    if (!strURL || !strSaveFile || !strDownloadID) {
        RV_ASSERT_FAILED("strURL && strSaveFile && strDownloadID");
        return RV_ERROR_INVALID_ARG;
    }
    RV_LOG_INFO_THIS("strSaveFile=" << strSaveFile << ", strURL=" << AddressForLog(strURL));
    std::string url = strURL;
    // Must come before the address check, which accepts only the http scheme.
    if (ConvertHttpsToHttp(url))
        RV_LOG_WARN_THIS("convert https to http m_strURL=" << AddressForLog(url));
    // What cannot be fetched or saved is refused here, not reported later.
    if (!IsFetchableAddress(url) || !IsSaveFilePath(strSaveFile)) {
        RV_LOG_WARN_THIS("refused, strSaveFile=" << strSaveFile << ", strURL=" << AddressForLog(url));
        return RV_ERROR_INVALID_ARG;
    }
    // One writer a folder: held from here until the download ends.
    if (m_folderLock.Take(FolderOf(strSaveFile)) == RV_ERROR_NOT_AVAILABLE)
        return RV_ERROR_NOT_AVAILABLE;
    // Set before CheckAllow, since OnRequestEnd and OnTimer do nothing while it is false.
    m_bDownloading = true;
    m_strDownloadID = strDownloadID;
    m_strURL = url;
    m_strSaveFile = strSaveFile;
    m_pSink = pSink;
    m_llLastReportBytes = 0;
    // -1 stands for no session; Report2Alb sends nothing while it is set.
    m_nSessionID = -1;
    m_permissionPace.Reset();
    // Without a service address this starts the download directly, so a failed start has already
    // told the sink DS_FAILED by the time the error is returned.
    const int rv = CheckAllow();
    if (RV_FAILED(rv)) {
        // Nothing was started: the next download may come.
        m_bDownloading = false;
        m_folderLock.Release();
    }
    return rv;
}

bool CRecordDownloadImp::IsFetchableAddress(const std::string& url)
{
    CHttpUrl parsed;
    return parsed.Initialize(url) && parsed.GetScheme() == CHttpUrl::s_schemeHttp &&
           !parsed.GetHostName().empty();
}

bool CRecordDownloadImp::IsSaveFilePath(const std::string& path)
{
    // A folder and a file name in it.
    const std::string::size_type slash = path.rfind('/');
    // "/d/rec" passes; "rec" has no folder and "/d/" has no file name.
    return slash != std::string::npos && slash + 1 < path.size();
}

std::string CRecordDownloadImp::FolderOf(const std::string& saveFile)
{
    // Keeps the trailing slash. Without any slash, npos + 1 wraps to 0 and the folder is empty.
    return saveFile.substr(0, saveFile.rfind('/') + 1);
}

std::string CRecordDownloadImp::IndexWhileDownloading(const std::string& saveFile)
{
    const std::string folder = FolderOf(saveFile);
    // "/d/rec" becomes "/d/.downloading.rec.xml", so an unfinished index never stands under the
    // final name.
    return folder + kIndexPrefix + saveFile.substr(folder.size()) + kIndexSuffix;
}

void CRecordDownloadImp::MoveEarlierIndex(const std::string& saveFile)
{
    const std::string earlier = saveFile + kIndexSuffix;
    const std::string index = IndexWhileDownloading(saveFile);
    // Moved only when no working index exists, because rename would replace it.
    if (access(earlier.c_str(), R_OK) == 0 && access(index.c_str(), F_OK) != 0 &&
        std::rename(earlier.c_str(), index.c_str()) == 0)
        RV_LOG_INFO("the index of an earlier download goes on as " << index);
}

int CRecordDownloadImp::CheckAllow()
{
    if (m_strAlbAddress.empty())
        return Downlod_i();
    // 1 means the answer is awaited, 2 that it came; only state 1 lets an answer or the retry
    // timer act.
    m_nRequestState = 1;
    // An earlier request loses its sink first, so its answer can't be taken for that of the new
    // one.
    DropRequest();
    m_pRequest = CreateHttpRequest();
    if (!m_pRequest.Get())
        return RV_ERROR_OUT_OF_MEMORY;
    return m_pRequest->Get(m_strAlbAddress + "type=0&confid=" + UrlEncoded(m_strDownloadID), this,
                           kPermissionTries, 0, FALSE);
}

// Sorts the answer into four outcomes: fail, download without reports, ask again, or take the
// number as the session and start.
void CRecordDownloadImp::OnRequestEnd(int result, IHttpRequest* /*request*/, CDataPackage& body)
{
    const std::string answer = body.FlattenPackage();
    RV_LOG_INFO_THIS("rv=" << result << ", strData=" << answer);
    // An answer that comes after Stop, or after the question was settled, is ignored.
    if (m_nRequestState != 1 || !m_bDownloading)
        return;
    if (result == RV_ERROR_FAILURE) {
        // The load balancer cannot be reached: the download fails.
        End(IDownloadSink::DS_FAILED);
        return;
    }
    if (RV_FAILED(result)) {
        // The service cannot be asked: download without reports.
        m_nSessionID = -1;
        m_nRequestState = 2;
        Downlod_i();
        return;
    }
    if (answer == "-1") {
        // The service is busy: ask again, less often each time, a few times.
        RV_ASSERT_FAILED("FALSE");
        const CTimeValueWrapper wait = m_permissionPace.Failed();
        if (m_permissionPace.Spent()) {
            RV_LOG_ERROR_THIS("the service kept answering -1, asked " << m_permissionPace.Failures() << " times");
            End(IDownloadSink::DS_FAILED);
            return;
        }
        // The state stays 1 during the wait, which is what OnTimer looks for before asking again.
        m_retryTimer.Schedule(this, wait, 1);
        return;
    }
    // atoll gives 0 for text without a leading number, so "abc" is refused below just like "0",
    // while "4711" becomes the session 4711.
    m_nSessionID = static_cast<int>(std::atoll(answer.c_str()));
    m_nRequestState = 2;
    if (answer.empty() || m_nSessionID == 0) {
        Refuse();
        return;
    }
    Downlod_i();
}

void CRecordDownloadImp::OnTimer(CTimerWrapper* /*timer*/)
{
    // The download may have been stopped during the wait; the timer then does nothing.
    if (m_bDownloading && m_nRequestState == 1)
        CheckAllow();
}

void CRecordDownloadImp::Refuse()
{
    End(IDownloadSink::DS_REFUSED);
}

void CRecordDownloadImp::End(IDownloadSink::DownloadStatus status)
{
    // The flag and the lock go before the sink is told, so that it finds this object idle.
    m_bDownloading = false;
    m_folderLock.Release();
    Notify(status);
}

int CRecordDownloadImp::Downlod_i()
{
    const std::string::size_type slash = m_strSaveFile.rfind('/');
    if (slash == std::string::npos) {
        RV_LOG_WARN_THIS("wrong save file=" << m_strSaveFile);
        End(IDownloadSink::DS_FAILED);
        return RV_ERROR_FAILURE;
    }
    // The folder download gets the working index name, not the final one; OnDownloadStatus renames
    // it at the end.
    const std::string folder = FolderOf(m_strSaveFile);
    MoveEarlierIndex(m_strSaveFile);
    const std::string index = IndexWhileDownloading(m_strSaveFile);
    BOOL bRedownload = FALSE;
    // Either a finished index or an unfinished one counts as an earlier download; the flag is
    // passed on as bGetIndex.
    if (access(m_strSaveFile.c_str(), R_OK) == 0) {
        RV_LOG_INFO_THIS("FILE HAVE DONWLOAD=" << m_strSaveFile);
        bRedownload = TRUE;
    } else if (access(index.c_str(), R_OK) == 0) {
        bRedownload = TRUE;
    }
    RV_LOG_INFO_THIS("bRedownload=" << bRedownload);
    // On success the lock moves into the folder download and m_folderLock is left empty; on
    // failure it stays here and End releases it.
    const int rv = DownloadFlvHolding(m_folderLock, m_strURL, index, folder, bRedownload, this, m_bDocBySWF ? 1 : 2,
                                      m_bWithChat ? m_strDownloadID : std::string());
    if (RV_SUCCEEDED(rv)) {
        m_bStarted = 0;
        m_llLastReportBytes = 0;
        m_bDownloading = true;
    } else {
        // Another folder download of the process runs: say so rather than
        // stay busy without a word.
        End(IDownloadSink::DS_FAILED);
    }
    RV_LOG_INFO_THIS("END rv=" << rv);
    return rv;
}

void CRecordDownloadImp::OnDownloadStatus(BYTE percent, LONGLONG bytes)
{
    // Comes before everything else, so that the service hears of progress even without a sink, and
    // of the last bytes before the download is ended.
    Report2Alb(percent, bytes);
    IDownloadSink* sink = m_pSink;
    if (!sink)
        return;
    // Tried again at each status until it succeeds, as the index may not have been read yet at the
    // first ones.
    if (!m_bRecordInfoSent)
        SendRecordInfo(sink);
    // A failure is said once: the folder download ends, its list kept for
    // the next one (the log named the file). It ends first, so that the
    // sink finds its folder free.
    if (percent == 255 || percent == 254) {
        DestroyDownloadFlv();
        End(percent == 255 ? IDownloadSink::DS_FAILED : IDownloadSink::DS_WRITE_FAILED);
        return;
    }
    // The index takes its final name before the sink hears of the end, so a sink told DS_FINISHED
    // can look for it there.
    if (percent >= 100)
        std::rename(IndexWhileDownloading(m_strSaveFile).c_str(), m_strSaveFile.c_str());
    // Said once, at the first percentage above 0; a download that goes straight from 0 to 100
    // still gets DS_STARTED before DS_FINISHED.
    if (!m_bStarted && percent != 0) {
        m_bStarted = 1;
        Notify(IDownloadSink::DS_STARTED);
    }
    sink->OnProcess(m_strDownloadID.c_str(), percent);
    if (percent >= 100) {
        DestroyDownloadFlv();
        End(IDownloadSink::DS_FINISHED);
    }
}

void CRecordDownloadImp::SendRecordInfo(IDownloadSink* sink)
{
    CVodRecordInfo vodInfo;
    if (RV_FAILED(GetRecordInfo(vodInfo))) {
        RV_LOG_ERROR_THIS("GetRecordInfo fail");
        // m_bRecordInfoSent stays unset, which makes the next status try again.
        return;
    }
    RV_LOG_INFO_THIS("GetRecordInfo ok starttime=" << vodInfo.strStarttime << " duration=" << vodInfo.strDuration
                                                   << " storage=" << vodInfo.strStorage);
    CRecordInfo info;
    info.strStarttime = vodInfo.strStarttime;
    info.strDuration = vodInfo.strDuration;
    info.strStorage = vodInfo.strStorage;
    sink->OnRecordInfo(m_strDownloadID.c_str(), info);
    m_bRecordInfoSent = 1;
}

void CRecordDownloadImp::Report2Alb(BYTE percent, LONGLONG bytes)
{
    // Values above 100 are failure codes, not progress, and a report is due only when the byte
    // count has grown since the last one.
    if (m_strAlbAddress.empty() || m_nSessionID == -1 || percent > 100 || bytes <= m_llLastReportBytes)
        return;
    // While running, more than kReportStep new bytes are needed; at 100 any growth is enough, and
    // the report goes out as type 2 instead of 1.
    if (bytes <= m_llLastReportBytes + kReportStep && percent < 100)
        return;
    m_llLastReportBytes = bytes;
    const std::string url = m_strAlbAddress + "type=" + (percent >= 100 ? "2" : "1") +
                            "&confid=" + UrlEncoded(m_strDownloadID) +
                            "&downloadbytes=" + std::to_string(static_cast<unsigned long long>(bytes)) +
                            "&sessionid=" + std::to_string(static_cast<unsigned int>(m_nSessionID));
    // Only one request is kept, so a report still under way is let go for the newer one, which
    // carries the larger total.
    DropRequest();
    m_pRequest = CreateHttpRequest();
    if (m_pRequest.Get())
        m_pRequest->Get(url, nullptr, 5, 0, FALSE);
    RV_LOG_INFO_THIS("strURL=" << AddressForLog(url));
}

void CRecordDownloadImp::Notify(IDownloadSink::DownloadStatus status)
{
    if (IDownloadSink* sink = m_pSink)
        sink->OnStatus(m_strDownloadID.c_str(), status);
}

int CRecordDownloadImp::Stop()
{
    RV_LOG_INFO_THIS("m_bDownloading=" << m_bDownloading.load());
    // The exchange lets a single caller through, so a second Stop, or one after the end, doesn't
    // destroy a download that someone else started since.
    if (m_bDownloading.exchange(false)) {
        CThreadWrapper* current = CThreadManager::Instance()->GetCurrentThread();
        // On another thread the ending is posted to the owner's queue, and the lock travels with
        // the message so that it is freed only after the download has ended there.
        if (!m_ownerThread || current == m_ownerThread)
            DestroyDownloadFlv();
        else
            m_ownerThread->GetMsgQueue()->Post(new CDownStopMsg(std::move(m_folderLock)), IMsgQueue::MP_NORMAL);
    }
    // Frees a lock still held here; one that went with the message is no longer this object's to
    // free.
    m_folderLock.Release();
    // Notify and OnDownloadStatus both check for null, so the sink gets no further calls through
    // this pointer.
    m_pSink = nullptr;
    return RV_OK;
}

void CRecordDownloadImp::DropRequest()
{
    if (m_pRequest.Get()) {
        // Dropping the reference may not end the request if something else still holds it; without
        // a sink it can't call back into this object.
        m_pRequest->SetSink(nullptr);
        m_pRequest = nullptr;
    }
}
