// The server's ems messages: short XML texts that eject the user, mute or
// enable chat, invite the user to speak, start a roll call, share a file,
// carry chat, tips and broadcasts, move a double-teacher session between its
// conferences and deliver user information. Each takes effect on arrival.
//   message = *(ems / chatcensor)    ; top-level elements, handled in order
//   ems = <ems type="..." ...>       ; one kind per type
//   chatcensor = <chatcensor type="msg"/"user" id="..."/>
#include "live/rtmp/rtmp_player.h"

#include <vector>

#include "base/log_wrapper.h"
#include "live/live_player_wrapper.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

namespace {

using MorvexLibrary::TiXmlElement;

// The wait HandleEmsEject puts between the notice to the application and the status timer's next
// call.
const CTimeValueWrapper kEjectLeaveDelay(1L, 0);

// The next element to handle after `element`: an "ems" sibling, else a
// "chatcensor" one.
const TiXmlElement* NextEmsElement(const TiXmlElement* element)
{
    const TiXmlElement* next = element->NextSiblingElement("ems");
    return next ? next : element->NextSiblingElement("chatcensor");
}

std::string ChildText(const TiXmlElement* element, const char* name)
{
    return MorvexLibrary::GetTextSafe(element->FirstChildElement(name));
}

}  // namespace

// Without a sink the whole message is ignored, an ejection included, so the handlers called from
// here can use m_pSink. The elements live in doc, which stays until the walk ends.
void CRtmpPlayer::OnEms(DWORD dwSender, const std::string& strContent, DWORD dwInvokeId, BOOL bIsGroup)
{
    RV_LOG_INFO_THIS("strContent=" << strContent << ", dwSender=" << dwSender << ", bIsGroup=" << bIsGroup
                                   << ", m_pSink=" << m_pSink);
    if (strContent.empty() || !m_pSink)
        return;
    MorvexLibrary::TiXmlDocument doc;
    // A message without a top-level ems may still consist of chatcensor elements, so the walk then
    // starts at the first of those.
    const TiXmlElement* element = FirstSessionElement(doc, strContent, "ems");
    if (!element)
        element = doc.FirstChildElement("chatcensor");
    if (!element) {
        RV_LOG_WARN_THIS("parse xml failed no ems and chatcensor msg:" << strContent);
        return;
    }
    for (; element; element = NextEmsElement(element)) {
        // After a false no member may be touched: on an ejection the application may have deleted
        // the player.
        if (!HandleEmsElement(element, GetTiXmlAttr(element, "type"), dwSender, dwInvokeId, bIsGroup))
            return;
    }
}

