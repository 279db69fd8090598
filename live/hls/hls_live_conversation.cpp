// The room's conversation and people: chat, public messages, questions,
// votes, lotteries, surveys, the user count, the roster and the user
// information cache; and live text, shared files and broadcasts.
#include "live/hls/hls_live_player.h"

#include <strings.h>

#include <vector>

#include "base/log_wrapper.h"
#include "live/live_xml_text.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::TiXmlElement;

namespace {

// Surveys open in the application's browser: only web pages may.
bool IsWebUrl(const std::string& url)
{
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

}  // namespace

// Reads one incoming chat and passes it to OnGroupChat or OnChat with the same arguments. The
// attributes senderId and senderid are different values whose names differ in case alone; a
// changed letter would read the wrong one.
void CHlsLivePlayer::OnChatMsg(TiXmlElement* ems)
{
    const std::string id = GetTiXmlAttr(ems, "id");
    const std::string sender = GetTiXmlAttr(ems, "sender");
    std::string senderId = GetTiXmlAttr(ems, "senderId");
    const std::string senderid = GetTiXmlAttr(ems, "senderid");
    const std::string group = GetTiXmlAttr(ems, "group");
    const std::string toSubClass = GetTiXmlAttr(ems, "toSubClass");
    const std::string toGroup = GetTiXmlAttr(ems, "toGroup");
    const std::string text = MorvexLibrary::GetTextSafe(ems);
    const TiXmlElement* rich = ems->FirstChildElement("richtext");
    // Without a richtext child the plain text stands in, so the sink gets the body in both
    // arguments.
    const std::string richText = rich ? MorvexLibrary::GetTextSafe(rich) : text;
    RV_LOG_INFO_THIS("ems chat sender=" << sender << ", senderId=" << senderId << ", senderid=" << senderid
                                        << ", groupid=" << GetTiXmlAttr(ems, "groupid") << ", group=" << group
                                        << ", text=" << text << ", richtext=" << richText << ", id=" << id
                                        << ", toSubClass=" << toSubClass << ", toGroup=" << toGroup);
    // Falls back to the session's id when the sender has no senderId: with senderId empty and
    // senderid 12, both the first argument and sessionSender are 12.
    if (senderId.empty())
        senderId = senderid;
    const LONGLONG utcTime = LiveXmlNumber(GetTiXmlAttr(ems, "utctime"));
    const DWORD role = static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(ems, "senderRole")));
    const DWORD sessionSender = static_cast<DWORD>(LiveXmlNumber(senderid));
    // Exactly "1" means the whole room, as Chat writes it; a missing or different value is
    // delivered as private chat.
    if (group == "1")
        m_pSink->OnGroupChat(LiveXmlNumber(senderId), sender, utcTime, role, text, richText, sessionSender, id,
                             toSubClass, toGroup);
    else
        m_pSink->OnChat(LiveXmlNumber(senderId), sender, utcTime, role, text, richText, sessionSender, id,
                        toSubClass, toGroup);
}

// The sender's name is logged but not passed on: the sink gets the sender's id, the text and the
// time.
void CHlsLivePlayer::OnPublicMsg(TiXmlElement* ems)
{
    const std::string time = GetTiXmlAttr(ems, "time");
    const std::string senderid = GetTiXmlAttr(ems, "senderid");
    BroadCastMsg msg;
    msg.strMsg = MorvexLibrary::GetTextSafe(ems);
    msg.llTime = LiveXmlNumber(time);
    RV_LOG_INFO_THIS("ems publicMsg sender=" << GetTiXmlAttr(ems, "sender") << ", time=" << time
                                             << ", senderid=" << senderid << ", text=" << msg.strMsg);
    m_pSink->OnPublicMsg(LiveXmlNumber(senderid), msg);
}

