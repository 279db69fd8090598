// The local user's chat, questions and votes, the questions and answers the
// session sends back, and the public chat group its resource list names.
#include "live/rtmp/rtmp_player.h"

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"
#include "rtmp/amf/amf_null.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_invoke.h"

namespace {

// Strings over 65535 bytes take AMF's long form.
CAmfString AmfText(const std::string& text)
{
    // size() counts bytes, not characters: 30000 characters of three bytes each make 90000 and
    // take the long form, while a text of exactly 65535 bytes still fits the 16-bit length of the
    // short one.
    return CAmfString(text, text.size() > 0xFFFF);
}

}  // namespace

// Does not test m_rtmp_client, so the caller must have done it, as Chat does. The order of the
// SetParams calls is the order of the arguments: a null, the receiver as a number, then the text.
int CRtmpPlayer::SendEms(const char* command, DWORD dwReceiver, const std::string& text, BYTE amf0)
{
    // The parameters are handed over by address. Declared before the invoke they outlive it, since
    // locals are destroyed in reverse order.
    CAmfNull null(TRUE);
    CAmfNumber receiver(dwReceiver);
    CAmfString body = AmfText(text);
    CRtmpInvoke invoke(command, m_rtmp_client->GetInvokeID(), amf0);
    invoke.SetParams(&null);
    invoke.SetParams(&receiver);
    invoke.SetParams(&body);
    return m_rtmp_client->SendInvoke(invoke);
}

int CRtmpPlayer::ChatToAll(const std::string& strContent, const std::string& strRichText, const std::string& id,
                           const std::string& toSubClass, const std::string& toGroup)
{
    // m_dwPubChatId is the number OnResource last read from the session's resource list; TRUE
    // selects the group command in the common Chat.
    return Chat(strContent, strRichText, id, m_dwPubChatId, TRUE, toSubClass, toGroup);
}

int CRtmpPlayer::Chat(const std::string& strContent, const std::string& strRichText, const std::string& id,
                      DWORD dwReceiver, const std::string& toSubClass, const std::string& toGroup)
{
    return Chat(strContent, strRichText, id, dwReceiver, FALSE, toSubClass, toGroup);
}

// ChatToAll and the six-argument Chat both end here. A muted user or a missing session gets
// RV_ERROR_FAILURE before the message is built, and nothing is kept for a later try.
int CRtmpPlayer::Chat(const std::string& strContent, const std::string& strRichText, const std::string& id,
                      DWORD dwReceiver, BOOL bGroup, const std::string& toSubClass, const std::string& toGroup)
{
    // m_strUserNameXml goes into the message as it stands, unlike the other texts, so that member
    // has to hold the name already escaped. sendTime is the tick count, not a time of day.
    if (m_bChatMuted || !m_rtmp_client)
        return RV_ERROR_FAILURE;
    // Attribute values are escaped and texts kept whole inside their CDATA
    // sections: the user's text must not change the message's structure.
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><ems type=\"chat\" group=\"") + (bGroup ? "1" : "0") +
        "\" id=\"" + XmlEscaped(id) + "\" sender=\"" + m_strUserNameXml +
        "\" senderId=\"" + std::to_string(m_llUserID) + "\" toSubclass=\"" + XmlEscaped(toSubClass) +
        "\" toGroup=\"" + XmlEscaped(toGroup) + "\" sendTime=\"" + std::to_string(get_tick_count()) +
        "\"><![CDATA[" + CdataSafe(strContent) + "]]><richtext><![CDATA[" + CdataSafe(strRichText) +
        "]]></richtext></ems>";
    RV_LOG_DEBUG_THIS("chat " << xml);
    // The flag that wrote group="1" or "0" into the text also picks the command, so the two agree.
    return SendEms(bGroup ? "sendEmsGroup" : "sendEms", dwReceiver, xml, TRUE);
}

int CRtmpPlayer::Question(const std::string& id, const std::string& strContent)
{
    return SendQa("qaSubmit", id, &strContent);
}

int CRtmpPlayer::SameQuestion(const std::string& id)
{
    // Passes no content, so SendQa leaves the text argument out and the id alone tells which
    // question is meant.
    return SendQa("qaAskSame", id, nullptr);
}

// Questions share the mute with chat. With content the arguments are null, id, text, user id,
// name; without it they are null, id, user id, name, so the user id moves from fourth to third
// place.
int CRtmpPlayer::SendQa(const char* action, const std::string& id, const std::string* content)
{
    if (m_bChatMuted || !m_rtmp_client)
        return RV_ERROR_FAILURE;
    const std::string uId = std::to_string(m_llUserID);
    CAmfNull null(TRUE);
    CAmfString questionId = AmfText(id);
    // Built even without content: an object created inside the if below would be gone before
    // SendInvoke runs.
    CAmfString text = AmfText(content ? *content : std::string());
    CAmfString user = AmfText(uId);
    // An AMF string carries its length and needs no escaping, so the plain name is used here and
    // not m_strUserNameXml as in Chat.
    CAmfString name = AmfText(m_strUserName);
    CRtmpInvoke invoke(action, m_rtmp_client->GetInvokeID(), TRUE);
    invoke.SetParams(&null);
    invoke.SetParams(&questionId);
    if (content)
        invoke.SetParams(&text);
    invoke.SetParams(&user);
    invoke.SetParams(&name);
    const int rv = m_rtmp_client->SendInvoke(invoke);
    RV_LOG_DEBUG_THIS("qId = " << id << ", uId = " << uId << ", rv = " << rv);
    return rv;
}

