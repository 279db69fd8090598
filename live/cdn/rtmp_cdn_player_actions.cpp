// What the application does in a CDN session: chat, questions, votes,
// answers to invitations and roll calls, the raised hand, speaker mode,
// user look-ups and shared-file downloads. Each action but the last two
// goes to the server as one send request of the command channel.
#include <ctime>
#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "base/whole_file.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/live_user_xml.h"
#include "live/live_xml_text.h"

// Builds the messages a user's actions produce and hands them to SendSendCmdData, whose result
// most of these methods return. Over HTTP that result may only mean the message was queued. Raised
// hand, invitations and speaker mode share m_userStatus: they change it in place, then
// SendUserStatus sends the whole status, so a change stays local until that call. Invitations and
// speaker mode also inform the wrapper and switch the speaker audio. Downloads run on their own
// HTTP request and end in OnShareEnd, while user look-ups answer from a local map first.
int CRtmpCDNPlayer::ChatToAll(const std::string& content, const std::string& richText, const std::string& id,
                              const std::string& /*s1*/, const std::string& /*s2*/)
{
    return Chat(content, richText, id, m_dwPublicChatId, TRUE);
}

int CRtmpCDNPlayer::Chat(const std::string& content, const std::string& richText, const std::string& id,
                         DWORD dwReceiver, const std::string& /*s1*/, const std::string& /*s2*/)
{
    // FALSE makes this a private message, so dwReceiver is the id of one user instead of the
    // public chat id ChatToAll passes.
    return Chat(content, richText, id, dwReceiver, FALSE);
}

int CRtmpCDNPlayer::Chat(const std::string& content, const std::string& richText, const std::string& id,
                         DWORD dwReceiver, BOOL bGroup)
{
    // A muted user gets a failure at once and nothing reaches the server; questions follow the
    // same rule.
    if (m_bMuteChat)
        return RV_ERROR_FAILURE;
    // The content and id are escaped, while the rich text keeps its markup inside a CDATA section,
    // where a stray "]]>" would end the section early. m_strUserNameXml goes in as it is, so it
    // must already be fit for an attribute. senderid and senderId are two attributes, as XML names
    // are case-sensitive: the first holds the join answer's user id, the second m_llUserId printed
    // as unsigned, so -1 would read 18446744073709551615.
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><module name=\"") +
                            (bGroup ? "groupchat" : "chat") + "\" userid=\"" + std::to_string(dwReceiver) +
                            "\"><ems type=\"chat\" id=\"" + XmlEscaped(id) + "\" sender=\"" + m_strUserNameXml +
                            "\" senderid=\"" + std::to_string(m_dwJoinUserId) + "\" senderId=\"" +
                            std::to_string(static_cast<unsigned long long>(m_llUserId)) + "\" sendTime=\"" +
                            std::to_string(get_tick_count()) + "\">" + XmlEscaped(content) + "<richtext><![CDATA[" +
                            CdataSafe(richText) + "]]></richtext></ems></module>";
    return SendSendCmdData(xml);
}

int CRtmpCDNPlayer::Question(const std::string& id, const std::string& text)
{
    if (m_bMuteChat)
        return RV_ERROR_FAILURE;
    return SendSendCmdData(CLiveUserXml::Question(m_llUserId, id, m_strUserNameXml, text));
}

int CRtmpCDNPlayer::SameQuestion(const std::string& id)
{
    if (m_bMuteChat)
        return RV_ERROR_FAILURE;
    return SendSendCmdData(CLiveUserXml::SameQuestion(m_llUserId, id, m_strUserNameXml));
}

int CRtmpCDNPlayer::VoteSubmit(const std::string& text)
{
    // The text goes out as given, with no XML built around it here, so the caller must pass a
    // finished message. Muting the chat does not stop a vote.
    return SendSendCmdData(text);
}

int CRtmpCDNPlayer::HandUp(BOOL bUp)
{
    // Any nonzero BOOL is reduced to TRUE before it is stored. The result of the send is not
    // passed on, so the caller gets RV_OK either way.
    m_userStatus.Set_IsHandup(bUp ? TRUE : FALSE);
    SendUserStatus();
    return RV_OK;
}

