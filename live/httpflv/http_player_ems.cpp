// The session's ems events: chat, public messages, roster, roll calls,
// invitations to speak, ejection, shared files and broadcast notices.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlElement;

// Picks the handling by the exact text of the type attribute; an unlisted type is only logged.
// Longer events have their own methods and the short ones are finished here. The data argument is
// the whole message the element came in. It serves the error logs, which take its first 256
// characters so that a large message cannot flood them.
void CHttpPlayer::HandleEms(const std::string& data, const TiXmlElement* ems, DWORD /*timestamp*/)
{
    const std::string type = GetTiXmlAttr(ems, "type");
    if (type == "onResInfoNotify") {
        const TiXmlElement* info = ems->FirstChildElement("ResourceInfo");
        if (!info) {
            RV_LOG_ERROR_THIS("ems onResInfoNotify get ResourceInfo fail,data=" << data.substr(0, 256));
            return;
        }
        // Each resource is logged, but only two names are stored. A name absent from this message
        // leaves its stored id as it was.
        for (const TiXmlElement* resource = info->FirstChildElement("Resource"); resource;
             resource = resource->NextSiblingElement("Resource")) {
            const std::string name = GetTiXmlAttr(resource, "name");
            RV_LOG_INFO_THIS("ems onResInfoNotify name=" << name << ", value=" << GetTiXmlAttr(resource, "value"));
            if (name == "PUBLIC_ASK_ID")
                m_dwPubAskId = static_cast<DWORD>(GetTiXmlNumber(resource, "value"));
            else if (name == "PUBLIC_CHAT_ID")
                m_dwPubChatId = static_cast<DWORD>(GetTiXmlNumber(resource, "value"));
        }
    } else if (type == "fetchPage") {
        HandleFetchPage(ems);
    } else if (type == "chat") {
        HandleEmsChat(ems);
    } else if (type == "publicMsg") {
        BroadCastMsg message;
        message.strMsg = GetTextSafe(ems);
        message.llTime = GetTiXmlNumber(ems, "time");
        RV_LOG_INFO_THIS("ems publicMsg sender=" << GetTiXmlAttr(ems, "sender") << ", time=" << message.llTime
                                                 << ", senderid=" << GetTiXmlAttr(ems, "senderid")
                                                 << ", text=" << message.strMsg);
        if (m_pSink)
            m_pSink->OnPublicMsg(GetTiXmlNumber(ems, "senderid"), message);
    } else if (type == "USER_LOG_GET") {
        if (m_pSink)
            m_pSink->OnLogNotice(GetTiXmlNumber(ems, "nType"), GetTiXmlAttr(ems, "param"));
    } else if (type == "qaenable" || type == "chatenable") {
        // Only the exact text "true" turns the feature on; "1" or "TRUE" counts as off.
        const std::string enable = GetTiXmlAttr(ems, "enable");
        RV_LOG_INFO_THIS("ems " << type << " enable=" << enable << ", senderid=" << GetTiXmlAttr(ems, "senderid"));
        if (m_pSink && type == "qaenable")
            m_pSink->OnQaEnable(enable == "true");
        else if (m_pSink)
            m_pSink->OnChatEnable(enable == "true");
    } else if (type == "muteChat") {
        RV_LOG_INFO_THIS("ems muteChat on=" << GetTiXmlAttr(ems, "on") << ", senderid="
                                            << GetTiXmlAttr(ems, "senderid"));
        // Here the value for on is "1", not "true" as in the enable events, and other text
        // unmutes. The flag is copied into the user status before SendUserStatus, so that the
        // report goes out after the change and not before it.
        m_bChatMuted = GetTiXmlAttr(ems, "on") == "1" ? 1 : 0;
        m_userStatus.Set_IsMute(m_bChatMuted);
        SendUserStatus();
        if (m_pSink)
            m_pSink->OnMute(m_bChatMuted);
    } else if (type == "onRosterInfolist") {
        HandleEmsRoster(data, ems);
    } else if (type == "RoleStatus") {
        // Accepted and ignored. Without this branch the type would end up in the unknown-type
        // error below.
        return;
    } else if (type == "rollCall" || type == "rollCall2") {
        HandleEmsRollCall(type, ems);
    } else if (type == "close") {
        RV_LOG_INFO_THIS("ems close reason=" << GetTiXmlAttr(ems, "reason"));
        // Only the flag is set; the play status and the timers stay as they are. HandleRecordFiles
        // sets the same flag for a record whose status is "close".
        if (m_playstatus != kLeft)
            m_bLeaveNormal = 1;
    } else if (type == "ejectUser" || type == "ejectdup") {
        // Both ejections take one path. They differ in the detail logged and in the code given to
        // OnLeave: RET_EJECTED_DUP for "ejectdup", RET_EJECTED for "ejectUser".
        const bool dup = type == "ejectdup";
        RV_LOG_INFO_THIS("ems " << type << " senderid=" << GetTiXmlAttr(ems, "senderid")
                                << (dup ? ", same user id=" + std::to_string(m_llUserID)
                                        : ", reason=" + GetTiXmlAttr(ems, "reason")));
        // Once the player has left, a repeated ejection ends here, so OnLeave is not reported
        // again and the status timer is not fired again.
        if (m_playstatus == kLeft)
            return;
        if (m_pSink)
            m_pSink->OnLeave(dup ? RET_EJECTED_DUP : RET_EJECTED);
        m_playstatus = kLeft;
        FireStatusTimer();
    } else if (type == "webvoice") {
        // This event is logged and changes nothing in the player.
        RV_LOG_INFO_THIS("ems webvoice status=" << GetTiXmlAttr(ems, "status")
                                                << ", globaluserid=" << GetTiXmlAttr(ems, "globaluserid")
                                                << ", username=" << GetTiXmlAttr(ems, "username")
                                                << ", senderid=" << GetTiXmlAttr(ems, "senderid"));
    } else if (type == "webAudio" || type == "webVideo" || type == "webAudioVideo") {
        HandleEmsInvitation(type, ems);
    } else if (type == "text") {
        const std::string lang = GetTiXmlAttr(ems, "lang");
        RV_LOG_INFO_THIS("ems livetext lang=" << lang << ", text=" << GetTextSafe(ems));
        if (m_pSink)
            m_pSink->OnLiveText(lang, GetTextSafe(ems));
    } else if (type == "fileArrived") {
        HandleEmsFileArrived(ems);
    } else if (type == "user.rostrum") {
        RV_LOG_INFO_THIS("ems user.rostrum globaluserid=" << GetTiXmlAttr(ems, "globaluserid"));
    } else if (type == "hongbao.key") {
        const TiXmlElement* message = ems->FirstChildElement("broadmessage");
        if (!message) {
            RV_LOG_WARN_THIS("ems hongbao.key no broadmessage tag");
            return;
        }
        // The element is passed on as printed XML, not as parsed values, so the sink has to take
        // it apart itself. An empty print is dropped with a warning.
        const std::string xml = StreamPrinted(message);
        if (xml.empty()) {
            RV_LOG_WARN_THIS("ems hongbao.key in broadmessage body is empty");
            return;
        }
        RV_LOG_INFO_THIS("ems hongbao.key message=" << xml);
        if (m_pSink)
            m_pSink->OnHongBaoTipNotify(xml);
    } else if (type == "user.app.info") {
        HandleEmsUserInfo(ems);
    } else if (type == "broadmessage") {
        HandleEmsBroadMessage(ems);
    } else {
        RV_LOG_ERROR_THIS("unknow emsType:" << type << ", metaData=" << data.substr(0, 256));
    }
}