// Returns whether the walk over the message may go on. False comes from an ejection, from
// "hongbao.key" and from invites and broadcasts that could not be handled; an unknown type is
// logged and the walk continues.
bool CRtmpPlayer::HandleEmsElement(const TiXmlElement* ems, const std::string& type, DWORD dwSender,
                                   DWORD dwInvokeId, BOOL bIsGroup)
{
    bool goOn = true;
    if (type == "fetchPage") {
        // Loads the page ahead of time; it is shown when an onImageData message queues it.
        HandleEmsPage(SessionNumber32(GetTiXmlAttr(ems, "docId")), SessionNumber32(GetTiXmlAttr(ems, "pageId")));
    } else if (type == "ejectUser") {
        RV_LOG_INFO_THIS("ejected " << GetTiXmlAttr(ems, "reason"));
        // Returns straight after the call because the player may be gone; the reason is logged
        // before it for the same cause.
        HandleEmsEject(RET_EJECTED);
        return false;
    } else if (type == "ejectdup") {
        RV_LOG_INFO_THIS("ejectdup relogin same userid:" << m_llUserID);
        HandleEmsEject(RET_EJECTED_DUP);
        return false;
    } else if (type == "muteChat") {
        // Just "1" mutes, while chatenable and qaenable below look for "true".
        OnMuted(GetTiXmlAttr(ems, "on") == "1", dwInvokeId);
    } else if (type == "USER_LOG_GET") {
        m_pSink->OnLogNotice(LiveXmlNumber(GetTiXmlAttr(ems, "nType")), GetTiXmlAttr(ems, "param"));
    } else if (type == "chat") {
        HandleEmsChat(ems, dwSender, bIsGroup);
    } else if (type == "chatenable") {
        m_pSink->OnChatEnable(GetTiXmlAttr(ems, "enable") == "true");
    } else if (type == "qaenable") {
        m_pSink->OnQaEnable(GetTiXmlAttr(ems, "enable") == "true");
    } else if (type == "RoleStatus") {
        RV_LOG_INFO_THIS("ems type " << type);
    } else if (type == "publicMsg") {
        RV_LOG_INFO_THIS("ems type " << type);
        BroadCastMsg msg;
        msg.strMsg = MorvexLibrary::GetTextSafe(ems);
        msg.llTime = LiveXmlNumber(GetTiXmlAttr(ems, "time"));
        m_pSink->OnPublicMsg(0, msg);
    } else if (type == "webAudio" || type == "webVideo" || type == "webAudioVideo") {
        goOn = HandleEmsInvite(ems, type);
    } else if (type == "webvoice") {
        RV_LOG_INFO_THIS("webvoice status=" << GetTiXmlAttr(ems, "status") << ", globaluserid="
                                            << GetTiXmlAttr(ems, "globaluserid")
                                            << ", username=" << GetTiXmlAttr(ems, "username"));
    } else if (type == "rollCall" || type == "rollCall2") {
        HandleEmsRollCall(ems, type, dwSender);
    } else if (type == "text") {
        m_pSink->OnLiveText(GetTiXmlAttr(ems, "lang"), MorvexLibrary::GetTextSafe(ems));
    } else if (type == "fileArrived") {
        HandleEmsFileArrived(ems);
    } else if (type == "user.rostrum") {
        HandleEmsRostrum(ems);
    } else if (type == "hongbao.key") {
        HandleEmsHongBao(ems, type);
        // Elements after this one are not handled, whether or not the notice could be delivered.
        goOn = false;
    } else if (type == "broadmessage") {
        goOn = HandleEmsBroadMessage(ems);
    } else if (type == "msg" || type == "user") {
        // These are the two types of a chatcensor element. The tag name is not checked, so an ems
        // element with such a type is treated alike.
        m_pSink->OnChatcensor(type, GetTiXmlAttr(ems, "id"));
    } else if (type == "user.app.info") {
        HandleEmsUserAppInfo(ems);
    } else {
        RV_LOG_WARN_THIS("unknown ems type " << type);
    }
    return goOn;
}

// State and timer are set before anyone is told, because the application's sink comes last and may
// delete the player. The facade hears of it first.
void CRtmpPlayer::HandleEmsEject(RET_CODE code)
{
    m_playstatus = kLeaving;
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, kEjectLeaveDelay, 1);
    if (m_pWrapperSink)
        m_pWrapperSink->OnLeave();
    // The application may leave, and so delete this player, inside the
    // call: nothing of the player is touched after it.
    if (m_pSink)
        m_pSink->OnLeave(code);
}

void CRtmpPlayer::HandleEmsChat(const TiXmlElement* ems, DWORD dwSender, BOOL bIsGroup)
{
    // The sender given with the message wins; the "senderid" attribute is read when that is 0. It
    // is not the "senderId" of the next line: the two names differ in case alone.
    const DWORD senderUserId = dwSender ? dwSender : SessionNumber32(GetTiXmlAttr(ems, "senderid"));
    const LONGLONG senderId = LiveXmlNumber(GetTiXmlAttr(ems, "senderId"));
    const std::string sender = GetTiXmlAttr(ems, "sender");
    const LONGLONG utcTime = LiveXmlNumber(GetTiXmlAttr(ems, "utctime"));
    const DWORD role = SessionNumber32(GetTiXmlAttr(ems, "senderRole"));
    const std::string text = MorvexLibrary::GetTextSafe(ems);
    // The plain text is the element's own, the formatted one sits in a richtext child, as Chat
    // writes them when sending.
    const std::string richText = ChildText(ems, "richtext");
    const std::string id = GetTiXmlAttr(ems, "id");
    // Both calls take the same arguments; the flag that came with the message decides, not an
    // attribute in its text.
    if (bIsGroup)
        m_pSink->OnGroupChat(senderId, sender, utcTime, role, text, richText, senderUserId, id,
                             GetTiXmlAttr(ems, "toSubclass"), GetTiXmlAttr(ems, "toGroup"));
    else
        m_pSink->OnChat(senderId, sender, utcTime, role, text, richText, senderUserId, id,
                        GetTiXmlAttr(ems, "toSubclass"), GetTiXmlAttr(ems, "toGroup"));
}

