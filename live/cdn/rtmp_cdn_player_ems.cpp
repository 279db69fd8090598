// The CDN player's ems messages: chat, public messages, switches, rosters
// and user information, roll calls, the end of the session, invitations to
// speak, shared files, page prefetches and notices.
#include <vector>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlElement;

namespace {

// Leave codes of the session's end.
constexpr DWORD kLeaveClosed = 4;
constexpr DWORD kLeaveEjected = 2;
constexpr DWORD kLeaveEjectedDup = 14;

}  // namespace

// Dispatches one ems element on its type attribute. Short messages are handled in place and longer
// ones by the methods below; strData, the raw text, serves only for logging. The element must not
// be null, since several handlers call it directly. State is updated even without a sink, so each
// sink call has its own test.
void CRtmpCDNPlayer::HandleEms(const std::string& strData, const TiXmlElement* pEms)
{
    const std::string type = GetTiXmlAttr(pEms, "type");
    if (type == "onResInfoNotify") {
        HandleResInfo(strData, pEms);
    } else if (type == "pause" || type == "resume") {
        RV_LOG_INFO_THIS("ems " << type);
        // One callback covers both types: TRUE for resume, FALSE for pause.
        if (m_pSink)
            m_pSink->OnPublish(type == "resume");
    } else if (type == "fetchPage") {
        HandleFetchPage(pEms);
    } else if (type == "chat") {
        HandleEmsChat(pEms);
    } else if (type == "publicMsg") {
        const std::string senderid = GetTiXmlAttr(pEms, "senderid");
        BroadCastMsg message;
        message.strMsg = GetTextSafe(pEms);
        message.llTime = GetTiXmlNumber(pEms, "time");
        RV_LOG_INFO_THIS("ems publicMsg sender=" << GetTiXmlAttr(pEms, "sender") << ", time="
                                                 << GetTiXmlAttr(pEms, "time") << ", senderid=" << senderid
                                                 << ", text=" << message.strMsg);
        // The sender id travels as text and is turned into a number only here, so the log shows it
        // exactly as received.
        if (m_pSink)
            m_pSink->OnPublicMsg(LiveXmlNumber(senderid), message);
    } else if (type == "USER_LOG_GET") {
        if (m_pSink)
            m_pSink->OnLogNotice(GetTiXmlNumber(pEms, "nType"), GetTiXmlAttr(pEms, "param"));
    } else if (type == "qaenable" || type == "chatenable") {
        const std::string enable = GetTiXmlAttr(pEms, "enable");
        RV_LOG_INFO_THIS("ems " << type << " enable=" << enable << ", senderid=" << GetTiXmlAttr(pEms, "senderid"));
        // Only two types reach this point, so the second branch means chatenable. Only the exact
        // text "true" enables; "1" or a missing attribute counts as off.
        if (m_pSink && type == "qaenable")
            m_pSink->OnQaEnable(enable == "true");
        else if (m_pSink)
            m_pSink->OnChatEnable(enable == "true");
    } else if (type == "muteChat") {
        const std::string on = GetTiXmlAttr(pEms, "on");
        RV_LOG_INFO_THIS("ems muteChat on=" << on << ", senderid=" << GetTiXmlAttr(pEms, "senderid"));
        // Unlike the enable switches, this one is on for "1" and off for any other value.
        m_bMuteChat = on == "1" ? 1 : 0;
        // The new state is put into the user status before SendUserStatus reports it, and the sink
        // is told last.
        m_userStatus.Set_IsMute(m_bMuteChat);
        SendUserStatus();
        if (m_pSink)
            m_pSink->OnMute(m_bMuteChat);
    } else if (type == "onRosterInfolist") {
        HandleRoster(strData, pEms);
    } else if (type == "RoleStatus") {
        // A known type with nothing to do here. The branch keeps it from being logged as unknown
        // below.
        return;
    } else if (type == "rollCall" || type == "rollCall2") {
        HandleEmsRollCall(type, pEms);
    } else if (type == "close") {
        RV_LOG_INFO_THIS("ems close reason=" << GetTiXmlAttr(pEms, "reason"));
        // The three endings differ only in the leave code: 4 when the session closes, 2 when the
        // user is ejected, 14 for ejectdup.
        EndSession(kLeaveClosed);
    } else if (type == "ejectUser") {
        RV_LOG_INFO_THIS("ems ejectUser senderid=" << GetTiXmlAttr(pEms, "senderid")
                                                   << ", reason=" << GetTiXmlAttr(pEms, "reason"));
        EndSession(kLeaveEjected);
    } else if (type == "ejectdup") {
        RV_LOG_INFO_THIS("ems ejectdup senderid=" << GetTiXmlAttr(pEms, "senderid") << ", same user id="
                                                  << m_llUserId);
        EndSession(kLeaveEjectedDup);
    } else if (type == "webvoice") {
        // This type is only logged; it changes no state and does not reach the sink.
        RV_LOG_INFO_THIS("ems webvoice status=" << GetTiXmlAttr(pEms, "status")
                                                << ", globaluserid=" << GetTiXmlAttr(pEms, "globaluserid")
                                                << ", username=" << GetTiXmlAttr(pEms, "username")
                                                << ", senderid=" << GetTiXmlAttr(pEms, "senderid"));
    } else if (type == "webAudio" || type == "webVideo" || type == "webAudioVideo") {
        HandleMediaInvite(type, pEms);
    } else if (type == "text") {
        const std::string lang = GetTiXmlAttr(pEms, "lang");
        const std::string text = GetTextSafe(pEms);
        RV_LOG_INFO_THIS("ems livetext lang=" << lang << ", text=" << text);
        if (m_pSink)
            m_pSink->OnLiveText(lang, text);
    } else if (type == "fileArrived") {
        HandleFileArrived(pEms);
    } else if (type == "user.rostrum") {
        RV_LOG_INFO_THIS("ems user.rostrum globaluserid=" << GetTiXmlAttr(pEms, "globaluserid"));
    } else if (type == "hongbao.key") {
        HandleHongBao(pEms);
    } else if (type == "user.app.info") {
        HandleUserAppInfo(pEms);
    } else {
        RV_LOG_ERROR_THIS("unknow emsType=" << type << ", metaData=" << strData);
    }
}