// Muting does not stop a vote: m_bChatMuted is not consulted here.
int CRtmpPlayer::VoteSubmit(const std::string& strVote)
{
    if (!m_rtmp_client)
        return RV_OK;
    CAmfNull null(TRUE);
    CAmfString vote = AmfText(strVote);
    // Takes no id from GetInvokeID as chat and questions do; in RTMP a transaction id of 0 means
    // that no reply is expected.
    CRtmpInvoke invoke("voteSubmit", 0, FALSE);
    invoke.SetParams(&null);
    invoke.SetParams(&vote);
    // A vote that could not be sent is reported, not taken as given.
    return m_rtmp_client->SendInvoke(invoke);
}

// Hands the answer on unchanged. The flag lands in the OnQA argument that OnQaHistory fills with
// its cancelled mark.
void CRtmpPlayer::OnQaResponse(const std::string& questionId, const std::string& question,
                               const std::string& questionOwner, const std::string& answerId,
                               const std::string& answer, const std::string& answerOwner, DWORD questionTime,
                               DWORD answerTime, LONGLONG qaOwnerId, BOOL flag)
{
    RV_LOG_DEBUG_THIS("\nQuestionId = " << questionId << question << "\nQuestionOwner = " << questionOwner
                                        << "\nAnswerId = " << answerId << "\nAnswer = " << answer
                                        << "\nAnswerOwner = " << answerOwner << "\nQuestionTime = " << questionTime
                                        << "\nAnswerTime = " << answerTime << "\nQaOwnerId = " << qaOwnerId);
    if (m_pSink)
        m_pSink->OnQA(questionId, question, questionOwner, answerId, answer, answerOwner, questionTime, answerTime,
                      qaOwnerId, flag);
}

void CRtmpPlayer::OnQaHistory(const std::string& text)
{
    MorvexLibrary::TiXmlDocument doc;
    // The tag is looked up exactly as spelled here. The element found belongs to doc, so doc has
    // to stay alive for the whole loop.
    const MorvexLibrary::TiXmlElement* history = FirstSessionElement(doc, text, "QaHistroy");
    if (!history) {
        RV_LOG_ERROR_THIS("invalid qa history " << text);
        return;
    }
    for (const MorvexLibrary::TiXmlElement* qa = history->FirstChildElement("qa"); qa;
         qa = qa->NextSiblingElement("qa")) {
        const std::string values[] = {
            GetTiXmlAttr(qa, "question"),          GetTiXmlAttr(qa, "questionowner"),
            GetTiXmlAttr(qa, "answerid"),          GetTiXmlAttr(qa, "answer"),
            GetTiXmlAttr(qa, "answerowner"),       GetTiXmlAttr(qa, "questiontimestamp"),
            GetTiXmlAttr(qa, "qaanswertimestamp"), GetTiXmlAttr(qa, "qaownerid")};
        // An entry counts as cancelled when the eight values are all empty; its id is not looked
        // at. An entry with just id="7" is cancelled, one with id="7" and a question text is not.
        BOOL cancelled = TRUE;
        for (const std::string& value : values)
            cancelled = cancelled && value.empty();
        if (m_pSink)
            m_pSink->OnQA(GetTiXmlAttr(qa, "id"), values[0], values[1], values[2], values[3], values[4],
                          static_cast<DWORD>(LiveXmlNumber(values[5])),
                          static_cast<DWORD>(LiveXmlNumber(values[6])), LiveXmlNumber(values[7]), cancelled);
    }
}

void CRtmpPlayer::OnResource(const std::string& xml)
{
    unsigned int pos = 0;
    std::string resources;
    if (CUtilAPI::XMLGetElement(xml, pos, "ResourceInfo", resources, FALSE) != RV_OK) {
        RV_LOG_ERROR_THIS("parse xml failed " << xml);
        return;
    }
    std::string resource;
    // The loop has no step of its own: it relies on XMLGetElement moving the position past the
    // element it found, and the first failure ends it.
    for (unsigned int at = 0; CUtilAPI::XMLGetElement(resources, at, "Resource", resource, TRUE) == RV_OK;) {
        std::string name;
        std::string value;
        if (CUtilAPI::XMLGetAttribute(resource, "name", name) != RV_OK ||
            CUtilAPI::XMLGetAttribute(resource, "value", value) != RV_OK) {
            // One entry without a name or a value ends the walk, but an id stored from an earlier
            // entry stays.
            RV_LOG_ERROR_THIS("parse xml failed " << xml);
            return;
        }
        if (name == "PUBLIC_CHAT_ID") {
            // If the name occurs twice the later entry wins. ChatToAll uses the number from its
            // next call on.
            m_dwPubChatId = SessionNumber32(value);
            RV_LOG_INFO_THIS("m_dwPubChatId=" << m_dwPubChatId);
        }
    }
}
