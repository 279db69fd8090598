// What the application does in the session: chat, questions, votes, roll
// calls, raised hands, invitations, speaker mode, renaming, user look-ups,
// closing audio or video and downloading shared files. Most send one
// message on the command channel.
#include "live/hls/hls_live_player.h"

#include <ctime>
#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_cmd_request.h"
#include "live/live_user_xml.h"
#include "live/live_xml_text.h"
#include "live/url_encoded.h"

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

}  // namespace

// Hands a message to the command channel and returns the channel's result, or RV_ERROR_FAILURE
// when there is no channel. The caller picks encode: true where the XML carries names or typed
// text, false for status messages, roll call answers and user queries.
int CHlsLivePlayer::SendAction(const std::string& xml, bool encode, const char* logText)
{
    if (!m_channel)
        return RV_ERROR_FAILURE;
    // Text the user typed may hold "&": it would end the data parameter.
    const int result = m_channel->SendXml(encode ? UrlEncoded(xml) : xml);
    // The log gets the XML as it was before encoding, so it stays readable.
    RV_LOG_INFO_THIS(logText << xml << ", result=" << result);
    return result;
}

// Goes to m_dwPublicChatId instead of one user; the TRUE selects the seven-argument Chat and makes
// the message a groupchat.
int CHlsLivePlayer::ChatToAll(const std::string& body, const std::string& richText, const std::string& id,
                              const std::string& toSubClass, const std::string& toGroup)
{
    return Chat(body, richText, id, m_dwPublicChatId, TRUE, toSubClass, toGroup);
}

// Chat to one user. It differs from the overload below by the missing bGroup, so the argument
// count decides which of the two a call reaches.
int CHlsLivePlayer::Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toUserId,
                         const std::string& toSubClass, const std::string& toGroup)
{
    return Chat(body, richText, id, toUserId, FALSE, toSubClass, toGroup);
}

// Builds the message for both kinds of chat. bGroup sets the module name and the group attribute
// together: "groupchat" with 1, or "chat" with 0. OnChatMsg sorts incoming chat by that same
// attribute.
int CHlsLivePlayer::Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toUserId,
                         BOOL bGroup, const std::string& toSubClass, const std::string& toGroup)
{
    if (!m_channel || m_bMuteChat)
        return RV_ERROR_FAILURE;
    // Each piece of text is escaped for its place: attributes and body as XML, the rich text for
    // CDATA, which a "]]>" inside it would end early. m_strUserNameXml is stored escaped, and a
    // second pass would turn "&amp;" into "&amp;amp;". The attributes senderid (m_dwUserId) and
    // senderId (m_llUserId) differ in case alone, so keep both spellings. sendTime is a tick
    // count, not a date.
    const std::string xml = std::string(kXmlHead) + "<module name=\"" + (bGroup ? "groupchat" : "chat") +
                            "\" userid=\"" + std::to_string(toUserId) + "\"><ems type=\"chat\" id=\"" +
                            XmlEscaped(id) + "\" sender=\"" + m_strUserNameXml + "\" senderid=\"" +
                            std::to_string(m_dwUserId) + "\" senderId=\"" +
                            std::to_string(static_cast<unsigned long long>(m_llUserId)) + "\" group=\"" +
                            (bGroup ? "1" : "0") + "\" toSubClass=\"" + XmlEscaped(toSubClass) + "\" toGroup=\"" +
                            XmlEscaped(toGroup) + "\" sendTime=\"" + std::to_string(get_tick_count()) + "\">" +
                            XmlEscaped(body) + "<richtext><![CDATA[" + CdataSafe(richText) +
                            "]]></richtext></ems></module>";
    return SendAction(xml, true, bGroup ? "websocket send groupchat, chat data=" : "websocket send chat, chat data=");
}

// A muted chat stops questions as well, here and in SameQuestion; votes are not held back by it.
int CHlsLivePlayer::Question(const std::string& id, const std::string& text)
{
    if (!m_channel || m_bMuteChat)
        return RV_ERROR_FAILURE;
    return SendAction(CLiveUserXml::Question(m_llUserId, id, m_strUserNameXml, text), true,
                      "websocket send question data=");
}