int CRtmpCDNPlayer::HandleInvite(DWORD nType, BOOL bIsAccept)
{
    RV_LOG_INFO_THIS("nType=" << nType << ", bIsAccept=" << bIsAccept);
    // The range check must come before the two tests below: a type of 0 would pass both and count
    // as audio and video.
    if (nType < 1 || nType > 3) {
        RV_LOG_WARN_THIS("unknow nType=" << nType);
        return RV_ERROR_FAILURE;
    }
    // Type 1 is audio only, 2 is video only and 3 is both: 3 differs from 2 and from 1, so both
    // flags are true.
    const bool audio = nType != 2;
    const bool video = nType != 1;
    if (bIsAccept)
        ReportPublish(audio, video, FALSE);
    if (audio) {
        // Declining clears the inviting flag but leaves the chatting flag alone, so a refusal does
        // not end a chat that is already marked as running.
        m_userStatus.Set_IsAudioInviting(bIsAccept ? TRUE : FALSE);
        if (bIsAccept)
            m_userStatus.Set_IsAudioChatting(TRUE);
    }
    if (video) {
        m_userStatus.Set_IsVideoInviting(bIsAccept ? TRUE : FALSE);
        if (bIsAccept)
            m_userStatus.Set_IsVideoChatting(TRUE);
    }
    // One send carries the audio and video changes together, and a refusal is sent too. The
    // publish flags and the speaker audio below are for an accepted invitation only.
    SendUserStatus();
    if (!bIsAccept)
        return RV_OK;
    if (audio)
        m_bIsPublishAudio = 1;
    if (video)
        m_bIsPublishVideo = 1;
    if (audio)
        StartSpeakerAudio(TRUE);
    return RV_OK;
}

int CRtmpCDNPlayer::HandleRollCall(BOOL bIsAccept)
{
    // This kind of roll call is answered through the user status, and both yes and no are sent.
    if (m_strRollCallType == "rollCall") {
        m_userStatus.Set_RollcallStatus(bIsAccept ? UserStatus::ROLLCALL_Answered : UserStatus::ROLLCALL_Declined);
        return SendSendCmdData(CLiveCmdRequest::RollCallXml(m_userStatus.Get()));
    }
    if (m_strRollCallType != "rollCall2") {
        RV_LOG_WARN_THIS("unknow m_strRollCallType=" << m_strRollCallType);
        return RV_ERROR_FAILURE;
    }
    // The second kind has no message for a refusal: declining sends nothing and still counts as
    // success.
    if (!bIsAccept)
        return RV_OK;
    const std::string ack =
        CLiveUserXml::RollCall2Ack(m_llUserId, m_strSenderid, static_cast<long>(std::time(nullptr)));
    // An empty acknowledgement means none could be built for this sender, so the caller gets a
    // failure instead of an empty message going out.
    if (ack.empty()) {
        RV_LOG_WARN_THIS("roll call sender is not a number, no answer: " << m_strSenderid);
        return RV_ERROR_FAILURE;
    }
    return SendSendCmdData(ack);
}

int CRtmpCDNPlayer::StartSpeaker(BOOL bIsSpeaker, DWORD dwPublishAVType)
{
    RV_LOG_INFO_THIS("isSpeaker=" << bIsSpeaker << ", m_bIsSpeaker=" << int(m_bIsSpeaker)
                                  << ", dwPublishAVType=" << dwPublishAVType << ", m_bNoAudio=" << int(m_bNoAudio)
                                  << ", m_LastAudio=" << int(m_LastAudio));
    const BOOL on = bIsSpeaker ? TRUE : FALSE;
    // Type 3 sets both flags, while a value such as 0 sets neither: then no status is sent and the
    // call still returns RV_OK.
    const bool audio = dwPublishAVType == 1 || dwPublishAVType == 3;
    const bool video = dwPublishAVType == 2 || dwPublishAVType == 3;
    if (audio) {
        m_userStatus.Set_IsAudioInviting(on);
        m_userStatus.Set_IsAudioChatting(on);
        // With type 3 the status is sent twice, first with only the audio changed and then with
        // the video changed as well.
        SendUserStatus();
        m_bIsPublishAudio = on;
    }
    if (video) {
        m_userStatus.Set_IsVideoInviting(on);
        m_userStatus.Set_IsVideoChatting(on);
        SendUserStatus();
        m_bIsPublishVideo = on;
    }
    // The last argument means closing, hence the negation: turning speaker mode on passes FALSE.
    ReportPublish(audio, video, !on);
    if (audio)
        StartSpeakerAudio(on);
    return RV_OK;
}

