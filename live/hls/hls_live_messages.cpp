// The session's XML messages: dispatch by element, module name and ems
// type, and the session-control ones (pause, ejection, muting, roll calls,
// invitations, layout) with the replies they need.
#include "live/hls/hls_live_player.h"

#include "base/log_wrapper.h"
#include "live/live_cmd_request.h"
#include "live/live_xml_text.h"
#include "live/tixml_attr.h"

using MorvexLibrary::TiXmlElement;

namespace {

// Zero delay that OnEject hands to ArmStatusTimer once it has told the sink and set kLeaving.
const CTimeValueWrapper kAtOnce(0L);
// The log shows an unset message time as 0.
DWORD ForLog(DWORD timestamp)
{
    // Only the log text changes: handlers still pass the raw 0xFFFFFFFF on, as happens for
    // anno.xml. A logged 0 can therefore mean either no time or a real time of 0.
    return timestamp == 0xFFFFFFFF ? 0 : timestamp;
}

}  // namespace

// Two root elements are accepted, chatcensor and module; others are logged and dropped. The data
// text is the message as received and is not parsed again here, it goes into error logs and on to
// handlers. Callers need a sink in place, because handlers further down use m_pSink without
// testing it; OnAnnoEnd checks it before calling.
void CHlsLivePlayer::HandleXmlData(const std::string& data, TiXmlElement* element, DWORD timestamp)
{
    if (!element)
        return;
    const std::string name = element->Value();
    if (name == "chatcensor") {
        HandleChatcensor(element, timestamp);
        return;
    }
    if (name != "module") {
        RV_LOG_ERROR_THIS("unknow element=" << name << ", metaData=" << data);
        return;
    }
    HandleModule(data, element, timestamp);
}

// Reached in two ways: with chatcensor as the root element, or with one nested in an ems module.
// The time is only logged, so the sink gets just type and id.
void CHlsLivePlayer::HandleChatcensor(TiXmlElement* element, DWORD timestamp)
{
    const std::string type = GetTiXmlAttr(element, "type");
    const std::string id = GetTiXmlAttr(element, "id");
    RV_LOG_INFO_THIS("chatcensor type=" << type << ", id=" << id << ", TimeStamp=" << ForLog(timestamp));
    m_pSink->OnChatcensor(type, id);
}

// The name attribute is matched exactly, including case and the space in "document action". A new
// module needs its own branch here, or it ends up in the error log. "null" has an empty branch so
// that it is accepted without action and without that error.
void CHlsLivePlayer::HandleModule(const std::string& data, TiXmlElement* module, DWORD timestamp)
{
    const std::string name = GetTiXmlAttr(module, "name");
    RV_LOG_INFO_THIS("module=" << name << ", TimeStamp=" << ForLog(timestamp));
    if (name == "videoparam") {
        OnVideoParam(data, module);
    } else if (name == "document") {
        OnDocument(data, module, timestamp);
    } else if (name == "document action") {
        OnDocumentAction(data, module);
    } else if (name == "annotation") {
        OnAnnotation(module, timestamp);
    } else if (name == "livetext") {
        OnLiveTextModule(data, module);
    } else if (name == "lottery") {
        OnLotteryMsg(data, module);
    } else if (name == "qa") {
        OnQa(data, module);
    } else if (name == "qahistroy") {
        OnQaHistory(module);
    } else if (name == "vote") {
        OnVote(module);
    } else if (name == "thirdsurvey") {
        OnThirdSurvey(data, module);
    } else if (name == "usernum") {
        OnUserNum(data, module);
    } else if (name == "layout") {
        OnLayout(data, module);
    } else if (name == "null") {
    } else if (name == "ems") {
        // The child ems is looked for first, so a chatcensor beside it would not be handled. Only
        // the first ems child is taken.
        if (TiXmlElement* ems = module->FirstChildElement("ems")) {
            HandleEms(data, ems);
        } else if (TiXmlElement* censor = module->FirstChildElement("chatcensor")) {
            HandleChatcensor(censor, timestamp);
        } else {
            RV_LOG_ERROR_THIS("module ems get ems fail,data=" << data);
        }
    } else {
        RV_LOG_ERROR_THIS("unknow moduleName=" << name << ", metaData=" << data);
    }
}