// Reports one question, with its answer if there is one, from the child elements of qa. A message
// without qa or question is logged and dropped. Compare OnQaHistory, which reads attributes and
// reports through the same OnQA.
void CHlsLivePlayer::OnQa(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* qa = module->FirstChildElement("qa");
    if (!qa) {
        RV_LOG_ERROR_THIS("module qa get qa fail,data=" << data);
        return;
    }
    TiXmlElement* question = qa->FirstChildElement("question");
    if (!question) {
        RV_LOG_ERROR_THIS("module qa get question fail,data=" << data);
        return;
    }
    const std::string id = GetTiXmlAttr(question, "id");
    const std::string removed = GetTiXmlAttr(question, "removed");
    const std::string text = MorvexLibrary::GetTextSafe(question);
    const std::string owner = GetTiXmlAttr(question, "user");
    const std::string ownerId = GetTiXmlAttr(question, "questionownerid");
    const std::string qTime = GetTiXmlAttr(question, "timestamp");
    // A question may arrive before it is answered; the answer's text, owner and time are then
    // empty strings.
    TiXmlElement* answer = qa->FirstChildElement("answer");
    const std::string answerText = answer ? MorvexLibrary::GetTextSafe(answer) : "";
    const std::string answerOwner = answer ? GetTiXmlAttr(answer, "user") : "";
    const std::string aTime = answer ? GetTiXmlAttr(answer, "timestamp") : "";
    RV_LOG_INFO_THIS("module qa id=" << id << ", question=" << text << ", questionowner=" << owner
                                     << ", questionownerid=" << ownerId << ", answerid=, answer=" << answerText
                                     << ", answerowner=" << answerOwner << ", questiontimestamp=" << qTime
                                     << ", qaanswertimestamp=" << aTime << ", removed=" << removed);
    // The id is what the sink can match a question by, so an entry without one is logged and goes
    // no further.
    if (id.empty())
        return;
    // The fourth argument is the answer's id, which this message does not carry, hence the empty
    // string. Removal needs the attribute to be exactly "true"; a missing one leaves the question
    // in place.
    m_pSink->OnQA(id, text, owner, "", answerText, answerOwner, static_cast<DWORD>(LiveXmlNumber(qTime)),
                  static_cast<DWORD>(LiveXmlNumber(aTime)), LiveXmlNumber(ownerId), removed == "true");
}

// Walks the qa elements of the history in document order and calls OnQA for each that has an id.
// Here question and answer are attributes of qa itself, not child elements as in OnQa.
void CHlsLivePlayer::OnQaHistory(TiXmlElement* module)
{
    // The order fixes the indexes used below: values[2] is the question owner's id, values[3] the
    // answer's id, values[6] and values[7] the two times. A field added or moved here also changes
    // the loop bound, the size of values and the OnQA call.
    static const char* const kFields[] = {"question",   "questionowner",     "questionownerid",
                                          "answerid",   "answer",            "answerowner",
                                          "questiontimestamp", "qaanswertimestamp"};
    for (TiXmlElement* qa = module->FirstChildElement("qa"); qa; qa = qa->NextSiblingElement("qa")) {
        const std::string id = GetTiXmlAttr(qa, "id");
        std::string values[8];
        bool allEmpty = true;
        for (int i = 0; i < 8; ++i) {
            values[i] = GetTiXmlAttr(qa, kFields[i]);
            // Stays true while the fields read so far are empty; one with text settles it as
            // false. An entry with id 5 and no other field ends as true and is reported as
            // removed, while one that has a question text ends as false.
            allEmpty = allEmpty && values[i].empty();
        }
        RV_LOG_INFO_THIS("module qahistroy qa id=" << id << ", question=" << values[0] << ", questionowner="
                                                   << values[1] << ", questionownerid=" << values[2]
                                                   << ", answerid=" << values[3] << ", answer=" << values[4]
                                                   << ", answerowner=" << values[5] << ", questiontimestamp="
                                                   << values[6] << ", qaanswertimestamp=" << values[7]);
        // Skips this entry alone; the ones after it are still read.
        if (id.empty())
            continue;
        // An entry naming only its id withdraws that question.
        m_pSink->OnQA(id, values[0], values[1], values[3], values[4], values[5],
                      static_cast<DWORD>(LiveXmlNumber(values[6])), static_cast<DWORD>(LiveXmlNumber(values[7])),
                      LiveXmlNumber(values[2]), allEmpty);
    }
}

// No field is read here: the module is turned back into text and given to the sink whole.
void CHlsLivePlayer::OnVote(TiXmlElement* module)
{
    const std::string vote = Printed(module);
    RV_LOG_INFO_THIS("module vote strVote=" << vote);
    m_pSink->OnVote(vote);
}

