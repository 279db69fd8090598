// The HTTP-FLV fallback: the stream's first piece starts play as an RTMP
// play would; its tags go into the same reception path; a stream that
// breaks, ends or does not parse stops the media like a lost RTMP link.
#include "base/log_wrapper.h"
#include "live/cdn/rtmp_cdn_player.h"

namespace {

// A piece of the body: 1 with more to come, 0 the last one.
bool IsPiece(int rv)
{
    return rv == RV_OK || rv == 1;
}

}  // namespace

void CRtmpCDNPlayer::HandleHttpFlv(int rv, CDataPackage& data)
{
    const DWORD status = m_playstatus_rtmp;
    if (status == kRtmpConnecting) {
        if (!IsPiece(rv)) {
            RV_LOG_WARN_THIS("http flv connect fail rv=" << rv);
            m_pFlvRequest = nullptr;
            MediaStartFailed(RET_JOIN_FAILED);
            return;
        }
        OnPlay(RV_OK);
        m_flvParser.Reset();
        // The join report may have made the application leave.
        if (m_playstatus_rtmp != kRtmpPlaying)
            return;
    } else if (status == kRtmpPlaying) {
        if (!IsPiece(rv)) {
            RV_LOG_WARN_THIS("http flv play fail rv=" << rv);
            FlvStreamFailed();
            return;
        }
    } else {
        RV_LOG_WARN_THIS("error flv play status =" << status);
        return;
    }

    if (m_flvParser.Push(data, this) != RV_OK) {
        FlvStreamFailed();
        return;
    }
    // Whether or not the server gave a length, the body's end is the
    // stream's end.
    if (rv == RV_OK && m_playstatus_rtmp == kRtmpPlaying) {
        RV_LOG_WARN_THIS("http flv play fail rv=" << rv << ", the stream ended");
        FlvStreamFailed();
    }
}

void CRtmpCDNPlayer::FlvStreamFailed()
{
    m_pFlvRequest = nullptr;
    m_flvParser.Reset();
    OnStop(RV_OK);
}

void CRtmpCDNPlayer::OnFlvTag(BYTE type, CDataPackage& body, DWORD timestamp, DWORD delta)
{
    if (type == 8 || type == 9)
        OnRecvAVData(body, type == 8, delta);
    else
        OnRecvData(body, timestamp);
}
