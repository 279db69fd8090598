// The session's XML messages as the HTTP-FLV player reads them: the join
// result, the segment lists, the video parameters and the session-content
// modules, from the command channel, the stream's script data or the
// annotation file.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/tixml_attr.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

namespace {

// Session messages are flat; anything deeper is refused before parsing.
constexpr unsigned int kMaxXmlDepth = 32;
// Names of segments announced lately: a name seen again is not fetched twice.
constexpr size_t kMaxHistory = 20;
// Segments waiting for download beyond this are dropped, oldest first: a
// server that announces faster than we download cannot grow the list.
constexpr size_t kMaxDownloadList = 20;
// Goes to the segment request's Get call. It is the only retry a segment has: OnFlvDownloaded pops
// a failed one and does not queue it again.
constexpr int kDownloadTries = 10;

// Keeps the low 32 bits of the number, so an attribute of "-1" becomes 4294967295.
DWORD Number32(const TiXmlElement* element, const char* name)
{
    return static_cast<DWORD>(GetTiXmlNumber(element, name));
}

// 0xFFFFFFFF is printed as 0. This is for log lines alone; the handlers are passed the value
// unchanged.
std::string ForLog(DWORD timestamp)
{
    return std::to_string(timestamp == 0xFFFFFFFF ? 0 : timestamp);
}

}  // namespace

// Parses the text and hands on a row of sibling elements. With childrenOfRoot the root is only a
// wrapper and its children are handled; without it the top-level elements are. A root holding two
// modules gives two HandleXmlData calls in the first case and one, for the root itself, in the
// second. The document is local, so no handler may keep an element pointer after it returns.
void CHttpPlayer::HandleXmlText(const std::string& text, DWORD timestamp, bool childrenOfRoot)
{
    TiXmlDocument doc;
    MorvexLibrary::ParseXml(doc, text, kMaxXmlDepth, TIXML_ENCODING_UTF8);
    const TiXmlElement* first = doc.FirstChildElement();
    if (first && childrenOfRoot)
        first = first->FirstChildElement();
    // Reached for text without an element and also, with childrenOfRoot, for a root that has no
    // child elements.
    if (!first) {
        RV_LOG_ERROR_THIS("XML get FirstChildElement fail,data=" << text.substr(0, 256));
        return;
    }
    for (const TiXmlElement* element = first; element; element = element->NextSiblingElement())
        HandleXmlData(text, element, timestamp);
}

// Sorts one element by its tag: modules and ems events have their own dispatchers, chatcensor is
// reported directly, and other tags are logged as errors. The data text goes along so that deeper
// handlers can quote the message when something is missing from it.
void CHttpPlayer::HandleXmlData(const std::string& data, const TiXmlElement* element, DWORD timestamp)
{
    if (!element)
        return;
    const std::string name = element->Value();
    if (name == "module") {
        HandleModule(data, element, timestamp);
    } else if (name == "ems") {
        RV_LOG_INFO_THIS("ems " << GetTiXmlAttr(element, "type") << ", TimeStamp=" << ForLog(timestamp));
        HandleEms(data, element, timestamp);
    } else if (name == "chatcensor") {
        const std::string type = GetTiXmlAttr(element, "type");
        const std::string id = GetTiXmlAttr(element, "id");
        RV_LOG_INFO_THIS("chatcensor type=" << type << ", id=" << id << ", TimeStamp=" << ForLog(timestamp));
        if (m_pSink)
            m_pSink->OnChatcensor(type, id);
    } else {
        RV_LOG_ERROR_THIS("unknow element:" << name << ", metaData=" << data.substr(0, 256));
    }
}

// Sends a module to its handler by its exact name. "null" is dropped without an error; names not
// listed go to HandleContentModule, which logs those it does not know either.
void CHttpPlayer::HandleModule(const std::string& data, const TiXmlElement* module, DWORD timestamp)
{
    const std::string name = GetTiXmlAttr(module, "name");
    RV_LOG_INFO_THIS("module=" << name << ", TimeStamp=" << ForLog(timestamp));
    if (name == "open")
        HandleJoinResult(data, module);
    else if (name == "recordfiles")
        HandleRecordFiles(data, module);
    else if (name == "videoparam")
        HandleVideoParam(data, module);
    else if (name == "document")
        HandleDocument(data, module, timestamp);
    else if (name == "document action")
        HandleDocumentAction(data, module);
    else if (name == "annotation")
        HandleAnnotation(module, timestamp);
    else if (name == "null")
        return;
    else
        HandleContentModule(name, data, module);
}