// Reads the attributes once and reports them through OnGroupChat or OnChat with the same
// arguments; only a group attribute of "1" selects the group call. The message is logged even when
// there is no sink.
void CHttpPlayer::HandleEmsChat(const TiXmlElement* ems)
{
    const std::string text = GetTextSafe(ems);
    const TiXmlElement* rich = ems->FirstChildElement("richtext");
    // A message without a richtext child repeats its plain text here, so the sink can use the rich
    // text without checking for its presence.
    const std::string richText = rich ? GetTextSafe(rich) : text;
    const std::string senderIdLower = GetTiXmlAttr(ems, "senderid");
    // XML attribute names are case-sensitive, so senderId and senderid are two separate values.
    // With senderId="900" and senderid="7" the sink gets 900 as the sender and 7 as the session
    // sender; without senderId it gets 7 for both.
    std::string senderId = GetTiXmlAttr(ems, "senderId");
    if (senderId.empty())
        senderId = senderIdLower;
    const std::string sender = GetTiXmlAttr(ems, "sender");
    const std::string group = GetTiXmlAttr(ems, "group");
    RV_LOG_INFO_THIS("ems chat sender=" << sender << ", senderId=" << senderId << ", senderRole="
                                        << GetTiXmlAttr(ems, "senderRole") << ", senderid=" << senderIdLower
                                        << ", groupid=" << GetTiXmlAttr(ems, "groupid") << ", group=" << group
                                        << ", id=" << GetTiXmlAttr(ems, "id"));
    if (!m_pSink)
        return;
    // strtoll gives 0 for empty or non-numeric text, so a message without a usable id is still
    // delivered, with sender 0.
    const LONGLONG from = std::strtoll(senderId.c_str(), nullptr, 10);
    const LONGLONG utcTime = GetTiXmlNumber(ems, "utctime");
    const DWORD role = static_cast<DWORD>(GetTiXmlNumber(ems, "senderRole"));
    // Taken from the lower-case attribute alone, with no fallback to senderId. The cast keeps the
    // low 32 bits: 4294967303 would become 7.
    const DWORD sessionSender = static_cast<DWORD>(std::strtoll(senderIdLower.c_str(), nullptr, 10));
    const std::string id = GetTiXmlAttr(ems, "id");
    if (group == "1")
        m_pSink->OnGroupChat(from, sender, utcTime, role, text, richText, sessionSender, id, "", "");
    else
        m_pSink->OnChat(from, sender, utcTime, role, text, richText, sessionSender, id, "", "");
}

