// The RTMP player's handling of the server's data messages that the session
// hands on unread: pages and animation steps, user count, layout, screen
// sharing, audio codec, live text, lottery and on-demand mode. Each takes
// effect when it arrives; pages and steps go onto the media timeline.
#include "live/rtmp/rtmp_player.h"

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "base/xml.h"
#include "live/live_player_wrapper.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "rtmp/session/rtmp_params.h"

namespace {

// AMF has one number type, a double, so the value is made an integer first and then cut to a
// DWORD. When there is no number at the index, out keeps its old value and the caller must not go
// on.
bool GetDword(const CRtmpParams& values, DWORD index, DWORD& out)
{
    double number = 0;
    if (!values.GetNumber(index, number))
        return false;
    out = static_cast<DWORD>(CRtmpParams::ToInteger(number));
    return true;
}

}  // namespace

// Picks the handler by the exact action name, upper and lower case included: some names begin with
// "on", others with "On". A message whose needed arguments are missing is dropped without a
// change, and an unknown action is just logged.
void CRtmpPlayer::OnMetaData(CRtmpNotify* notify, DWORD dwTimeStamp)
{
    const std::string& action = notify->GetAction();
    RV_LOG_INFO_THIS("action=" << action);
    const CRtmpParams values(notify->GetParams());
    DWORD number = 0;
    BYTE flag = 0;
    std::string text;
    // Arguments 0 and 1 are width and height, 4 the page, 5 the document, 6 the page's XML and 8
    // the step; 2, 3 and 7 are not read. Everything is fetched before the first call, so a short
    // message queues nothing.
    if (action == "onImageData") {
        DWORD width = 0;
        DWORD height = 0;
        DWORD pageId = 0;
        DWORD docId = 0;
        DWORD step = 0;
        if (!GetDword(values, 0, width) || !GetDword(values, 1, height) || !GetDword(values, 4, pageId) ||
            !GetDword(values, 5, docId) || !GetDword(values, 8, step) || !values.GetString(6, text))
            return;
        // The message has the page before the document, the call takes the document first. The
        // page must be queued before its step, because OnAnimation attaches to the newest queued
        // page.
        OnImageData(width, height, docId, pageId, dwTimeStamp, text);
        OnAnimation(step, dwTimeStamp);
    } else if (action == "onXmlNotify") {
        if (values.GetString(0, text))
            OnDocumentXml(text, dwTimeStamp);
    } else if (action == "onTotalUserNumNotify") {
        if (GetDword(values, 0, number) && m_pSink)
            m_pSink->OnRosterTotal(number);
    } else if (action == "OnLiveDemand") {
        if (!values.GetBoolean(0, flag))
            return;
        RV_LOG_INFO_THIS("OnLiveDemand " << (flag ? "Open" : "Close"));
        // Goes to the facade, not to m_pSink: a player without one just logs the change.
        if (m_pWrapperSink)
            m_pWrapperSink->OnLiveDemand(flag);
    } else if (action == "onAVIndex") {
        if (values.GetString(0, text))
            OnScreenIndex(text);
    } else if (action == "onLayout") {
        if (GetDword(values, 0, number) && m_pSink)
            m_pSink->OnModuleFocus(number);
    } else if (action == "OnAudioCodec") {
        if (!values.GetBoolean(0, flag))
            return;
        m_bAac = flag;
        RV_LOG_INFO_THIS("OnAudioCodec Set AudioType =" << (flag ? "aac" : "speex"));
    } else if (action == "onLiveText") {
        if (values.GetString(1, text))
            OnLiveTextXml(text);
    } else if (action == "onLottery") {
        if (GetDword(values, 0, number) && values.GetString(1, text) && m_pSink)
            m_pSink->OnLottery(number, text);
    }
}

void CRtmpPlayer::OnScreenIndex(const std::string& xml)
{
    unsigned int pos = 0;
    std::string screen;
    if (RV_FAILED(CUtilAPI::XMLGetElement(xml, pos, "screen", screen, TRUE)))
        return;
    std::string stop;
    CUtilAPI::XMLGetAttribute(screen, "stop", stop);
    // The presence of a stop value decides, not what it says: stop="0" ends the sharing just as
    // stop="1" does.
    const BOOL sharing = stop.empty();
    // The limit follows the sharing state both ways, so the end of sharing restores kMaxDelayMs.
    m_dwMaxDelay = sharing ? kScreenMaxDelayMs : kMaxDelayMs;
    if (m_pSink)
        m_pSink->OnScreenStatus(sharing);
    RV_LOG_INFO_THIS("set maxdelay=" << m_dwMaxDelay);
}

// A "document action" module is the one kind acted on. Its frameIdx stays text and joins the
// numeric steps of onImageData in OnAnimation, which puts the same prefix before both.
void CRtmpPlayer::OnDocumentXml(const std::string& xml, DWORD dwTimeStamp)
{
    MorvexLibrary::TiXmlDocument doc;
    const MorvexLibrary::TiXmlElement* module = FirstSessionElement(doc, xml, "module");
    if (!module) {
        RV_LOG_ERROR_THIS("wrong COMMON_XML_NOTIFY " << xml);
        return;
    }
    const std::string name = GetTiXmlAttr(module, "name");
    if (name != "document action") {
        RV_LOG_INFO_THIS("unknown COMMON_XML_NOTIFY " << name);
        return;
    }
    // Without a command there is no step to hand on.
    const MorvexLibrary::TiXmlElement* command = module->FirstChildElement("command");
    if (command)
        OnAnimation(GetTiXmlAttr(command, "frameIdx"), dwTimeStamp);
}

void CRtmpPlayer::OnLiveTextXml(const std::string& xml)
{
    MorvexLibrary::TiXmlDocument doc;
    // The element belongs to doc, which therefore has to outlive the sink call below.
    const MorvexLibrary::TiXmlElement* ems = FirstSessionElement(doc, xml, "ems");
    if (!ems) {
        RV_LOG_ERROR_THIS("onLiveText get ems fail,data:" << xml);
        return;
    }
    if (m_pSink)
        m_pSink->OnLiveText(GetTiXmlAttr(ems, "lang"), MorvexLibrary::GetTextSafe(ems));
}