// Handles "invite" and "close" for audio, video or both. It returns false just when there is no
// session; an unknown command is logged and the walk goes on.
bool CRtmpPlayer::HandleEmsInvite(const TiXmlElement* ems, const std::string& type)
{
    if (!m_rtmp_client) {
        RV_LOG_ERROR_THIS("m_rtmp_client is NULL emsType=" << type);
        return false;
    }
    // Acknowledged before the command is read, so an invitation that offers nothing new and an
    // unknown command are acknowledged too.
    SendResultAck();
    const std::string cmd = GetTiXmlAttr(ems, "cmd");
    RV_LOG_INFO_THIS("type=" << type << ", cmd=" << cmd << ", m_bIsPublishAudio=" << m_bIsPublishAudio
                             << ", m_bIsPublishVideo=" << m_bIsPublishVideo);
    // Each type excludes one medium at most: webAudio gives audio alone, webVideo video alone, and
    // webAudioVideo both.
    const bool audio = type != "webVideo";
    const bool video = type != "webAudio";
    if (cmd == "invite") {
        // Only what the user does not publish yet is offered.
        const bool inviteAudio = audio && !m_bIsPublishAudio;
        const bool inviteVideo = video && !m_bIsPublishVideo;
        if (!inviteAudio && !inviteVideo)
            return true;
        // The status is changed first and sent once, so an invitation to both media makes one
        // report.
        if (inviteVideo)
            m_userStatus.Set_IsVideoInviting(TRUE);
        if (inviteAudio)
            m_userStatus.Set_IsAudioInviting(TRUE);
        SendUserStatus();
        // Bit 1 stands for audio and bit 2 for video. A webAudioVideo invitation gives 3, or 2 if
        // the user publishes audio already.
        m_pSink->OnInvite((inviteAudio ? 1 : 0) | (inviteVideo ? 2 : 0), TRUE);
        return true;
    }
    if (cmd == "close") {
        // Closing ends a pending invitation as well as a running talk, so both flags of the medium
        // are cleared. The other medium stays as it is.
        if (video) {
            m_userStatus.Set_IsVideoInviting(FALSE);
            m_userStatus.Set_IsVideoChatting(FALSE);
        }
        if (audio) {
            m_userStatus.Set_IsAudioInviting(FALSE);
            m_userStatus.Set_IsAudioChatting(FALSE);
        }
        SendUserStatus();
        // The first argument names the medium, TRUE for audio and FALSE for video, so closing both
        // takes two calls.
        if (m_pWrapperSink) {
            if (audio)
                m_pWrapperSink->OnChangePublishStatus(TRUE, TRUE);
            if (video)
                m_pWrapperSink->OnChangePublishStatus(FALSE, TRUE);
        }
        // Cleared so that a later invitation can offer the medium again: the invite branch leaves
        // out what is still marked as published.
        if (audio)
            m_bIsPublishAudio = FALSE;
        if (video)
            m_bIsPublishVideo = FALSE;
        if (audio)
            StartSpeakerAudio(FALSE);
        // The same bits as for an invitation, now with FALSE: closing webAudioVideo reports 3,
        // closing webAudio reports 1.
        if (m_pSink)
            m_pSink->OnInvite((audio ? 1 : 0) | (video ? 2 : 0), FALSE);
        return true;
    }
    RV_LOG_WARN_THIS("unknown " << type << ", cmd type " << cmd);
    return true;
}

// Type and sender are stored before the sink is told, so they are in place for whatever it does
// inside the call.
void CRtmpPlayer::HandleEmsRollCall(const TiXmlElement* ems, const std::string& type, DWORD dwSender)
{
    m_strRollCallType = type;
    m_dwRollCallSender = dwSender;
    if (m_rtmp_client) {
        SendResultAck();
        // Both kinds are acknowledged, but just "rollCall" puts the user status on waiting;
        // "rollCall2" leaves it alone.
        if (type == "rollCall") {
            m_userStatus.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
            SendUserStatus();
        }
    }
    // Runs without a session too: the user sees the roll call though no acknowledgement went out.
    m_pSink->OnRollCall(SessionNumber32(GetTiXmlAttr(ems, "timeout")));
}

