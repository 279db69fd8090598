// The RTMP player's own load-balancer query, used when it plays alone or
// when a double-teacher session moves it to its other conference, and the
// move itself (status 9).
#include "live/rtmp/rtmp_player.h"

#include "base/log_wrapper.h"
#include "base/data_package.h"
#include "live/live_player_wrapper.h"
#include "live/ping_result.h"
#include "live/url_encoded.h"

namespace {

// The own query is asked again while no answer came, and a refusal is
// reported after the same wait.
const CTimeValueWrapper kPingPeriod(3L, 0);
const CTimeValueWrapper kSwitchNow(0L, 0);

void DropRequest(CSmartPointer<IHttpRequest>& request)
{
    if (!request)
        return;
    // A completion still under way must not reach the player.
    request->SetSink(nullptr);
    request = nullptr;
}

}  // namespace

void CRtmpPlayer::Ping()
{
    if (m_pWrapperSink && m_playstatus != kSwitchConference) {
        // The facade asked the load balancer already.
        Connect2RtmpSvr(m_strConnectSvr, m_strTopSvr);
        return;
    }
    m_dwRecvDiffDecayTick = 0;
    m_dwRecvDiffStepTick = 0;
    if (!m_httprequest_alb)
        m_httprequest_alb = CreateHttpRequest();
    // The conference id goes as stored, only what cannot stand in a query
    // escaped; the name is form-encoded already.
    const std::string url = m_strPingUrl + "siteid=" + std::to_string(static_cast<unsigned long long>(m_llSiteID)) +
                            "&confid=" + UrlSafe(m_strConfID) + "&servicetype=" + std::to_string(m_nServiceType) +
                            "&userid=" + std::to_string(static_cast<unsigned long long>(m_llUserID)) +
                            "&confname=" + m_strConfName + "&failover=" + (m_bFailover ? "true" : "false") +
                            "&public=true";
    m_httprequest_alb->Get(url, this, 1, 0, FALSE);
    m_playstatus = kPinging;
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, kPingPeriod, 0);
    RV_LOG_INFO_THIS("URL= " << url);
}

void CRtmpPlayer::OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body)
{
    if (request && request == m_httprequest_share.Get()) {
        OnShareFileEnd(result, body);
        return;
    }
    OnAlbAnswer(result, body);
}

void CRtmpPlayer::OnAlbAnswer(int result, CDataPackage& body)
{
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("http request failed, code = " << result);
        return;
    }
    const std::string text = body.FlattenPackage();
    RV_LOG_INFO_THIS("result = " << text);
    PingResult answer;
    if (!ParsePingResult(text, answer)) {
        RV_LOG_WARN_THIS("wrong response,strXML=" << text);
        return;
    }
    if (!answer.Succeeded()) {
        m_statusTimer.Cancel();
        m_statusTimer.Schedule(this, kPingPeriod, 1);
        m_playstatus = kJoinFailed;
        m_nJoinResult = answer.RefusalCode();
        return;
    }
    m_playstatus = kConnecting;
    if (m_pWrapperSink)
        m_pWrapperSink->SetConnectAddr(answer.connectsvr);
    Connect2RtmpSvr(answer.connectsvr, answer.topsvr);
}

void CRtmpPlayer::SwitchToConference(bool bMain)
{
    m_nDoubleTeacherStatus = bMain ? 1 : 0;
    m_strConfID = bMain ? m_strMainConfID : m_strSubConfID;
    m_strConfName = bMain ? m_strMainConfName : m_strSubConfName;
    DoubleTeacherStatus status;
    status.dwStatus = m_nDoubleTeacherStatus;
    if (m_pSink)
        m_pSink->OnDoubleTeacherStatusChange(status);
    if (m_pWrapperSink)
        m_pWrapperSink->DTSwitchConference(status);
    m_playstatus = kSwitchConference;
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, kSwitchNow, 1);
}

void CRtmpPlayer::SwitchConference()
{
    m_statusTimer.Cancel();
    m_joinTimeoutTimer.Cancel();
    DestroyAudioDecoder();
    {
        // The video thread decodes under it; the sink is called outside it.
        CLockObjT<CMutexWrapper> lock(m_decodeMutex);
        DestroyVideoDecoder();
    }
    // Whatever the user was invited to ends with the conference.
    m_userStatus.Set_IsVideoInviting(FALSE);
    m_userStatus.Set_IsVideoChatting(FALSE);
    m_userStatus.Set_IsAudioInviting(FALSE);
    m_userStatus.Set_IsAudioChatting(FALSE);
    SendUserStatus();
    if (m_pWrapperSink) {
        m_pWrapperSink->OnChangePublishStatus(TRUE, TRUE);
        m_pWrapperSink->OnChangePublishStatus(FALSE, TRUE);
    }
    m_bIsPublishVideo = FALSE;
    m_bIsPublishAudio = FALSE;
    StartSpeakerAudio(FALSE);
    if (m_pSink) {
        m_pSink->OnInvite(1, FALSE);
        m_pSink->OnInvite(2, FALSE);
        m_pSink->OnInvite(3, FALSE);
    }
    StopSession();
    DropRequest(m_httprequest_alb);
    ResetVar();
    // Still status 9: the player asks the load balancer itself for the new
    // conference, even under a facade.
    Ping();
}

void CRtmpPlayer::DropRequests()
{
    DropRequest(m_httprequest_alb);
    DropRequest(m_httprequest_share);
}