int CHlsLivePlayer::SameQuestion(const std::string& id)
{
    if (!m_channel || m_bMuteChat)
        return RV_ERROR_FAILURE;
    return SendAction(CLiveUserXml::SameQuestion(m_llUserId, id, m_strUserNameXml), true,
                      "websocket send same question data=");
}

// The caller supplies the finished XML. It goes out unchecked except for the channel test in
// SendAction.
int CHlsLivePlayer::VoteSubmit(const std::string& xml)
{
    return SendAction(xml, true, "websocket send votesubmit data=");
}

// While the user speaks, the request is logged and otherwise ignored, yet still answered with
// RV_OK: StartSpeaker holds m_bNoAudio at true until the speaking ends.
int CHlsLivePlayer::CloseAudio(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ", m_bNoAudio=" << m_bNoAudio << ", m_bIsSpeaker=" << m_bIsSpeaker);
    if (!m_bIsSpeaker)
        m_bNoAudio = bClose != 0;
    return RV_OK;
}

// Video is closed by switching to the audio-only rate and opened by switching back to m_nLastRate.
// Asking for the state already in force is logged and returns RV_OK.
int CHlsLivePlayer::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ", nowRate=" << m_nNowRate);
    if (bClose) {
        if (m_nNowRate == RATE_AudioOnly) {
            RV_LOG_WARN_THIS("Now already is RATE_AudioOnly");
            return RV_OK;
        }
        return SwitchRate(RATE_AudioOnly);
    }
    if (m_nNowRate == RATE_AudioOnly)
        return SwitchRate(m_nLastRate);
    RV_LOG_WARN_THIS("Now is not RATE_AudioOnly now rateValue=" << m_nNowRate);
    return RV_OK;
}

// m_strRollCallType decides the form of the answer. For "rollCall" both answering and declining
// are reported through the user status; for "rollCall2" an answer sends an acknowledgement and
// declining sends nothing.
int CHlsLivePlayer::HandleRollCall(BOOL bAnswer)
{
    if (!m_channel)
        return RV_ERROR_FAILURE;
    if (m_strRollCallType == "rollCall") {
        m_userStatus.Set_RollcallStatus(bAnswer ? UserStatus::ROLLCALL_Answered : UserStatus::ROLLCALL_Declined);
        SendRollCallReply();
        return RV_OK;
    }
    if (m_strRollCallType != "rollCall2") {
        RV_LOG_WARN_THIS("unknow m_strRollCallType=" << m_strRollCallType);
        return RV_OK;
    }
    if (!bAnswer)
        return RV_OK;
    const std::string xml =
        CLiveUserXml::RollCall2Ack(m_llUserId, m_strRollCallSender, static_cast<long>(std::time(nullptr)));
    if (xml.empty()) {
        RV_LOG_ERROR_THIS("roll call sender is not a number, no answer");
        return RV_ERROR_FAILURE;
    }
    return SendAction(xml, false, "websocket send handle rollcall data=");
}

int CHlsLivePlayer::HandUp(BOOL bUp)
{
    if (!m_channel)
        return RV_ERROR_FAILURE;
    m_userStatus.Set_IsHandup(bUp != 0);
    return SendAction(CLiveCmdRequest::UserStatusXml(m_userStatus.Get()), false, "websocket send HandUp data=");
}

// Sends something in one case: declining type 1, which clears the audio invitation in the user
// status. Types 2 and 3 succeed without action, and other values fail.
int CHlsLivePlayer::HandleInvite(DWORD type, BOOL bAccept)
{
    if (!m_channel)
        return RV_ERROR_FAILURE;
    if (type == 2 || type == 3)
        return RV_OK;
    if (type != 1) {
        RV_LOG_INFO_THIS("unknow nType=" << type);
        return RV_ERROR_FAILURE;
    }
    // Accepting is the facade's: it starts the speaker.
    if (bAccept)
        return RV_OK;
    m_userStatus.Set_IsAudioInviting(FALSE);
    return SendAction(CLiveCmdRequest::UserStatusXml(m_userStatus.Get()), false, "websocket send userstatus data=");
}