// Works like HandleModule, one level down and on the type attribute. RoleStatus is accepted and
// ignored, while webvoice and user.rostrum are only logged; none of them reaches the sink or
// changes state.
void CHlsLivePlayer::HandleEms(const std::string& data, TiXmlElement* ems)
{
    const std::string type = GetTiXmlAttr(ems, "type");
    RV_LOG_INFO_THIS("ems " << type);
    if (type == "onResInfoNotify") {
        OnResInfoNotify(data, ems);
    } else if (type == "pause" || type == "resume") {
        RV_LOG_INFO_THIS("ems " << type);
        // The flag is set before the sink is called and the sink gets its opposite: "pause" stores
        // true and reports OnPublish(false), "resume" stores false and reports OnPublish(true).
        m_bPaused = type == "pause";
        m_pSink->OnPublish(!m_bPaused);
    } else if (type == "fetchPage") {
        OnFetchPage(ems);
    } else if (type == "chat") {
        OnChatMsg(ems);
    } else if (type == "publicMsg") {
        OnPublicMsg(ems);
    } else if (type == "USER_LOG_GET") {
        m_pSink->OnLogNotice(LiveXmlNumber(GetTiXmlAttr(ems, "nType")), GetTiXmlAttr(ems, "param"));
    } else if (type == "qaenable" || type == "chatenable") {
        // Only the exact text "true" enables; "1" or "TRUE" counts as disable.
        const BOOL enable = GetTiXmlAttr(ems, "enable") == "true";
        RV_LOG_INFO_THIS("ems " << type << " enable=" << enable << ", senderid=" << GetTiXmlAttr(ems, "senderid"));
        if (type == "qaenable")
            m_pSink->OnQaEnable(enable);
        else
            m_pSink->OnChatEnable(enable);
    } else if (type == "muteChat") {
        OnMuteChat(ems);
    } else if (type == "onRosterInfolist") {
        OnRosterInfoList(data, ems);
    } else if (type == "RoleStatus") {
    } else if (type == "rollCall" || type == "rollCall2") {
        OnRollCallMsg(type, ems);
    } else if (type == "close") {
        RV_LOG_INFO_THIS("ems close reason=" << GetTiXmlAttr(ems, "reason"));
        // A close does not call the sink or change m_playstatus here, it only notes a normal end.
        // Once an ejection has set kLeaving the flag is left alone, so a close that follows does
        // not turn the ejection into a normal leave.
        if (m_playstatus != kLeaving)
            m_bLeaveNormal = TRUE;
    } else if (type == "ejectUser") {
        RV_LOG_INFO_THIS("ems ejectUser senderid=" << GetTiXmlAttr(ems, "senderid")
                                                   << ", reason=" << GetTiXmlAttr(ems, "reason"));
        OnEject(ems, RET_EJECTED);
    } else if (type == "ejectdup") {
        RV_LOG_INFO_THIS("ems ejectdup senderid=" << GetTiXmlAttr(ems, "senderid")
                                                  << ", same user id=" << m_llUserId);
        OnEject(ems, RET_EJECTED_DUP);
    } else if (type == "webvoice") {
        RV_LOG_INFO_THIS("ems webvoice status=" << GetTiXmlAttr(ems, "status") << ", globaluserid="
                                                << GetTiXmlAttr(ems, "globaluserid") << ", username="
                                                << GetTiXmlAttr(ems, "username")
                                                << ", senderid=" << GetTiXmlAttr(ems, "senderid"));
    } else if (type == "webAudio") {
        OnWebAudio(ems);
    } else if (type == "text") {
        const std::string lang = GetTiXmlAttr(ems, "lang");
        const std::string text = MorvexLibrary::GetTextSafe(ems);
        RV_LOG_INFO_THIS("ems livetext lang=" << lang << ", text=" << text);
        m_pSink->OnLiveText(lang, text);
    } else if (type == "fileArrived") {
        OnFileArrived(ems);
    } else if (type == "user.rostrum") {
        RV_LOG_INFO_THIS("ems user.rostrum globaluserid=" << GetTiXmlAttr(ems, "globaluserid"));
    } else if (type == "hongbao.key") {
        OnHongBaoKey(ems);
    } else if (type == "user.app.info") {
        OnUserAppInfo(ems);
    } else if (type == "broadmessage") {
        OnBroadMessage(ems);
    } else {
        RV_LOG_ERROR_THIS("unknow emsType=" << type << ", metaData=" << data);
    }
}

void CHlsLivePlayer::OnVideoParam(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* param = module->FirstChildElement("videoparam");
    if (!param) {
        RV_LOG_ERROR_THIS("module videoparam get video fail,data=" << data);
        return;
    }
    const std::string isas = GetTiXmlAttr(param, "isas");
    RV_LOG_INFO_THIS("module videoparam video issas=" << isas << ", width=" << GetTiXmlAttr(param, "width")
                                                      << ", height=" << GetTiXmlAttr(param, "height"));
    // The sink hears of changes only. With "false" stored, an incoming "true" gives
    // OnScreenStatus(TRUE), and a second "true" gives nothing. If the stored value is neither
    // word, there is nothing to compare with and the new one is kept without a call.
    if (isas == "false" && m_strVideoIsAs == "true")
        m_pSink->OnScreenStatus(FALSE);
    else if (isas == "true" && m_strVideoIsAs == "false")
        m_pSink->OnScreenStatus(TRUE);
    // Stored whatever it holds: after a value other than "true" or "false", the next message sets
    // the state again without telling the sink.
    m_strVideoIsAs = isas;
}