// Walks the Resource entries and keeps the public chat id; the others are only logged. If the name
// occurs twice, the later value stays.
void CRtmpCDNPlayer::HandleResInfo(const std::string& strData, const TiXmlElement* pEms)
{
    const TiXmlElement* info = pEms->FirstChildElement("ResourceInfo");
    if (!info) {
        RV_LOG_ERROR_THIS("ems onResInfoNotify get ResourceInfo fail,data=" << strData);
        return;
    }
    for (const TiXmlElement* resource = info->FirstChildElement("Resource"); resource;
         resource = resource->NextSiblingElement("Resource")) {
        const std::string name = GetTiXmlAttr(resource, "name");
        if (name == "PUBLIC_CHAT_ID")
            m_dwPublicChatId = static_cast<DWORD>(GetTiXmlNumber(resource, "value"));
        RV_LOG_INFO_THIS("ems onResInfoNotify name=" << name << ", value=" << GetTiXmlAttr(resource, "value"));
    }
}

// Collects the parts of a chat message and passes it to the sink as group or general chat. Without
// a sink it is only logged.
void CRtmpCDNPlayer::HandleEmsChat(const TiXmlElement* pEms)
{
    const std::string text = GetTextSafe(pEms);
    const TiXmlElement* rich = pEms->FirstChildElement("richtext");
    // Messages without a richtext child use the plain text for both, so the sink gets a rich
    // version whenever there is a plain one.
    const std::string richText = rich ? GetTextSafe(rich) : text;
    const std::string sender = GetTiXmlAttr(pEms, "sender");
    const std::string senderid = GetTiXmlAttr(pEms, "senderid");
    // senderId and senderid are two attributes that differ only in case, and XML names are
    // case-sensitive. Merging them would mix up the two ids passed on below.
    std::string senderId = GetTiXmlAttr(pEms, "senderId");
    const std::string groupid = GetTiXmlAttr(pEms, "groupid");
    const std::string group = GetTiXmlAttr(pEms, "group");
    const std::string id = GetTiXmlAttr(pEms, "id");
    RV_LOG_INFO_THIS("ems chat sender=" << sender << ", senderId=" << senderId << ", senderid=" << senderid
                                        << ", groupid=" << groupid << ", group=" << group << ", text=" << text
                                        << ", richtext=" << richText << ", id=" << id);
    // The fallback follows the log line, which therefore shows what the message really carried.
    if (senderId.empty())
        senderId = senderid;
    if (!m_pSink)
        return;
    // With senderId="900" and senderid="12", from is 900 and chatId is 12. If senderId is missing,
    // both are 12.
    const LONGLONG from = LiveXmlNumber(senderId);
    const LONGLONG utcTime = GetTiXmlNumber(pEms, "utctime");
    const DWORD role = static_cast<DWORD>(GetTiXmlNumber(pEms, "senderRole"));
    const DWORD chatId = static_cast<DWORD>(LiveXmlNumber(senderid));
    // The value of group picks the callback, not groupid; the two callbacks take the same
    // arguments.
    if (group == "1")
        m_pSink->OnGroupChat(from, sender, utcTime, role, text, richText, chatId, id, "", "");
    else
        m_pSink->OnChat(from, sender, utcTime, role, text, richText, chatId, id, "", "");
}

