// The RTMP player's handling of the server's status notifies: the session's
// video starting or stopping, vote data, a page to open and the broadcast
// state.
#include "live/rtmp/rtmp_player.h"

#include <strings.h>

#include "base/log_wrapper.h"
#include "live/rtmp/buffer_data.h"

namespace {

constexpr DWORD kBroadcastPaused = 3;

}  // namespace

void CRtmpPlayer::OnShowVideo(BOOL bIsBegin)
{
    RV_LOG_INFO_THIS("bIsBegin=" << bIsBegin << " m_bInVideo=" << m_bInVideo
                                 << " m_bVideoEndFlag=" << m_bVideoEndFlag);
    if (!bIsBegin) {
        // The play-out reports the end once the queued video has run out.
        m_dwVideoRestartTick = kUnset;
        m_bVideoEndFlag = TRUE;
        return;
    }
    m_bVideoEndFlag = FALSE;
    if (m_bInVideo)
        return;
    m_bInVideo = TRUE;
    if (m_pSink)
        m_pSink->OnVideoBegin();
}

void CRtmpPlayer::OnVote(const std::string& text)
{
    if (m_pSink)
        m_pSink->OnVote(text);
}

void CRtmpPlayer::OnOpenUrl(const std::string& url)
{
    RV_LOG_INFO_THIS("url=" << url);
    // The application opens it: only a web page, never a file or a program.
    if (strncasecmp(url.c_str(), "http://", 7) != 0 && strncasecmp(url.c_str(), "https://", 8) != 0) {
        RV_LOG_WARN_THIS("not an http(s) URL, not opened");
        return;
    }
    if (m_pSink)
        m_pSink->OnOpenUrl(url);
}

void CRtmpPlayer::OnBroadcastStatus(DWORD dwStatus)
{
    RV_LOG_INFO_THIS("dwStatus=" << dwStatus);
    // The media buffered so far belongs to the broadcast before the change.
    if (dwStatus == kBroadcastPaused) {
        if (m_pSink)
            m_pSink->OnPublish(FALSE);
        m_buffers.clear();
        return;
    }
    m_buffers.clear();
    if (m_pSink)
        m_pSink->OnPublish(TRUE);
}