// The command goes on as a number and info as the text that came, without being looked into here.
void CHlsLivePlayer::OnLotteryMsg(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* lottery = module->FirstChildElement("lottery");
    if (!lottery) {
        RV_LOG_ERROR_THIS("module lottery get lottery fail,data=" << data);
        return;
    }
    const std::string cmd = GetTiXmlAttr(lottery, "cmd");
    const std::string info = GetTiXmlAttr(lottery, "info");
    RV_LOG_INFO_THIS("module lottery cmd =" << cmd << ", info=" << info);
    m_pSink->OnLottery(static_cast<DWORD>(LiveXmlNumber(cmd)), info);
}

// Passes a survey's address on to be opened, provided IsWebUrl accepts it. An empty address is
// refused by the same test.
void CHlsLivePlayer::OnThirdSurvey(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* url = module->FirstChildElement("url");
    if (!url) {
        RV_LOG_ERROR_THIS("module thirdsurvey get url fail,data=" << data);
        return;
    }
    const std::string text = MorvexLibrary::GetTextSafe(url);
    RV_LOG_INFO_THIS("module thirdsurvey url=" << text);
    if (!IsWebUrl(text)) {
        RV_LOG_WARN_THIS("module thirdsurvey refused a url that is not a web page");
        return;
    }
    m_pSink->OnOpenUrl(text);
}

// Reports the user count when it differs from the last one. With m_dwUserNum at 250, another
// message with 250 is logged and ends there, and one with 251 is stored and reported.
void CHlsLivePlayer::OnUserNum(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* usernum = module->FirstChildElement("usernum");
    if (!usernum) {
        RV_LOG_ERROR_THIS("module usernum get usernum fail,data=" << data);
        return;
    }
    const std::string num = GetTiXmlAttr(usernum, "num");
    RV_LOG_INFO_THIS("module usernum num=" << num << ", timestamp=" << GetTiXmlAttr(usernum, "timestamp")
                                           << ", m_dwUserNum=" << m_dwUserNum);
    const DWORD count = static_cast<DWORD>(LiveXmlNumber(num));
    if (count == m_dwUserNum)
        return;
    m_dwUserNum = count;
    m_pSink->OnRosterTotal(count);
}

// Handles three kinds of roster list that differ in the name of their container. The names are
// tried in turn and the first one present is used, so a message holding two of them has one read.
// "Histroy" is the spelling looked for in the message; correcting it here would stop those lists
// from being found.
void CHlsLivePlayer::OnRosterInfoList(const std::string& data, TiXmlElement* ems)
{
    TiXmlElement* list = ems->FirstChildElement("RosterInfoHistroy");
    // Must be taken before the other names are tried, since list is then reused for them.
    const bool history = list != nullptr;
    if (!list)
        list = ems->FirstChildElement("RosterInfoNotify");
    if (!list)
        list = ems->FirstChildElement("RosterInfoDisable");
    if (!list) {
        RV_LOG_ERROR_THIS("ems onRosterInfolist get RosterInfoHistroy or RosterInfoNotify or RosterInfoDisable "
                          "fail,data="
                          << data);
        return;
    }
    for (TiXmlElement* roster = list->FirstChildElement("roster"); roster;
         roster = roster->NextSiblingElement("roster")) {
        const std::string id = GetTiXmlAttr(roster, "id");
        const std::string name = GetTiXmlAttr(roster, "rostername");
        const std::string chatUserId = GetTiXmlAttr(roster, "chatuserid");
        const std::string role = GetTiXmlAttr(roster, "userRole");
        const std::string notify = GetTiXmlAttr(roster, "notifytype");
        const std::string appInfo = GetTiXmlAttr(roster, "userappinfo");
        // The sink gets the notify type as a number, while the user map below gets its text
        // together with the history flag.
        m_pSink->OnRoster(LiveXmlNumber(id), name, static_cast<DWORD>(LiveXmlNumber(notify)),
                          static_cast<DWORD>(LiveXmlNumber(chatUserId)), static_cast<DWORD>(LiveXmlNumber(role)),
                          appInfo, GetTiXmlAttr(roster, "groupid"), GetTiXmlAttr(roster, "groupname"));
        RV_LOG_INFO_THIS("ems onRosterInfolist id=" << id << ", rostername=" << name << ", rosterlocation="
                                                    << GetTiXmlAttr(roster, "rosterlocation") << ", chatuserid="
                                                    << chatUserId << ", userRole=" << role << ", notifytype="
                                                    << notify << ", userappinfo=" << appInfo);
        // Keeps the map that GetUserInfoById looks users up in up to date. The sink has been told
        // of this user by then, so during OnRoster the map does not yet reflect this entry.
        m_userMap.OnRoster(history, notify, SessionUserInfo(LiveXmlNumber(id), name, role, appInfo));
    }
}