// Needs both a name and a URL, for a removal as well. The sink gets 1 for an appended file and 2
// for a removed one.
void CRtmpPlayer::HandleEmsFileArrived(const TiXmlElement* ems)
{
    const std::string action = GetTiXmlAttr(ems, "action");
    const std::string filename = ChildText(ems, "filename");
    const std::string fileurl = ChildText(ems, "fileurl");
    if (filename.empty() || fileurl.empty()) {
        RV_LOG_WARN_THIS("ems fileArrived filename or fileurl is null,action=" << action);
    } else if (action == "append") {
        m_pSink->OnFileShare(1, filename, fileurl);
    } else if (action == "remove") {
        m_pSink->OnFileShare(2, filename, fileurl);
    } else {
        RV_LOG_WARN_THIS("ems fileArrived  unknow action=" << action);
    }
}

// A globaluserid other than "0" means that somebody is on the rostrum. The change back to "0"
// starts the end of the video.
void CRtmpPlayer::HandleEmsRostrum(const TiXmlElement* ems)
{
    if (GetTiXmlAttr(ems, "globaluserid") != "0") {
        m_bIsRostrum = TRUE;
        return;
    }
    // Nobody on the rostrum: the shown video has ended.
    m_dwVideoRestartTick = kUnset;
    // Set just when the rostrum was taken before, so a repeated "0" asks for no second end.
    // PushMedia reports the end after the buffered video has played out.
    if (m_bIsRostrum)
        m_bVideoEndFlag = TRUE;
    m_bIsRostrum = FALSE;
}

void CRtmpPlayer::HandleEmsHongBao(const TiXmlElement* ems, const std::string& type)
{
    // The content is in a nested broadmessage element, and the notice carries the text
    // StreamPrinted makes of that element, not of the ems around it.
    const TiXmlElement* message = ems->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems hongbao.key no broadmessage tag");
        return;
    }
    const std::string text = StreamPrinted(message);
    if (text.empty()) {
        RV_LOG_WARN_THIS("ems" << type << "in broadmessage body is empty");
        return;
    }
    m_pSink->OnHongBaoTipNotify(text);
}

// The kind is in the nested broadmessage element, not in the ems. A missing element or an empty
// text returns false and ends the walk; a kind not handled here returns true.
bool CRtmpPlayer::HandleEmsBroadMessage(const TiXmlElement* ems)
{
    const TiXmlElement* message = ems->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems has not broadmessage tag");
        return false;
    }
    const std::string type = GetTiXmlAttr(message, "type");
    const std::string action = GetTiXmlAttr(message, "action");
    // Action "1" selects the main conference and "2" the sub one. Another action falls through to
    // the log line at the end.
    if (type == "doubleteacher" && (action == "1" || action == "2")) {
        // This picks the new conference and schedules the status timer, but does not stop the
        // session itself, so the message can still be walked to its end.
        SwitchToConference(action == "1");
        return true;
    }
    if (type == "medal" || type == "favour" || type == "common") {
        // For "common" the wrapper is left out and its first child is printed; medal and favour
        // messages are printed with the broadmessage element as the root.
        const TiXmlElement* printed = type == "common" ? message->FirstChildElement() : message;
        if (!printed) {
            RV_LOG_WARN_THIS("broadmessage child is empty");
            return false;
        }
        const std::string text = StreamPrinted(printed);
        if (text.empty()) {
            RV_LOG_WARN_THIS("broadmessage body is empty");
            return false;
        }
        if (type == "common")
            m_pSink->OnCommonBroadMessage(text);
        else
            m_pSink->OnPraiseMedalNotify(text);
        return true;
    }
    RV_LOG_WARN_THIS("broadmessage not care");
    return true;
}

void CRtmpPlayer::HandleEmsUserAppInfo(const TiXmlElement* ems)
{
    // The vector is local, so the array passed to the sink is valid during the call only. An empty
    // result is not reported, and the sink does not get a count of 0.
    std::vector<CUserInfo> users = m_userInfos.OnUserAppInfo(ems);
    if (m_pSink && !users.empty())
        m_pSink->OnGetUserInfoById(users.data(), static_cast<DWORD>(users.size()));
}