void CHlsLivePlayer::OnLayout(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* layout = module->FirstChildElement("layout");
    if (!layout) {
        RV_LOG_ERROR_THIS("module layout get layout fail,data=" << data);
        return;
    }
    const std::string type = GetTiXmlAttr(layout, "type");
    RV_LOG_INFO_THIS("module layout type=" << type << ", timestamp=" << GetTiXmlAttr(layout, "timestamp"));
    m_pSink->OnModuleFocus(static_cast<DWORD>(LiveXmlNumber(type)));
}

void CHlsLivePlayer::OnResInfoNotify(const std::string& data, TiXmlElement* ems)
{
    TiXmlElement* info = ems->FirstChildElement("ResourceInfo");
    if (!info) {
        RV_LOG_ERROR_THIS("ems onResInfoNotify get ResourceInfo fail,data=" << data);
        return;
    }
    // Resources may come in any order and mix. Names other than the two ids are only logged, a
    // repeated name overwrites the earlier value, and an id that is not listed keeps what it had.
    for (TiXmlElement* res = info->FirstChildElement("Resource"); res; res = res->NextSiblingElement("Resource")) {
        const std::string name = GetTiXmlAttr(res, "name");
        const std::string value = GetTiXmlAttr(res, "value");
        RV_LOG_INFO_THIS("ems onResInfoNotify name=" << name << ", value=" << value);
        if (name == "PUBLIC_ASK_ID")
            m_dwPublicAskId = static_cast<DWORD>(LiveXmlNumber(value));
        else if (name == "PUBLIC_CHAT_ID")
            m_dwPublicChatId = static_cast<DWORD>(LiveXmlNumber(value));
    }
}

// Shared by ejectUser and ejectdup, which differ only in the reason given to the sink. The element
// is unused because HandleEms has already logged its attributes.
void CHlsLivePlayer::OnEject(TiXmlElement* /*ems*/, RET_CODE reason)
{
    // A second ejection while leaving is ignored, so OnLeave and the timer are not repeated.
    if (m_playstatus == kLeaving)
        return;
    m_pSink->OnLeave(reason);
    // From here on DecodeVideo drops queued video too, since it works only in kPlaying.
    m_playstatus = kLeaving;
    ArmStatusTimer(kAtOnce, 1);
}

void CHlsLivePlayer::OnMuteChat(TiXmlElement* ems)
{
    // Only "1" mutes; other values unmute.
    m_bMuteChat = GetTiXmlAttr(ems, "on") == "1";
    // Must come before the reply, which is built from m_userStatus and would otherwise report the
    // old mute state.
    m_userStatus.Set_IsMute(m_bMuteChat);
    SendStatusReply("websocket send send data=");
    m_pSink->OnMute(m_bMuteChat);
}

// Both kinds store type and sender and reach the sink with the timeout. Only "rollCall" also
// changes the user status and sends replies at once; "rollCall2" sends nothing from here.
void CHlsLivePlayer::OnRollCallMsg(const std::string& type, TiXmlElement* ems)
{
    m_strRollCallType = type;
    m_strRollCallSender = GetTiXmlAttr(ems, "senderid");
    if (type == "rollCall") {
        // Set ahead of the two replies, as both are written from m_userStatus and have to show the
        // waiting state.
        m_userStatus.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
        SendRollCallReply();
        SendStatusReply("websocket send userstatus data=");
    }
    m_pSink->OnRollCall(static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(ems, "timeout"))));
}

void CHlsLivePlayer::OnWebAudio(TiXmlElement* ems)
{
    const std::string cmd = GetTiXmlAttr(ems, "cmd");
    if (cmd == "invite") {
        // An invitation leaves the chatting flag as it is; a close below clears both flags,
        // whether the invitation was still open or the talk had begun.
        m_userStatus.Set_IsAudioInviting(TRUE);
    } else if (cmd == "close") {
        m_userStatus.Set_IsAudioInviting(FALSE);
        m_userStatus.Set_IsAudioChatting(FALSE);
    } else {
        RV_LOG_WARN_THIS("ems webAudio unknown cmd=" << cmd);
        // An unknown command changes no status, so neither the reply nor the sink call is made.
        return;
    }
    SendStatusReply("websocket send userstatus data=");
    m_pSink->OnInvite(1, cmd == "invite");
}

// Writes the status as it stands at the time of the call, so callers change m_userStatus first.
// The argument is only the log prefix.
void CHlsLivePlayer::SendStatusReply(const char* what)
{
    const std::string xml = CLiveCmdRequest::UserStatusXml(m_userStatus.Get());
    // Logged before the channel is tested: the line shows what was built, even when there is no
    // channel and nothing is sent.
    RV_LOG_INFO_THIS(what << xml);
    if (m_channel)
        m_channel->SendXml(xml);
}

// Same status source and same rule as SendStatusReply, but written as a roll call message.
void CHlsLivePlayer::SendRollCallReply()
{
    const std::string xml = CLiveCmdRequest::RollCallXml(m_userStatus.Get());
    RV_LOG_INFO_THIS("websocket send rollcall data=" << xml);
    if (m_channel)
        m_channel->SendXml(xml);
}