void CRtmpCDNPlayer::ReportPublish(BOOL bAudio, BOOL bVideo, BOOL bClose)
{
    if (!m_pWrapperSink)
        return;
    // The first argument of the callback tells the medium: TRUE for audio, FALSE for video. With
    // both requested, the wrapper gets two calls, audio first.
    if (bAudio)
        m_pWrapperSink->OnChangePublishStatus(TRUE, bClose);
    if (bVideo)
        m_pWrapperSink->OnChangePublishStatus(FALSE, bClose);
}

int CRtmpCDNPlayer::DlFileShare(const std::string& url, const std::string& path)
{
    if (m_bShareDownloading && m_pShareRequest) {
        // The running download cannot take a second GET: it is given up and
        // reported as failed, so its bytes never land under the new path.
        m_pShareRequest->SetSink(nullptr);
        m_pShareRequest = nullptr;
        // The callback must run before the two members are overwritten below, since it names the
        // old URL and path.
        if (m_pSink)
            m_pSink->OnFileShareDl(FALSE, m_strShareUrl, m_strShareFile);
    }
    m_strShareUrl = url;
    m_strShareFile = path;
    // A request left from a finished download is used again; a new one is made the first time or
    // after the running one was given up.
    if (!m_pShareRequest)
        m_pShareRequest = CreateHttpRequest();
    if (!m_pShareRequest)
        return RV_OK;
    m_bShareDownloading = 1;
    m_pShareRequest->Get(url, this, 1, 0, FALSE);
    return RV_OK;
}

void CRtmpCDNPlayer::OnShareEnd(int nResult, CDataPackage& data)
{
    // Cleared before the callback at the end, so a download the application starts from there is
    // not taken for a second one beside a running one.
    m_bShareDownloading = 0;
    BOOL ok = FALSE;
    if (nResult != RV_OK) {
        RV_LOG_ERROR_THIS("http dowonload share file failed, code = " << nResult << ", ShareFileUrl=" << m_strShareUrl);
    } else {
        RV_LOG_INFO_THIS("http dowonload share file ok, ShareFileUrl = " << m_strShareUrl);
        // The application hears success only if the file was written as well; a good HTTP answer
        // with a failed write is reported as FALSE.
        ok = WriteWholeFile(m_strShareFile, data.FlattenPackage(), "share") ? TRUE : FALSE;
        if (ok)
            RV_LOG_INFO_THIS("write share file ok, ShareFilePath = " << m_strShareFile);
    }
    // The request object stays for the next shared file.
    if (m_pSink)
        m_pSink->OnFileShareDl(ok, m_strShareUrl, m_strShareFile);
}

int CRtmpCDNPlayer::GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum)
{
    std::vector<CUserInfo> found;
    std::vector<LONGLONG> ask;
    // A null pointer or zero count is logged but not refused: the look-up still runs with these
    // values.
    if (!pllUserID || dwUserNum == 0)
        RV_LOG_WARN_THIS("error parameters pllUserID=" << static_cast<const void*>(pllUserID)
                                                       << ",dwUserNum=" << dwUserNum << ",and callback all user.");
    // Splits the request in two: entries to report now and ids to ask the server for. If 3 land in
    // found and 2 in ask, the sink gets one call with 3 users and one query goes out for the other
    // 2.
    m_mapUserInfo.Lookup(pllUserID, dwUserNum, get_tick_count(), found, ask);
    // The array belongs to a local vector, so the sink may use it only during the call.
    if (m_pSink && !found.empty())
        m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
    if (ask.empty())
        return RV_OK;
    return SendSendCmdData(CLiveUserXml::UserInfoQuery(ask));
}