// Takes the history list if there is one and the notify list otherwise; when a message has both,
// the notify list is not read. Each roster entry is reported to the sink and then recorded in
// m_userInfos. A list without entries does nothing.
void CHttpPlayer::HandleEmsRoster(const std::string& data, const TiXmlElement* ems)
{
    const TiXmlElement* list = ems->FirstChildElement("RosterInfoHistroy");
    // Remembered before list may be pointed at the notify element, because after that the pointer
    // no longer tells the two cases apart.
    const bool history = list != nullptr;
    if (!list)
        list = ems->FirstChildElement("RosterInfoNotify");
    if (!list) {
        RV_LOG_ERROR_THIS("ems onRosterInfolist get RosterInfoHistroy or RosterInfoNotify fail,data="
                          << data.substr(0, 256));
        return;
    }
    for (const TiXmlElement* roster = list->FirstChildElement("roster"); roster;
         roster = roster->NextSiblingElement("roster")) {
        const LONGLONG id = GetTiXmlNumber(roster, "id");
        const std::string name = GetTiXmlAttr(roster, "rostername");
        const std::string notifyType = GetTiXmlAttr(roster, "notifytype");
        const std::string appInfo = GetTiXmlAttr(roster, "userappinfo");
        RV_LOG_INFO_THIS("ems onRosterInfolist id=" << id << ", rostername=" << name << ", rosterlocation="
                                                    << GetTiXmlAttr(roster, "rosterlocation")
                                                    << ", chatuserid=" << GetTiXmlAttr(roster, "chatuserid")
                                                    << ", userRole=" << GetTiXmlAttr(roster, "userRole")
                                                    << ", notifytype=" << notifyType);
        if (m_pSink)
            m_pSink->OnRoster(id, name, static_cast<DWORD>(GetTiXmlNumber(roster, "notifytype")),
                              static_cast<DWORD>(GetTiXmlNumber(roster, "chatuserid")),
                              static_cast<DWORD>(GetTiXmlNumber(roster, "userRole")), appInfo,
                              GetTiXmlAttr(roster, "groupid"), GetTiXmlAttr(roster, "groupname"));
        // The record is kept with or without a sink. It takes the notify type as the text
        // received, while the sink gets it as a number, and it is also told whether the entry came
        // from the history list.
        m_userInfos.OnRoster(history, notifyType, SessionUserInfo(id, name, GetTiXmlAttr(roster, "userRole"), appInfo));
    }
}

