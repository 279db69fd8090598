// The ends of the player's HTTP downloads. Segments are fetched one at a
// time, in announcement order, and kept in memory for play-out; the next one
// is asked for from a zero-delay timer, never from inside a completion.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"
#include "base/whole_file.h"

// Routes a finished HTTP request to its handler by comparing the request pointer with those the
// player holds; one that was dropped or replaced matches none and is ignored. The front of the
// segment queue is the one being fetched: its handler pops it, puts the body on the play list,
// then releases the request or hands the next URL to the timer. The drop methods reset request,
// queue and URL slot together.
void CHttpPlayer::OnRequestEnd(int code, IHttpRequest* request, CDataPackage& body)
{
    if (!request)
        return;
    if (request == m_flvRequest.Get())
        OnFlvDownloaded(code, body);
    else if (request == m_pageRequest.Get())
        OnPageDownloaded(code, body);
    else if (request == m_httprequest_share.Get())
        OnShareDownloaded(code, body);
    else if (request == m_request.Get())
        OnAnnotationDownloaded(code, body);
}

void CHttpPlayer::OnShareDownloaded(int code, CDataPackage& body)
{
    BOOL ok = FALSE;
    if (code != RV_OK) {
        RV_LOG_ERROR_THIS("http dowonload share file failed, code = " << code
                                                                      << ", ShareFileUrl=" << m_strShareFileUrl);
    } else {
        RV_LOG_INFO_THIS("http dowonload share file ok, ShareFileUrl = " << m_strShareFileUrl);
        const std::string bytes = body.FlattenPackage();
        ok = WriteWholeFile(m_strShareFilePath, bytes, "share") ? TRUE : FALSE;
        if (ok)
            RV_LOG_INFO_THIS("write share file ok, ShareFilePath = " << m_strShareFilePath);
    }
    // The request object stays for the next shared file.
    if (m_pSink)
        m_pSink->OnFileShareDl(ok, m_strShareFileUrl, m_strShareFilePath);
}

void CHttpPlayer::OnFlvDownloaded(int code, CDataPackage& body)
{
    if (m_flvDownloadList.empty())
        return;
    CFlvInfo info = m_flvDownloadList.front();
    m_flvDownloadList.pop_front();
    if (code != RV_OK) {
        RV_LOG_ERROR_THIS("http request flv file failed, code = " << code << ",  url= " << info.m_strUrl);
    } else {
        const DWORD length = body.GetPackageLength();
        // A size mismatch is only logged; the segment still goes to play-out.
        if (info.m_dwFileSize == length)
            RV_LOG_INFO_THIS("dowonload flv ok url=" << info.m_strUrl);
        else
            RV_LOG_WARN_THIS("dowonload flv file size error url=" << info.m_strUrl << ", filesize="
                                                                   << info.m_dwFileSize << ", dowonload size="
                                                                   << length);
        // The body is only lent by reference, so the play list keeps a duplicate. A shared_ptr
        // runs its custom deleter even on a null pointer, hence the test inside.
        info.m_pData.reset(body.DuplicatePackage(), [](CDataPackage* data) {
            if (data)
                data->DestroyPackage();
        });
        if (info.m_pData)
            m_flvPlayList.push_back(info);
    }
    if (m_flvDownloadList.empty()) {
        // StartFlvDownload creates a request only when this is null, so the release lets the next
        // announcement start a download.
        m_flvRequest = nullptr;
        return;
    }
    ScheduleNextDownload(0, m_flvDownloadList.front().m_strUrl);
}

// The kind picks the URL slot: 0 for segments, 1 for pages. Both share one timer, so a second call
// replaces the pending run but leaves the other slot's URL in place.
void CHttpPlayer::ScheduleNextDownload(DWORD kind, const std::string& url)
{
    m_nextDownloadTimer.Cancel();
    m_nextDownloadTimer.Schedule(this, CTimeValueWrapper(0L, 0), 1);
    m_strNextDownloadUrl[kind] = url;
}

void CHttpPlayer::DropFlvDownloads()
{
    m_flvRequest = nullptr;
    m_flvDownloadList.clear();
    m_strNextDownloadUrl[0].clear();
}

void CHttpPlayer::DropPageDownloads()
{
    m_pageRequest = nullptr;
    m_pageDownloadList.clear();
    m_strNextDownloadUrl[1].clear();
}
