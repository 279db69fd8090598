// The user's operations in the session, carried as "send/" requests on the
// command channel, and the shared-file download. Every text of the user's
// goes into the XML escaped, and the XML into the request form-encoded
// (chat) or with what cannot stand in a query escaped (the rest), so no
// text can change the message or the request around it. A request goes
// whole or not at all: only its head, up to the user's text, is bounded.
#include "live/httpflv/http_player.h"

#include <ctime>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/live_user_xml.h"
#include "live/live_xml_text.h"
#include "live/url_encoded.h"

namespace {

// The operations report a request refused for its size; the result of
// sending is the channel's business.
int RefusalOnly(int result)
{
    // SendData reports an oversized head as RV_ERROR_INVALID_ARG, and that code passes through.
    // Other failure codes become RV_OK, so RV_OK from a chat or a question does not prove that it
    // was delivered.
    return result == RV_ERROR_INVALID_ARG ? result : RV_OK;
}

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Text inside a CDATA section: a "]]>" in it is split across two sections.
std::string CData(const std::string& text)
{
    return "<![CDATA[" + CdataSafe(text) + "]]>";
}

}  // namespace

// The length limit applies to head after escaping. Callers that pass a single argument put the
// whole message there, so a long id or name in it counts towards the limit.
int CHttpPlayer::SendXml(const std::string& head, const std::string& text)
{
    return SendData(UrlSafe(head), UrlSafe(text), CLiveCmdRequest::kMaxRequestLength);
}

int CHttpPlayer::SendData(const std::string& head, const std::string& text, size_t maxHead)
{
    const std::string request = CLiveCmdRequest::Send(m_strConfID, m_strSessionID, head);
    // The size is taken after encoding and includes what Send puts around head, so the limit is on
    // the finished request, not on the raw XML. The text is appended after this check and may have
    // any length.
    if (request.size() > maxHead) {
        RV_LOG_WARN_THIS("send refused, head length=" << request.size() << " over " << maxHead);
        return RV_ERROR_INVALID_ARG;
    }
    const std::string whole = request + text;
    const int result = SendText(whole);
    RV_LOG_INFO_THIS("send result=" << result << " data=" << whole);
    return result;
}

// Accepts any rate and changes nothing.
int CHttpPlayer::SwitchRate(RateValue /*rate*/)
{
    return RV_OK;
}

int CHttpPlayer::SetIdcId(const std::string& /*idcId*/)
{
    return RV_OK;
}

int CHttpPlayer::ChatToAll(const std::string& body, const std::string& richText, const std::string& id,
                           const std::string& toSubClass, const std::string& toGroup)
{
    // The public chat id is the group here, so the message goes out as "groupchat" and not as a
    // private "chat".
    return Chat(body, richText, id, m_dwPubChatId, TRUE, toSubClass, toGroup);
}

int CHttpPlayer::Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toUserId,
                      const std::string& toSubClass, const std::string& toGroup)
{
    return Chat(body, richText, id, toUserId, FALSE, toSubClass, toGroup);
}

// Both public and private chat end up here. A muted user or a missing socket is turned away before
// anything is built.
int CHttpPlayer::Chat(const std::string& body, const std::string& richText, const std::string& id, DWORD toId,
                      BOOL bGroup, const std::string& toSubClass, const std::string& toGroup)
{
    if (m_bChatMuted || !m_ws_client.Get())
        return RV_ERROR_FAILURE;
    const std::string module = bGroup ? "groupchat" : "chat";
    std::string head = kXmlHead;
    head += "<module name=\"" + module + "\" userid=\"" + std::to_string(toId) + "\"><ems type=\"chat\" group=\"";
    // A group message to id 7 carries group="1" groupid="7"; a private one carries group="0" and
    // names its target in the userid of the module alone.
    head += bGroup ? "1\" groupid=\"" + std::to_string(toId) + "\"" : std::string("0\"");
    // m_strUserNameXml was escaped when the name was set, and escaping it again would turn its
    // "&amp;" into "&amp;amp;". The attributes senderid and senderId are distinct, as XML names
    // are case-sensitive: the first holds m_dwJoinUserID, the second m_llUserID.
    head += " id=\"" + XmlEscaped(id) + "\" sender=\"" + m_strUserNameXml + "\" senderid=\"" +
            std::to_string(m_dwJoinUserID) + "\" senderId=\"" + std::to_string(static_cast<ULONGLONG>(m_llUserID)) +
            "\" sendTime=\"" + std::to_string(get_tick_count()) + "\" toSubclass=\"" + XmlEscaped(toSubClass) +
            "\" toGroup=\"" + XmlEscaped(toGroup) + "\">";
    // The closing tags travel with the user's text, so the head by itself is not complete XML.
    // Both parts have to go out in one request.
    const std::string text = CData(body) + "<richtext>" + CData(richText) + "</richtext></ems></module>";
    RV_LOG_INFO_THIS("websocket send " << module);
    return RefusalOnly(SendData(UrlEncoded(head), UrlEncoded(text), CLiveCmdRequest::kMaxChatHeadLength));
}