// Reads a list of users from whichever of three containers is present, then gives each entry to
// the sink and to m_mapUserInfo, which HandleUserAppInfo uses later.
void CRtmpCDNPlayer::HandleRoster(const std::string& strData, const TiXmlElement* pEms)
{
    // The spelling is the tag name looked for in the message, so it must match what the sender
    // writes. The same name appears in the error text below.
    const TiXmlElement* list = pEms->FirstChildElement("RosterInfoHistroy");
    // Taken before the fallbacks overwrite list, so it is true only for the history container. The
    // other two are handled alike, and notifytype is passed on for each entry.
    const bool history = list != nullptr;
    if (!list)
        list = pEms->FirstChildElement("RosterInfoNotify");
    if (!list)
        list = pEms->FirstChildElement("RosterInfoDisable");
    if (!list) {
        RV_LOG_ERROR_THIS("ems onRosterInfolist get RosterInfoHistroy or RosterInfoNotify or RosterInfoDisable "
                          "fail,data="
                          << strData);
        return;
    }
    for (const TiXmlElement* roster = list->FirstChildElement("roster"); roster;
         roster = roster->NextSiblingElement("roster")) {
        const std::string id = GetTiXmlAttr(roster, "id");
        const std::string name = GetTiXmlAttr(roster, "rostername");
        const std::string chatUserId = GetTiXmlAttr(roster, "chatuserid");
        const std::string role = GetTiXmlAttr(roster, "userRole");
        const std::string notifyType = GetTiXmlAttr(roster, "notifytype");
        const std::string appInfo = GetTiXmlAttr(roster, "userappinfo");
        // The id stays 64 bits wide, while the role, chat id and notify type are cut to DWORD for
        // the sink.
        const LONGLONG userId = LiveXmlNumber(id);
        // The sink hears of the entry before m_mapUserInfo takes it in below, so during the
        // callback the map does not yet hold this update.
        if (m_pSink)
            m_pSink->OnRoster(userId, name, static_cast<DWORD>(LiveXmlNumber(notifyType)),
                              static_cast<DWORD>(LiveXmlNumber(chatUserId)), static_cast<DWORD>(LiveXmlNumber(role)),
                              appInfo, GetTiXmlAttr(roster, "groupid"), GetTiXmlAttr(roster, "groupname"));
        RV_LOG_INFO_THIS("ems onRosterInfolist id=" << id << ", rostername=" << name << ", rosterlocation="
                                                    << GetTiXmlAttr(roster, "rosterlocation")
                                                    << ", chatuserid=" << chatUserId << ", userRole=" << role
                                                    << ", notifytype=" << notifyType << ", userappinfo=" << appInfo);
        // Done with or without a sink, so the map stays complete if a sink is set later.
        m_mapUserInfo.OnRoster(history, notifyType, SessionUserInfo(userId, name, role, appInfo));
    }
}

void CRtmpCDNPlayer::HandleUserAppInfo(const TiXmlElement* pEms)
{
    // The map takes in the message and returns the users to report, which may be none.
    std::vector<CUserInfo> users = m_mapUserInfo.OnUserAppInfo(pEms);
    // The sink gets a pointer into the local vector, valid only during the call; an empty result
    // is not reported.
    if (m_pSink && !users.empty())
        m_pSink->OnGetUserInfoById(users.data(), static_cast<DWORD>(users.size()));
}

// Remembers the type and sender of the roll call in members, beyond this call, then tells the sink
// how long the user has to answer.
void CRtmpCDNPlayer::HandleEmsRollCall(const std::string& type, const TiXmlElement* pEms)
{
    m_strRollCallType = type;
    m_strSenderid = GetTiXmlAttr(pEms, "senderid");
    // Only rollCall sets the waiting status and sends the command and user status. A rollCall2
    // goes straight to the sink.
    if (type == "rollCall") {
        // Must come before the command, whose XML is built from the current user status.
        m_userStatus.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
        SendSendCmdData(CLiveCmdRequest::RollCallXml(m_userStatus.Get()));
        SendUserStatus();
    }
    const std::string timeout = GetTiXmlAttr(pEms, "timeout");
    RV_LOG_INFO_THIS("ems rollCall timeout=" << timeout << ", m_strRollCallType=" << m_strRollCallType
                                             << ", m_strSenderid=" << m_strSenderid);
    if (m_pSink)
        m_pSink->OnRollCall(static_cast<DWORD>(LiveXmlNumber(timeout)));
}