// Acts on a change of state; a repeated start or stop returns at once. Starting saves m_bNoAudio
// and silences the live audio, and stopping restores it: a user who had closed the audio before
// speaking finds it still closed afterwards.
int CHlsLivePlayer::StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType)
{
    if (isSpeaker && !m_bIsSpeaker) {
        m_bNoAudioBeforeSpeak = m_bNoAudio;
        m_bIsSpeaker = true;
        m_bNoAudio = true;
    } else if (!isSpeaker && m_bIsSpeaker) {
        m_bIsSpeaker = false;
        m_bNoAudio = m_bNoAudioBeforeSpeak;
    } else {
        return RV_OK;
    }
    // The local switch is already made, so a missing channel is no failure; the status is just not
    // sent.
    if (!m_channel)
        return RV_OK;
    const BOOL on = isSpeaker ? TRUE : FALSE;
    // The type selects the flags on a stop too: stopping with an audio-only type leaves the video
    // flags as they were.
    if (PublishesAudio(dwPublishAVType)) {
        m_userStatus.Set_IsAudioInviting(on);
        m_userStatus.Set_IsAudioChatting(on);
    }
    if (PublishesVideo(dwPublishAVType)) {
        m_userStatus.Set_IsVideoInviting(on);
        m_userStatus.Set_IsVideoChatting(on);
    }
    SendAction(CLiveCmdRequest::UserStatusXml(m_userStatus.Get()), false, "websocket send userstatus data=");
    return RV_OK;
}

int CHlsLivePlayer::GetAudioType(BYTE& type)
{
    if (m_playstatus != kPlaying)
        return RV_ERROR_FAILURE;
    type = m_nAudioType;
    return RV_OK;
}

// The stored name changes after a successful send, so a failed one keeps the old name in later
// chats.
int CHlsLivePlayer::ChangeUserName(const std::string& name)
{
    if (!m_channel)
        return RV_ERROR_FAILURE;
    const std::string xml = std::string(kXmlHead) + "<module name='rosterinfo'><roster name='" + XmlEscaped(name) +
                            "'></roster></module>";
    const int result = SendAction(xml, true, "websocket send userstatus data=");
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("Wesocket send data failed!");
        return result;
    }
    // Change both copies together: Chat and the question messages use the escaped one.
    m_strUserName = name;
    m_strUserNameXml = XmlEscaped(name);
    return RV_OK;
}

// Users that Lookup finds are reported before this returns; the rest are asked for, and their
// answer reaches the same callback through OnUserAppInfo. One call can therefore lead to several
// callbacks.
int CHlsLivePlayer::GetUserInfoById(LONGLONG* ids, DWORD count)
{
    std::vector<CUserInfo> found;
    std::vector<LONGLONG> ask;
    if (!ids || count == 0)
        RV_LOG_WARN_THIS("error parameters pllUserID=" << static_cast<const void*>(ids) << ",dwUserNum=" << count
                                                       << ",and callback all user.");
    m_userMap.Lookup(ids, count, get_tick_count(), found, ask);
    if (m_pSink && !found.empty())
        m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
    if (ask.empty())
        return RV_OK;
    return SendAction(CLiveUserXml::UserInfoQuery(ask), false, "send buffer=");
}

// RV_OK means the download was requested, not that it finished. One request object serves these
// downloads, and path and url are overwritten by each call.
int CHlsLivePlayer::DlFileShare(const std::string& url, const std::string& path)
{
    m_strShareFilePath = path;
    m_strShareFileUrl = url;
    if (!m_shareRequest)
        m_shareRequest = CreateHttpRequest();
    m_shareRequest->Get(url, this, 1, 0, FALSE);
    return RV_OK;
}