// Second half of GetUserInfoById: the map takes in the answer and returns the users to report. The
// array belongs to this call, so the pointer given to the sink is valid until the function
// returns.
void CHlsLivePlayer::OnUserAppInfo(TiXmlElement* ems)
{
    std::vector<CUserInfo> infos = m_userMap.OnUserAppInfo(ems);
    if (!infos.empty())
        m_pSink->OnGetUserInfoById(infos.data(), static_cast<DWORD>(infos.size()));
}

// Reads the first LiveTextItem of the module; further ones in the same message are not looked at.
void CHlsLivePlayer::OnLiveTextModule(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* item = module->FirstChildElement("LiveTextItem");
    if (!item) {
        RV_LOG_ERROR_THIS("module livetext get LiveTextItem fail,data=" << data);
        return;
    }
    const std::string lang = GetTiXmlAttr(item, "lang");
    const std::string text = MorvexLibrary::GetTextSafe(item);
    RV_LOG_INFO_THIS("module livetext lang=" << lang << ", text=" << text);
    m_pSink->OnLiveText(lang, text);
}

// Announces a shared file, or its removal, when both name and address have text. Nothing is
// downloaded here; that is DlFileShare's work.
void CHlsLivePlayer::OnFileArrived(TiXmlElement* ems)
{
    const std::string action = GetTiXmlAttr(ems, "action");
    const std::string name = MorvexLibrary::GetTextSafe(ems->FirstChildElement("filename"));
    const std::string url = MorvexLibrary::GetTextSafe(ems->FirstChildElement("fileurl"));
    if (name.empty() || url.empty()) {
        RV_LOG_WARN_THIS("ems fileArrived filename or fileurl is null,action=" << action);
        return;
    }
    if (action != "append" && action != "remove") {
        RV_LOG_WARN_THIS("ems fileArrived  unknow action=" << action);
        return;
    }
    // The check above leaves two actions, so 2 can mean "remove" alone; a new action needs its own
    // number here as well.
    m_pSink->OnFileShare(action == "append" ? 1 : 2, name, url);
    RV_LOG_INFO_THIS("fileArrived action=" << action << ", filename=" << name << ", fileurl=" << url);
}

// Gives the sink the broadmessage element as text, provided that text is not empty.
void CHlsLivePlayer::OnHongBaoKey(TiXmlElement* ems)
{
    TiXmlElement* message = ems->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems hongbao.key no broadmessage tag");
        return;
    }
    const std::string text = StreamPrinted(message);
    if (text.empty()) {
        RV_LOG_WARN_THIS("ems hongbao.key in broadmessage body is empty");
        return;
    }
    RV_LOG_INFO_THIS("ems hongbao.key message=" << text);
    m_pSink->OnHongBaoTipNotify(text);
}

// Sorts broadcasts by the type attribute. For "medal" and "favour" the sink gets the broadmessage
// element itself as text; for "common" it gets the text inside extendedMessage. Other types are
// logged and dropped.
void CHlsLivePlayer::OnBroadMessage(TiXmlElement* ems)
{
    RV_LOG_INFO_THIS("ems type broadmessage: " << m_llUserId);
    TiXmlElement* message = ems->FirstChildElement("broadmessage");
    if (!message) {
        RV_LOG_WARN_THIS("ems has not broadmessage tag");
        return;
    }
    const std::string type = GetTiXmlAttr(message, "type");
    if (type == "medal" || type == "favour") {
        const std::string text = StreamPrinted(message);
        if (text.empty()) {
            RV_LOG_WARN_THIS("broadmessage body is empty");
            return;
        }
        RV_LOG_INFO_THIS("favour or medal on notify: " << text);
        m_pSink->OnPraiseMedalNotify(text);
    } else if (type == "common") {
        TiXmlElement* extended = message->FirstChildElement("extendedMessage");
        if (!extended) {
            RV_LOG_WARN_THIS("no extended message");
            return;
        }
        // Unlike the medal and favour case, an empty text is passed on here.
        const std::string text = MorvexLibrary::GetTextSafe(extended);
        RV_LOG_INFO_THIS("common broadmessage: " << text);
        m_pSink->OnCommonBroadMessage(text);
    } else {
        RV_LOG_WARN_THIS("broadmessage not care");
    }
}