// One element may yield several users, and the sink gets them in a single call; an empty result
// makes no call. The array is the storage of a local vector, so the sink must copy whatever it
// needs after it returns.
void CHttpPlayer::HandleEmsUserInfo(const TiXmlElement* ems)
{
    std::vector<CUserInfo> users = m_userInfos.OnUserAppInfo(ems);
    if (!users.empty() && m_pSink)
        m_pSink->OnGetUserInfoById(users.data(), static_cast<DWORD>(users.size()));
}

// Both types are remembered with their sender and reported to the sink with the timeout. Only
// "rollCall" also changes the user status and replies on the command channel; "rollCall2" goes
// straight to the notification.
void CHttpPlayer::HandleEmsRollCall(const std::string& type, const TiXmlElement* ems)
{
    m_strRollCallType = type;
    m_strSenderid = GetTiXmlAttr(ems, "senderid");
    if (type == "rollCall") {
        // Has to come before the command text is built, since RollCallXml is given what
        // m_userStatus holds at that moment.
        m_userStatus.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
        const std::string text =
            CLiveCmdRequest::Send(m_strConfID, m_strSessionID, CLiveCmdRequest::RollCallXml(m_userStatus.Get()));
        // A roll call read from the stream while the channel is down is not answered.
        if (m_ws_client.Get()) {
            SendText(text);
            RV_LOG_INFO_THIS("websocket send rollcall1 data=" << text);
        }
        // Runs whether or not the roll call text could be sent above.
        SendUserStatus();
    }
    RV_LOG_INFO_THIS("ems rollCall timeout=" << GetTiXmlAttr(ems, "timeout")
                                             << ", m_strRollCallType=" << m_strRollCallType
                                             << ", m_strSenderid=" << m_strSenderid);
    if (m_pSink)
        m_pSink->OnRollCall(static_cast<DWORD>(GetTiXmlNumber(ems, "timeout")));
}

// Handles the start and the end of an invitation for audio, video or both. An invite sets the
// inviting marks and leaves the publish flags alone; a close clears the inviting mark, the
// chatting mark and the publish flag of each medium concerned. Either way the new status is sent
// before the wrapper or the sink is told.
void CHttpPlayer::HandleEmsInvitation(const std::string& type, const TiXmlElement* ems)
{
    const std::string cmd = GetTiXmlAttr(ems, "cmd");
    RV_LOG_INFO_THIS("ems " << type << ", cmd=" << cmd << ", sender=" << GetTiXmlAttr(ems, "sender")
                            << ", senderid=" << GetTiXmlAttr(ems, "senderid")
                            << ", m_bIsPublishAudio=" << static_cast<int>(m_bIsPublishAudio)
                            << ", m_bIsPublishVideo=" << static_cast<int>(m_bIsPublishVideo));
    // Each medium is ruled out only by the other one's type, so "webAudio" gives audio alone,
    // "webVideo" gives video alone and "webAudioVideo" gives both.
    const bool audio = type != "webVideo";
    const bool video = type != "webAudio";
    if (cmd == "invite") {
        // Only what is not published yet is invited.
        const bool inviteAudio = audio && !m_bIsPublishAudio;
        const bool inviteVideo = video && !m_bIsPublishVideo;
        // With everything already published there is no change to tell, so neither a status nor a
        // notification goes out.
        if (!inviteAudio && !inviteVideo)
            return;
        if (inviteAudio)
            m_userStatus.Set_IsAudioInviting(TRUE);
        if (inviteVideo)
            m_userStatus.Set_IsVideoInviting(TRUE);
        SendUserStatus();
        // The first argument is a mask, 1 for audio and 2 for video. A "webAudioVideo" invite
        // gives 3 when nothing is published, but 0 | 2 = 2 when audio already is.
        if (m_pSink)
            m_pSink->OnInvite((inviteAudio ? 1 : 0) | (inviteVideo ? 2 : 0), TRUE);
    } else if (cmd == "close") {
        // Unlike an invite, a close does not look at what is published: each medium named by the
        // type is reset and reported, even if it was idle.
        if (audio) {
            m_userStatus.Set_IsAudioInviting(FALSE);
            m_userStatus.Set_IsAudioChatting(FALSE);
            m_bIsPublishAudio = 0;
        }
        if (video) {
            m_userStatus.Set_IsVideoInviting(FALSE);
            m_userStatus.Set_IsVideoChatting(FALSE);
            m_bIsPublishVideo = 0;
        }
        SendUserStatus();
        if (m_pWrapperSink) {
            // The first argument names the medium, TRUE for audio and FALSE for video, so closing
            // both takes two calls.
            if (audio)
                m_pWrapperSink->OnChangePublishStatus(TRUE, TRUE);
            if (video)
                m_pWrapperSink->OnChangePublishStatus(FALSE, TRUE);
        }
        if (audio)
            StartSpeakerAudio(FALSE);
        if (m_pSink)
            m_pSink->OnInvite((audio ? 1 : 0) | (video ? 2 : 0), FALSE);
    } else {
        RV_LOG_WARN_THIS("ems " << type << ", unknown cmd type=" << cmd);
    }
}

