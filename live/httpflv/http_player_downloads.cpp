// The ends of the player's HTTP downloads. Segments are fetched one at a
// time, in announcement order, and kept in memory for play-out; the next one
// is asked for from a zero-delay timer, never from inside a completion.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"

void CHttpPlayer::OnRequestEnd(int code, IHttpRequest* request, CDataPackage& body)
{
    if (!request)
        return;
    if (request == m_flvRequest.Get())
        OnFlvDownloaded(code, body);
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
        if (info.m_dwFileSize == length)
            RV_LOG_INFO_THIS("dowonload flv ok url=" << info.m_strUrl);
        else
            RV_LOG_WARN_THIS("dowonload flv file size error url=" << info.m_strUrl << ", filesize="
                                                                   << info.m_dwFileSize << ", dowonload size="
                                                                   << length);
        info.m_pData.reset(body.DuplicatePackage(), [](CDataPackage* data) {
            if (data)
                data->DestroyPackage();
        });
        if (info.m_pData)
            m_flvPlayList.push_back(info);
    }
    if (m_flvDownloadList.empty()) {
        m_flvRequest = nullptr;
        return;
    }
    ScheduleNextDownload(0, m_flvDownloadList.front().m_strUrl);
}

void CHttpPlayer::ScheduleNextDownload(DWORD kind, const std::string& url)
{
    m_nextDownloadTimer.Cancel();
    m_nextDownloadTimer.Schedule(this, CTimeValueWrapper(0L, 0), 1);
    m_nextDownloadKind = kind;
    m_strNextDownloadUrl = url;
}