// Handles an invitation to speak, or its end, for audio, video or both. The user status, the
// publish flags and the sink are brought into line here. Any other cmd is logged and changes
// nothing.
void CRtmpCDNPlayer::HandleMediaInvite(const std::string& type, const TiXmlElement* pEms)
{
    const std::string cmd = GetTiXmlAttr(pEms, "cmd");
    RV_LOG_INFO_THIS("ems " << type << ", cmd=" << cmd << ", sender=" << GetTiXmlAttr(pEms, "sender")
                            << ", senderid=" << GetTiXmlAttr(pEms, "senderid")
                            << ", m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                            << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
    // Written as exclusions so that webAudioVideo sets both. It relies on HandleEms passing only
    // the three media types.
    const bool audio = type != "webVideo";
    const bool video = type != "webAudio";
    if (cmd == "invite") {
        // Only what is not published yet is invited.
        const bool inviteAudio = audio && !m_bIsPublishAudio;
        // If webAudioVideo arrives while audio is already published, only video is invited and the
        // sink gets 2.
        const bool inviteVideo = video && !m_bIsPublishVideo;
        // Nothing new to offer, so neither a status nor a callback is sent.
        if (!inviteAudio && !inviteVideo)
            return;
        if (inviteVideo)
            m_userStatus.Set_IsVideoInviting(TRUE);
        if (inviteAudio)
            m_userStatus.Set_IsAudioInviting(TRUE);
        // Sent once after both flags are set, so an invitation to both is reported as one change.
        SendUserStatus();
        // The first argument is a bit mask, 1 for audio and 2 for video, so 3 means both. TRUE
        // marks an invitation, FALSE the close below.
        if (m_pSink)
            m_pSink->OnInvite((inviteAudio ? 1 : 0) | (inviteVideo ? 2 : 0), TRUE);
    } else if (cmd == "close") {
        // Closing ignores the publish flags, so an invitation that was never taken up is withdrawn
        // as well.
        if (video) {
            m_userStatus.Set_IsVideoInviting(FALSE);
            m_userStatus.Set_IsVideoChatting(FALSE);
        }
        if (audio) {
            m_userStatus.Set_IsAudioInviting(FALSE);
            m_userStatus.Set_IsAudioChatting(FALSE);
        }
        SendUserStatus();
        // The report goes out while m_bIsPublishAudio and m_bIsPublishVideo still hold their old
        // values; they are cleared only afterwards.
        ReportPublish(audio, video, TRUE);
        if (audio) {
            m_bIsPublishAudio = 0;
            // Ends the speaker state and restores the audio setting from before speaking. If the
            // user was not speaking, the call changes nothing.
            StartSpeakerAudio(FALSE);
        }
        if (video)
            m_bIsPublishVideo = 0;
        if (m_pSink)
            m_pSink->OnInvite((audio ? 1 : 0) | (video ? 2 : 0), FALSE);
    } else {
        RV_LOG_WARN_THIS("ems " << type << ", unknown cmd type=" << cmd);
    }
}

// Reports a shared file as added or removed. Name, address and action are all checked first, so
// the sink never gets an incomplete entry.
void CRtmpCDNPlayer::HandleFileArrived(const TiXmlElement* pEms)
{
    const std::string action = GetTiXmlAttr(pEms, "action");
    const std::string name = GetTextSafe(pEms->FirstChildElement("filename"));
    const std::string url = GetTextSafe(pEms->FirstChildElement("fileurl"));
    // Tested for removals too, so a remove message must name both the file and its address.
    if (name.empty() || url.empty()) {
        RV_LOG_WARN_THIS("ems fileArrived filename or fileurl is null,action=" << action);
        return;
    }
    // Maps append to 1 and remove to 2; 0 stands for an unknown action and is turned away just
    // below.
    const DWORD kind = action == "append" ? 1 : action == "remove" ? 2 : 0;
    if (kind == 0) {
        RV_LOG_WARN_THIS("ems fileArrived  unknow action=" << action);
        return;
    }
    if (m_pSink)
        m_pSink->OnFileShare(kind, name, url);
    RV_LOG_INFO_THIS("fileArrived action=" << action << ", filename=" << name << ", fileurl=" << url);
}

void CRtmpCDNPlayer::HandleHongBao(const TiXmlElement* pEms)
{
    const TiXmlElement* message = pEms->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems hongbao.key no broadmessage tag");
        return;
    }
    // Unlike chat and live text, which go through GetTextSafe, the whole element is passed to
    // StreamPrinted, and its result goes to the sink unparsed.
    const std::string text = StreamPrinted(message);
    if (m_pSink)
        m_pSink->OnHongBaoTipNotify(text);
    RV_LOG_INFO_THIS("ems hongbao.key message=" << text);
}
