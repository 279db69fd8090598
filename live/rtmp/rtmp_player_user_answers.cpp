// The local user's answers to the session: the status word (roll call,
// hand-up, invitations, chat mute) sent to the server, the answer to a
// second-kind roll call, and the download of a shared file.
#include "live/rtmp/rtmp_player.h"

#include <time.h>

#include <cstdio>
#include <memory>

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "live/live_player_wrapper.h"
#include "rtmp/amf/amf_null.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/pdu/rtmp_invoke.h"

namespace {

// HandleInvite compares these as whole values, not as bit masks: a further value such as 4, let
// past its type check, would be neither 2 nor 1 and so count as audio and video both.
enum InviteMedia : DWORD { kInviteAudio = 1, kInviteVideo = 2, kInviteBoth = 3 };

// Lets a unique_ptr own a FILE, so that early exits still close it. The deleter is not run for a
// null pointer, so a failed fopen closes nothing.
struct FileCloser
{
    void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

// Sends the whole status word, not just the bit that changed, so callers set their bits in
// m_userStatus first and then call this once. The null fills the command-object place of an RTMP
// command, ahead of the word.
int CRtmpPlayer::SendUserStatus()
{
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    CAmfNull null(TRUE);
    CAmfNumber word(m_userStatus.Get());
    CRtmpInvoke invoke("userStatus", m_rtmp_client->GetInvokeID(), TRUE);
    invoke.SetParams(&null);
    invoke.SetParams(&word);
    return m_rtmp_client->SendInvoke(invoke);
}

// Answers with a null and a second empty value but, unlike the reply in OnMuted, without the id of
// the request.
void CRtmpPlayer::SendResultAck()
{
    CAmfNull null(TRUE);
    CAmfNull undefined(FALSE);
    CRtmpInvoke invoke("_result", 0, FALSE);
    invoke.SetParams(&null);
    invoke.SetParams(&undefined);
    m_rtmp_client->SendInvoke(invoke);
}

// The mute takes effect locally before the client is looked at: without a connection the sink is
// still told and the bit stays in the status word, so the next SendUserStatus carries it. With
// one, the new status goes out ahead of the reply to the request.
void CRtmpPlayer::OnMuted(BOOL bMute, DWORD dwInvokeId)
{
    m_bChatMuted = bMute ? TRUE : FALSE;
    if (m_pSink)
        m_pSink->OnMute(m_bChatMuted);
    m_userStatus.Set_IsMute(m_bChatMuted);
    if (!m_rtmp_client)
        return;
    CAmfNull null(TRUE);
    CAmfNumber word(m_userStatus.Get());
    CRtmpInvoke status("userStatus", 0, FALSE);
    status.SetParams(&null);
    status.SetParams(&word);
    m_rtmp_client->SendInvoke(status);

    // The request's own id travels as the first parameter, which ties this reply to it.
    CAmfNumber id(dwInvokeId);
    CAmfNull undefined(FALSE);
    CRtmpInvoke answer("_result", 0, FALSE);
    answer.SetParams(&id);
    answer.SetParams(&null);
    answer.SetParams(&undefined);
    m_rtmp_client->SendInvoke(answer);
}

// m_strRollCallType picks the form of the answer. For "rollCall" both accepting and declining
// change the status word and send it; for "rollCall2" only accepting sends anything, and declining
// returns RV_OK in silence.
int CRtmpPlayer::HandleRollCall(BOOL bAccept)
{
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    if (m_strRollCallType == "rollCall") {
        m_userStatus.Set_RollcallStatus(bAccept ? UserStatus::ROLLCALL_Answered : UserStatus::ROLLCALL_Declined);
        SendUserStatus();
        return RV_OK;
    }
    if (m_strRollCallType == "rollCall2") {
        if (!bAccept)
            return RV_OK;
        // The id is printed as unsigned, so a negative m_llUserID comes out as a large positive
        // number: -1 becomes 18446744073709551615. The time is in whole seconds.
        const std::string ack = "<ems type=\"rollCall2Ack\" senderId=\"" +
                                std::to_string(static_cast<unsigned long long>(m_llUserID)) + "\" time=\"" +
                                std::to_string(static_cast<long>(time(nullptr))) + "\"></ems>";
        SendEms("sendEms", m_dwRollCallSender, ack, FALSE);
        return RV_OK;
    }
    RV_LOG_WARN_THIS("unknow m_strRollCallType=" << m_strRollCallType);
    return RV_OK;
}

int CRtmpPlayer::HandUp(BOOL bHandUp)
{
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    // Set only after the client check, so a hand raised while disconnected does not linger in the
    // word and go out with a later status.
    m_userStatus.Set_IsHandup(bHandUp ? TRUE : FALSE);
    SendUserStatus();
    return RV_OK;
}

// Refused unless the player is joined or playing, and for unknown types, before any state changes.
// Declining touches only the status word; accepting also informs the wrapper, sets the publish
// flags and starts the audio.
int CRtmpPlayer::HandleInvite(DWORD nType, BOOL bIsAccept)
{
    RV_LOG_INFO_THIS("nType=" << nType << ", bIsAccept=" << bIsAccept);
    if (!m_rtmp_client || (m_playstatus != kJoined && m_playstatus != kPlaying))
        return RV_ERROR_FAILURE;
    if (nType != kInviteAudio && nType != kInviteVideo && nType != kInviteBoth) {
        RV_LOG_WARN_THIS("unknow nType " << nType);
        return RV_ERROR_FAILURE;
    }
    // Each medium is on unless the type names the other one alone: 1 gives audio, 2 gives video, 3
    // gives both. This holds only because other values were rejected above.
    const bool audio = nType != kInviteVideo;
    const bool video = nType != kInviteAudio;
    // Only the inviting bits of the media named are cleared, so declining video leaves an audio
    // invitation and any running chat as they are.
    if (!bIsAccept) {
        if (audio)
            m_userStatus.Set_IsAudioInviting(FALSE);
        if (video)
            m_userStatus.Set_IsVideoInviting(FALSE);
        SendUserStatus();
        return RV_OK;
    }
    if (m_pWrapperSink) {
        if (audio)
            m_pWrapperSink->OnChangePublishStatus(TRUE, FALSE);
        if (video)
            m_pWrapperSink->OnChangePublishStatus(FALSE, FALSE);
    }
    if (audio) {
        m_userStatus.Set_IsAudioInviting(TRUE);
        m_userStatus.Set_IsAudioChatting(TRUE);
    }
    if (video) {
        m_userStatus.Set_IsVideoInviting(TRUE);
        m_userStatus.Set_IsVideoChatting(TRUE);
    }
    // One send covers both media, as all bits are set by now.
    SendUserStatus();
    if (audio)
        m_bIsPublishAudio = TRUE;
    if (video)
        m_bIsPublishVideo = TRUE;
    if (audio)
        StartSpeakerAudio(TRUE);
    return RV_OK;
}

// Runs one download at a time and keeps its URL and path in members, since OnShareFileEnd needs
// them later. An idle request object is used again; a busy one is dropped and replaced.
int CRtmpPlayer::DlFileShare(const std::string& strUrl, const std::string& strPath)
{
    if (m_bShareDownloading && m_httprequest_share) {
        // The running download cannot take a second GET: it is given up and
        // reported as failed, so its bytes never land under the new path.
        m_httprequest_share->SetSink(nullptr);
        m_httprequest_share = nullptr;
        if (m_pSink)
            m_pSink->OnFileShareDl(FALSE, m_strShareFileUrl, m_strShareFilePath);
    }
    // Overwritten only now, because the failure report above must still name the old download.
    m_strShareFilePath = strPath;
    m_strShareFileUrl = strUrl;
    if (!m_httprequest_share)
        m_httprequest_share = CreateHttpRequest();
    // Set before Get, so an end reported from within that call would still leave the flag cleared.
    m_bShareDownloading = TRUE;
    m_httprequest_share->Get(strUrl, this, 1, 0, FALSE);
    return RV_OK;
}

// Each outcome gives the sink one report, with written TRUE only if opening, writing and closing
// all succeeded. An empty body passes too: zero bytes written equals its size, and an empty file
// results.
void CRtmpPlayer::OnShareFileEnd(int result, CDataPackage& body)
{
    m_bShareDownloading = FALSE;
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("http dowonload share file failed, code = " << result
                                                                      << ", ShareFileUrl=" << m_strShareFileUrl);
        if (m_pSink)
            m_pSink->OnFileShareDl(FALSE, m_strShareFileUrl, m_strShareFilePath);
        return;
    }
    RV_LOG_INFO_THIS("http dowonload share file ok, ShareFileUrl = " << m_strShareFileUrl);
    const std::string data = body.FlattenPackage();
    BOOL written = FALSE;
    // "wb" empties an existing file at that path. The success path takes the handle out with
    // release(), so it can check fclose itself without a second close by FileCloser.
    std::unique_ptr<FILE, FileCloser> file(fopen(m_strShareFilePath.c_str(), "wb"));
    if (!file) {
        RV_LOG_ERROR_THIS("open file fail,filename:" << m_strShareFilePath);
    } else if (fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        RV_LOG_ERROR_THIS("write file fail,filename:" << m_strShareFilePath);
    } else if (fclose(file.release()) != 0) {
        // The last bytes are written as the file closes.
        RV_LOG_ERROR_THIS("write file fail,filename:" << m_strShareFilePath);
    } else {
        RV_LOG_INFO_THIS("write share file ok, ShareFilePath = " << m_strShareFilePath);
        written = TRUE;
    }
    if (m_pSink)
        m_pSink->OnFileShareDl(written, m_strShareFileUrl, m_strShareFilePath);
}