// Finishes the join. Success needs a result of "0" and a stream URL from which a prefix can be
// built; then the play command and the user status are sent and the facade is told. A missing
// JoinResult leaves the result empty and so counts as a failed join.
void CHttpPlayer::HandleJoinResult(const std::string& data, const TiXmlElement* module)
{
    const TiXmlElement* joinResult = module->FirstChildElement("JoinResult");
    std::string result, sessionId, userId, streamUrl;
    if (joinResult) {
        result = GetTiXmlAttr(joinResult, "result");
        sessionId = GetTiXmlAttr(joinResult, "sessionid");
        userId = GetTiXmlAttr(joinResult, "userid");
        streamUrl = GetTiXmlAttr(joinResult, "streamurl");
    }
    // The session id is the session's key: not logged.
    RV_LOG_INFO_THIS("module open result=" << result << ", userid=" << userId << ", streamurl=" << streamUrl);
    // A join result counts only while the channel is acknowledged and waiting for it. At other
    // times it is logged and dropped, so a repeated one cannot restart a session that already
    // plays.
    if (m_playstatus != kChannelAcknowledged) {
        RV_LOG_ERROR_THIS("module open error play status=" << m_playstatus.load());
        return;
    }
    bool joined = false;
    if (result == "0") {
        m_strSessionID = sessionId;
        m_dwJoinUserID = joinResult ? Number32(joinResult, "userid") : 0;
        // A URL that gives no prefix fails the join even after a result of "0", because segment
        // names could not be turned into addresses.
        joined = BuildUrlPrefix(streamUrl);
    }
    if (!joined) {
        if (m_bReconnectPlaying) {
            RV_LOG_WARN_THIS("reconnect in playing join fail and rereconnect...,joinResult=" << result);
            // During a reconnect a refused join is not final: the status asks for another attempt
            // and m_nJoinResult is left untouched.
            m_playstatus = kReconnectPending;
        } else {
            RV_LOG_ERROR_THIS("module open error join fail,joinResult=" << result << ", data=" << data.size()
                                                                        << " bytes");
            // Status and result are both stored before FireStatusTimer is called below, so they
            // are in place for whatever the timer sets off.
            m_playstatus = kJoinFailed;
            m_nJoinResult = RET_PLAY_FAILED;
        }
        FireStatusTimer();
        return;
    }
    const std::string play = CLiveCmdRequest::Play(m_strConfID, m_strSessionID);
    SendText(play);
    // The command was built with the session id, so the log line stops at the first question mark
    // and does not print the command in full.
    RV_LOG_INFO_THIS("websocket send play data=" << play.substr(0, play.find('?')));
    m_playstatus = kPlaying;
    // The wait for the join result is over. The failure path fires this timer instead of
    // cancelling it.
    m_statusTimer.Cancel();
    // The user status goes out before the facade hears: it may delete us.
    SendUserStatus();
    if (m_bReconnectPlaying) {
        RV_LOG_INFO_THIS("reconnect in playing success !!!");
        // Cleared before OnJoin2, after which this path touches no member. A reconnect reports
        // through OnJoin2, not OnJoin, and returns without setting up the play timer again.
        m_bReconnectPlaying = false;
        // An open speaker starts again on the new session.
        if (m_pWrapperSink)
            m_pWrapperSink->OnJoin2(m_strSessionID);
        return;
    }
    m_playTimer.Cancel();
    // Set up before OnJoin for the same reason: once the facade has been called, no member is
    // used.
    m_playTimer.Schedule(this, CTimeValueWrapper(0L, 40000), 0);
    if (m_pWrapperSink)
        m_pWrapperSink->OnJoin(RET_JOINED, m_strSessionID);
}