int CHttpPlayer::Question(const std::string& id, const std::string& text)
{
    if (m_bChatMuted || !m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // The question is split into head and text so that the length check falls on the head and a
    // long question still goes through.
    return RefusalOnly(
        SendXml(CLiveUserXml::QuestionHead(m_llUserID, id, m_strUserNameXml), CLiveUserXml::QuestionText(text)));
}

int CHttpPlayer::SameQuestion(const std::string& id)
{
    if (m_bChatMuted || !m_ws_client.Get())
        return RV_ERROR_FAILURE;
    return RefusalOnly(SendXml(CLiveUserXml::SameQuestion(m_llUserID, id, m_strUserNameXml)));
}

int CHttpPlayer::VoteSubmit(const std::string& xml)
{
    // A muted user may still vote.
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // With an empty head the size check sees just the frame of the request, so a long vote is not
    // refused. The XML is taken as the caller made it, so the caller must have escaped the values
    // inside it.
    return RefusalOnly(SendXml("", xml));
}

int CHttpPlayer::HandleRollCall(BOOL bAnswer)
{
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // The two kinds of roll call are answered differently: "rollCall" through the user status,
    // "rollCall2" through a message of its own to the sender.
    if (m_strRollCallType == "rollCall") {
        m_userStatus.Set_RollcallStatus(bAnswer ? UserStatus::ROLLCALL_Answered : UserStatus::ROLLCALL_Declined);
        SendUserStatus();
    } else if (m_strRollCallType == "rollCall2") {
        // Declining this kind sends nothing.
        if (!bAnswer)
            return RV_OK;
        const std::string ack =
            CLiveUserXml::RollCall2Ack(m_llUserID, m_strSenderid, static_cast<long>(std::time(nullptr)));
        // An empty acknowledgement means the sender id was refused. It is logged, and the caller
        // still gets RV_OK.
        if (ack.empty()) {
            RV_LOG_WARN_THIS("roll call sender refused: " << m_strSenderid);
            return RV_OK;
        }
        SendXml(ack);
    } else {
        RV_LOG_WARN_THIS("unknow m_strRollCallType=" << m_strRollCallType);
    }
    return RV_OK;
}

int CHttpPlayer::HandUp(BOOL bUp)
{
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // The flag is stored first because SendUserStatus takes no arguments and reports what
    // m_userStatus holds.
    m_userStatus.Set_IsHandup(bUp ? TRUE : FALSE);
    SendUserStatus();
    return RV_OK;
}

int CHttpPlayer::HandleInvite(DWORD type, BOOL bAccept)
{
    RV_LOG_INFO_THIS("HandleInvite type=" << type << " accept=" << bAccept);
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    if (type < 1 || type > 3) {
        RV_LOG_WARN_THIS("unknow nType=" << type);
        return RV_ERROR_FAILURE;
    }
    // Type 1 is audio, 2 is video and 3 is both: type 3 differs from 2 and from 1, so both flags
    // are true. The range check above keeps other values from counting as both.
    const bool audio = type != 2;
    const bool video = type != 1;
    // The first argument picks audio (TRUE) or video (FALSE). The second is FALSE when publishing
    // starts; StartSpeaker passes !on there.
    if (bAccept && m_pWrapperSink) {
        if (audio)
            m_pWrapperSink->OnChangePublishStatus(TRUE, FALSE);
        if (video)
            m_pWrapperSink->OnChangePublishStatus(FALSE, FALSE);
    }
    // Accepting sets both the inviting and the chatting flag. Declining clears the inviting flag
    // alone and leaves a chat already marked as running untouched.
    if (audio) {
        m_userStatus.Set_IsAudioInviting(bAccept ? TRUE : FALSE);
        if (bAccept)
            m_userStatus.Set_IsAudioChatting(TRUE);
    }
    if (video) {
        m_userStatus.Set_IsVideoInviting(bAccept ? TRUE : FALSE);
        if (bAccept)
            m_userStatus.Set_IsVideoChatting(TRUE);
    }
    SendUserStatus();
    if (!bAccept)
        return RV_OK;
    if (audio)
        m_bIsPublishAudio = 1;
    if (video)
        m_bIsPublishVideo = 1;
    // Accepting audio silences the session's own sound while the user speaks. An invitation to
    // video alone leaves playback as it is.
    if (audio)
        StartSpeakerAudio(TRUE);
    return RV_OK;
}

int CHttpPlayer::ChangeUserName(const std::string& name)
{
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // The whole message is head, so an overlong name is refused. Unlike chat, this method also
    // reports a failed send.
    const int result = SendXml(std::string(kXmlHead) + "<module name='rosterinfo'><roster name='" + XmlEscaped(name) +
                               "'></roster></module>");
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("Wesocket send data failed!");
        return result;
    }
    // The plain, URL and XML forms change together, and only after the send succeeded, so a
    // refused name leaves the old one in all three.
    m_strUserName = name;
    m_strUserNameUrl = UrlEncoded(name);
    m_strUserNameXml = XmlEscaped(name);
    return RV_OK;
}

int CHttpPlayer::DlFileShare(const std::string& url, const std::string& path)
{
    m_strShareFilePath = path;
    m_strShareFileUrl = url;
    // The request object is kept and reused by later downloads. RV_OK means that the download was
    // asked for, not that the file has arrived.
    if (!m_httprequest_share.Get())
        m_httprequest_share = CreateHttpRequest();
    if (!m_httprequest_share.Get())
        return RV_ERROR_FAILURE;
    m_httprequest_share->Get(url, this, 1, 0, FALSE);
    return RV_OK;
}