// Reports a shared file only if it has both a name and a URL, the name is accepted by
// IsSafeRelativePath and the action is known. Failing one of these logs a warning and drops the
// event. Nothing is downloaded here.
void CHttpPlayer::HandleEmsFileArrived(const TiXmlElement* ems)
{
    const std::string action = GetTiXmlAttr(ems, "action");
    const std::string name = GetTextSafe(ems->FirstChildElement("filename"));
    const std::string url = GetTextSafe(ems->FirstChildElement("fileurl"));
    if (name.empty() || url.empty()) {
        RV_LOG_WARN_THIS("ems fileArrived filename or fileurl is null,action=" << action);
        return;
    }
    // The application may save the file under this name.
    if (!IsSafeRelativePath(name)) {
        RV_LOG_WARN_THIS("ems fileArrived name refused: " << name);
        return;
    }
    // 0 only marks an unknown action and is turned away below, so the sink sees just 1 for
    // "append" and 2 for "remove".
    const DWORD kind = action == "append" ? 1 : action == "remove" ? 2 : 0;
    if (kind == 0) {
        RV_LOG_WARN_THIS("ems fileArrived  unknow action=" << action);
        return;
    }
    RV_LOG_INFO_THIS("fileArrived action=" << action << ", filename=" << name << ", fileurl=" << url);
    if (m_pSink)
        m_pSink->OnFileShare(kind, name, url);
}

// The outer element's type has already led here; the type read below belongs to the inner
// broadmessage child. "medal" and "favour" are passed on as the whole element in XML form,
// "common" only as the text of its extendedMessage. Other inner types are logged and dropped.
void CHttpPlayer::HandleEmsBroadMessage(const TiXmlElement* ems)
{
    RV_LOG_INFO_THIS("ems type broadmessage: " << m_llUserID);
    const TiXmlElement* message = ems->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems has not broadmessage tag");
        return;
    }
    const std::string type = GetTiXmlAttr(message, "type");
    if (type == "medal" || type == "favour") {
        const std::string xml = StreamPrinted(message);
        if (xml.empty()) {
            RV_LOG_WARN_THIS("broadmessage body is empty");
            return;
        }
        RV_LOG_INFO_THIS("favour or medal on notify: " << xml);
        if (m_pSink)
            m_pSink->OnPraiseMedalNotify(xml);
    } else if (type == "common") {
        const TiXmlElement* extended = message->FirstChildElement("extendedMessage");
        if (!extended) {
            RV_LOG_WARN_THIS("no extended message");
            return;
        }
        // Only the text of the extendedMessage child is handed over; the attributes of the
        // enclosing broadmessage do not reach the sink.
        RV_LOG_INFO_THIS("common broadmessage: " << GetTextSafe(extended));
        if (m_pSink)
            m_pSink->OnCommonBroadMessage(GetTextSafe(extended));
    } else {
        RV_LOG_WARN_THIS("broadmessage not care");
    }
}