// Builds the address put in front of each segment name: the server part followed by the folder of
// streamUrl. The folder is all up to and including the last slash, so "/live/abc/record.xml" has
// its slash at index 9 and contributes the ten characters "/live/abc/". No separator is added
// between the two parts, so the leading slash must come from streamUrl.
bool CHttpPlayer::BuildUrlPrefix(const std::string& streamUrl)
{
    const size_t slash = streamUrl.rfind('/');
    if (slash == std::string::npos) {
        RV_LOG_ERROR_THIS("error streamurl no *.xml streamurl=" << streamUrl);
        return false;
    }
    // The second CDN setting is used only when the first is empty. With neither, segments come
    // from the connect server, and a port of 0 is left out of the address.
    m_strCdnRoot = m_strCdn.empty() ? m_strCdn2 : m_strCdn;
    if (m_strCdnRoot.empty()) {
        const WORD port = GetPortConfig().wHttpPort;
        m_strUrlPrefix = "http://" + m_strConnectSvr + (port != 0 ? ":" + std::to_string(port) : std::string());
    } else {
        m_strUrlPrefix = m_strCdnRoot;
        if (m_strUrlPrefix.back() != '/')
            m_strUrlPrefix += '/';
        // On a CDN the top server's name becomes the first path element, without its port:
        // "top:8080" gives "top". If there is no colon, rfind returns npos and the whole name is
        // kept.
        m_strUrlPrefix += m_strTopSvr.substr(0, m_strTopSvr.rfind(':'));
    }
    m_strUrlPrefix += streamUrl.substr(0, slash + 1);
    if (m_strUrlPrefix.compare(0, 5, "https") == 0) {
        m_strUrlPrefix.replace(0, 5, "http");
        const size_t port = m_strUrlPrefix.find(":443/");
        if (port != std::string::npos)
            m_strUrlPrefix.replace(port, 5, "/");
        RV_LOG_WARN_THIS("convert https to http m_strUrlPrefix=" << m_strUrlPrefix);
    }
    // A root without a scheme, also possible only for a CDN, needs one added before it can be used
    // as a full address.
    if (m_strUrlPrefix.compare(0, 2, "//") == 0) {
        m_strUrlPrefix.insert(0, "http:");
        RV_LOG_WARN_THIS("convert // to http m_strUrlPrefix=" << m_strUrlPrefix);
    }
    return true;
}

// Queues the newly announced segments for download. Each record passes the timing check, the close
// check, the duplicate check and the name check in that order, and only one that gets through them
// all is added to the history and the download list.
void CHttpPlayer::HandleRecordFiles(const std::string& data, const TiXmlElement* module)
{
    const TiXmlElement* files = module->FirstChildElement("recordfiles");
    if (!files) {
        RV_LOG_ERROR_THIS("module recordfiles get recordfiles fail,data=" << data.substr(0, 256));
        return;
    }
    RV_LOG_INFO_THIS("module recordfiles totaltime=" << GetTiXmlAttr(files, "totaltime")
                                                     << ", segduration=" << GetTiXmlAttr(files, "segduration")
                                                     << ", url=" << GetTiXmlAttr(files, "url")
                                                     << ", backurl=" << GetTiXmlAttr(files, "backurl"));
    for (const TiXmlElement* record = files->FirstChildElement("record"); record;
         record = record->NextSiblingElement("record")) {
        const std::string name = GetTiXmlAttr(record, "name");
        const std::string status = GetTiXmlAttr(record, "status");
        const DWORD duration = Number32(record, "duration");
        RV_LOG_INFO_THIS("module recordfiles record name=" << name << ", duration=" << duration
                                                           << ", newstream=" << GetTiXmlAttr(record, "newstream")
                                                           << ", status=" << status
                                                           << ", filesize=" << GetTiXmlAttr(record, "filesize"));
        const DWORD now = get_tick_count();
        // The allowed gap is the previous record's duration plus 1000. If the last record came at
        // 10000 with duration 5000, a warning is logged once the clock is past 16000. The first
        // record has nothing to compare with, which kNone marks. The check only logs.
        if (m_dwLastRecvFlvTime != kNone && now > m_dwLastRecvFlvTime + m_dwSegDuration + 1000)
            RV_LOG_WARN_THIS("recv record flv diff time is too big diff time="
                             << now - m_dwLastRecvFlvTime << ", CurTime=" << now
                             << ", LastRecvFlvTime=" << m_dwLastRecvFlvTime);
        m_dwLastRecvFlvTime = now;
        m_dwSegDuration = duration;
        // Comes before the duplicate check, so a close is noticed even on a record whose name was
        // announced earlier.
        if (status == "close")
            m_bLeaveNormal = 1;

        bool known = false;
        for (const CFlvInfo& seen : m_flvHistoryList)
            known = known || seen.m_strName == name;
        // Trimmed after the search, so the oldest name still counts for this record. At 21 names
        // one is removed, and adding a new one brings the list back to 21.
        if (m_flvHistoryList.size() > kMaxHistory)
            m_flvHistoryList.pop_front();
        if (known)
            continue;
        // The name becomes part of a URL below the stream's folder.
        if (!IsSafeRelativePath(name)) {
            RV_LOG_ERROR_THIS("record name refused: " << name);
            continue;
        }
        CFlvInfo info;
        info.m_strUrl = m_strUrlPrefix + name;
        info.m_strName = name;
        info.m_bPause = status == "pause" ? 1 : 0;
        // OnFlvDownloaded compares this with the length received and warns if they differ.
        info.m_dwFileSize = Number32(record, "filesize");
        info.m_dwDuration = duration;
        // Recorded before the download starts, so the entry holds no segment data. A segment that
        // later fails or is dropped from the queue is therefore not queued again while its name is
        // still remembered.
        m_flvHistoryList.push_back(info);
        // At 21 entries one goes, and the new one makes it 21 again. The head must keep its place
        // because OnFlvDownloaded takes the front entry to be the segment that has just arrived.
        if (m_flvDownloadList.size() > kMaxDownloadList) {
            // The head may be in flight: drop the oldest one still waiting.
            auto waiting = std::next(m_flvDownloadList.begin());
            RV_LOG_WARN_THIS("flv download list full, drop " << waiting->m_strName);
            m_flvDownloadList.erase(waiting);
        }
        m_flvDownloadList.push_back(info);
        // Must follow the push, as StartFlvDownload reads the front of the list without checking
        // that there is one.
        StartFlvDownload();
    }
}

// Starts a download only when none is running. While m_flvRequest is set a new segment just waits
// in the list, and OnFlvDownloaded moves on to it. The list must not be empty here.
void CHttpPlayer::StartFlvDownload()
{
    if (m_flvRequest.Get())
        return;
    m_flvRequest = CreateHttpRequest();
    // The segment stays queued and m_flvRequest stays null, so the next announced segment tries
    // again, beginning with the oldest entry.
    if (!m_flvRequest.Get()) {
        RV_LOG_ERROR_THIS("CreateHttpRequest dowonload flv error");
        return;
    }
    m_flvRequest->Get(m_flvDownloadList.front().m_strUrl, this, kDownloadTries, 0, FALSE);
}

// Keeps three states, for video ended, screen sharing and on-demand play, and reports only their
// changes, so repeating the same parameters calls nobody. Each state is updated even when there is
// no sink to tell.
void CHttpPlayer::HandleVideoParam(const std::string& data, const TiXmlElement* module)
{
    const TiXmlElement* video = module->FirstChildElement("video");
    if (!video) {
        RV_LOG_ERROR_THIS("module videoparam get video fail,data=" << data.substr(0, 256));
        return;
    }
    const std::string type = GetTiXmlAttr(video, "type");
    const std::string vod = GetTiXmlAttr(video, "vod");
    RV_LOG_INFO_THIS("module videoparam video type=" << type << ", width=" << GetTiXmlAttr(video, "width")
                                                     << ", height=" << GetTiXmlAttr(video, "height")
                                                     << ", vod=" << vod);
    if (type == "no" && !m_bVideoEndFlag) {
        m_bVideoEndFlag = 1;
        if (m_pSink)
            m_pSink->OnVideoEnd();
    } else if ((type == "video" || type == "as") && m_bVideoEndFlag) {
        m_bVideoEndFlag = 0;
        if (m_pSink)
            m_pSink->OnVideoBegin();
    }
    // A type of "no" does not touch m_strVideoType, so the last picture kind survives a pause in
    // the video. Going from "as" to "no" to "video" reports the end, then the beginning, and then
    // screen status 0.
    if (type == "video" && m_strVideoType == "as") {
        m_strVideoType = "video";
        if (m_pSink)
            m_pSink->OnScreenStatus(0);
    } else if (type == "as" && m_strVideoType == "video") {
        m_strVideoType = "as";
        if (m_pSink)
            m_pSink->OnScreenStatus(1);
    }
    // Text other than "true" or "false", such as a missing attribute, keeps the current mode.
    if (vod == "false" && m_bLiveDemand) {
        m_bLiveDemand = 0;
        if (m_pWrapperSink)
            m_pWrapperSink->OnLiveDemand(0);
    } else if (vod == "true" && !m_bLiveDemand) {
        m_bLiveDemand = 1;
        if (m_pWrapperSink)
            m_pWrapperSink->OnLiveDemand(1);
    }
}

// Handles the modules that only carry content for the sink: a child element is looked up, its
// values are read and one callback is made. No player state changes here, so a module that lacks
// its child is simply lost.
void CHttpPlayer::HandleContentModule(const std::string& name, const std::string& data,
                                      const TiXmlElement* module)
{
    // A missing child drops the message with the text it came in.
    auto child = [&](const char* childName) {
        // The missing child is logged here, so callers need only skip a null result.
        const TiXmlElement* element = module->FirstChildElement(childName);
        if (!element)
            RV_LOG_ERROR_THIS("module " << name << " get " << childName << " fail,data=" << data.substr(0, 256));
        return element;
    };
    if (name == "livetext") {
        if (const TiXmlElement* item = child("LiveTextItem")) {
            const std::string lang = GetTiXmlAttr(item, "lang");
            RV_LOG_INFO_THIS("module livetext lang=" << lang << ", text=" << GetTextSafe(item));
            if (m_pSink)
                m_pSink->OnLiveText(lang, GetTextSafe(item));
        }
    } else if (name == "lottery") {
        if (const TiXmlElement* lottery = child("lottery")) {
            const std::string info = GetTiXmlAttr(lottery, "info");
            RV_LOG_INFO_THIS("module lottery cmd =" << GetTiXmlAttr(lottery, "cmd") << ", info=" << info);
            if (m_pSink)
                m_pSink->OnLottery(Number32(lottery, "cmd"), info);
        }
    } else if (name == "qa") {
        const TiXmlElement* qa = child("qa");
        const TiXmlElement* question = qa ? qa->FirstChildElement("question") : nullptr;
        // A missing qa has already been logged by child, so only a qa that lacks its question is
        // reported here.
        if (qa && !question)
            RV_LOG_ERROR_THIS("module qa get question fail,data=" << data.substr(0, 256));
        if (!question)
            return;
        const std::string id = GetTiXmlAttr(question, "id");
        if (id.empty() || !m_pSink)
            return;
        const TiXmlElement* answer = qa->FirstChildElement("answer");
        // The answer is optional: without one its text and user are empty and its time is 0. The
        // answer id is passed as an empty string in either case. Removal is stated outright by the
        // removed attribute.
        m_pSink->OnQA(id, GetTextSafe(question), GetTiXmlAttr(question, "user"), std::string(),
                      answer ? GetTextSafe(answer) : "", answer ? GetTiXmlAttr(answer, "user") : std::string(),
                      Number32(question, "timestamp"), answer ? Number32(answer, "timestamp") : 0,
                      GetTiXmlNumber(question, "questionownerid"), GetTiXmlAttr(question, "removed") == "true");
    } else if (name == "qahistroy") {
        static const char* const kFields[] = {"question",     "questionowner", "questionownerid",
                                              "answerid",     "answer",        "answerowner",
                                              "questiontimestamp", "qaanswertimestamp"};
        for (const TiXmlElement* qa = module->FirstChildElement("qa"); qa; qa = qa->NextSiblingElement("qa")) {
            const std::string id = GetTiXmlAttr(qa, "id");
            if (id.empty() || !m_pSink)
                continue;
            // History entries have no removed attribute; one is taken as removed when it carries
            // an id and all eight listed fields are empty. An entry with an id and just a question
            // text is therefore still present.
            bool removed = true;
            for (const char* field : kFields)
                removed = removed && GetTiXmlAttr(qa, field).empty();
            m_pSink->OnQA(id, GetTiXmlAttr(qa, "question"), GetTiXmlAttr(qa, "questionowner"),
                          GetTiXmlAttr(qa, "answerid"), GetTiXmlAttr(qa, "answer"), GetTiXmlAttr(qa, "answerowner"),
                          Number32(qa, "questiontimestamp"), Number32(qa, "qaanswertimestamp"),
                          GetTiXmlNumber(qa, "questionownerid"), removed);
        }
    } else if (name == "vote") {
        MorvexLibrary::TiXmlPrinter printer;
        // The visit starts at the module itself, so the sink gets the complete element with its
        // own tag, not only the children.
        module->Accept(&printer);
        RV_LOG_INFO_THIS("module vote strVote=" << printer.Str());
        if (m_pSink)
            m_pSink->OnVote(printer.Str());
    } else if (name == "thirdsurvey") {
        if (const TiXmlElement* url = child("url")) {
            RV_LOG_INFO_THIS("module thirdsurvey url=" << GetTextSafe(url));
            if (m_pSink)
                m_pSink->OnOpenUrl(GetTextSafe(url));
        }
    } else if (name == "usernum") {
        if (const TiXmlElement* count = child("usernum")) {
            RV_LOG_INFO_THIS("module usernum num=" << GetTiXmlAttr(count, "num")
                                                   << ", timestamp=" << GetTiXmlAttr(count, "timestamp"));
            if (m_pSink)
                m_pSink->OnRosterTotal(Number32(count, "num"));
        }
    } else if (name == "layout") {
        if (const TiXmlElement* layout = child("layout")) {
            RV_LOG_INFO_THIS("module layout type=" << GetTiXmlAttr(layout, "type")
                                                   << ", timestamp=" << GetTiXmlAttr(layout, "timestamp"));
            if (m_pSink)
                m_pSink->OnModuleFocus(Number32(layout, "type"));
        }
    } else {
        RV_LOG_ERROR_THIS("unknow moduleName:" << name << ", metaData=" << data.substr(0, 256));
    }
}
