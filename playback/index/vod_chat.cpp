/*
 * Collects a paged chat history into one XML document and saves it. Init sends the first request;
 * after that each reply drives the next step: OnRequestEnd has the timer repeat the page, passes
 * the answer to TakePage and asks for the next page, or finishes in End. Kept messages gather in
 * m_group, which CloseGroup moves under m_pModule inside m_Doc. The process-wide settings at the
 * top are separate: the fetch works from what Init was given.
 */
#include "playback/index/vod_chat.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/util_api.h"

using MorvexLibrary::TiXmlDeclaration;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;
using MorvexLibrary::TiXmlText;

namespace {

const char kRequestFormat[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><chatHistory live=\"false\" confid=\"%s\" userid=\"%llu\" "
    "siteid=\"%llu\" page=\"%d\"/>";
const size_t kRequestRoom = 1024;
// Answers nest three deep; anything far deeper is not a chat list.
const unsigned int kMaxAnswerDepth = 16;
const char kCdataEnd[] = "]]>";

CVodChatInfo& ChatInfo()
{
    // One object for the whole process, so the pointer from GetChatDownloadInfo stays the same and
    // shows later changes.
    static CVodChatInfo info;
    return info;
}

// Seconds since the epoch, UTC, the time base of the index reader's bounds.
bool ReadChatTime(const char* text, time_t& value)
{
    char* end = nullptr;
    const long long seconds = strtoll(text, &end, 10);
    // No digits at all is a failure, not time 0; text after the digits is ignored.
    if (end == text) {
        return false;
    }
    value = static_cast<time_t>(seconds);
    return true;
}

// The message as CDATA; a "]]>" inside it is split over two sections so that
// the file stays well-formed.
void AppendCdata(TiXmlElement& ems, const std::string& message)
{
    size_t from = 0;
    for (size_t at = message.find(kCdataEnd); at != std::string::npos; at = message.find(kCdataEnd, from)) {
        // The cut falls after "]]", so neither section holds the full end mark: "a]]>b" becomes
        // "a]]" and ">b".
        TiXmlText piece(message.substr(from, at + 2 - from));
        piece.SetCDATA(true);
        ems.InsertEndChild(piece);
        from = at + 2;
    }
    TiXmlText rest(message.substr(from));
    rest.SetCDATA(true);
    ems.InsertEndChild(rest);
}

}  // namespace

int SetChatDownloadInfo(const std::string& strURL, LONGLONG llSiteID, LONGLONG llUserID)
{
    RV_LOG_INFO("SetChatDownloadInfo,strURL_" << strURL << ",llSiteID=" << llSiteID << ",llUserID=" << llUserID);
    CVodChatInfo& info = ChatInfo();
    info.m_strURL = strURL;
    info.m_llSiteID = llSiteID;
    info.m_llUserID = llUserID;
    return RV_OK;
}

const CVodChatInfo* GetChatDownloadInfo()
{
    return &ChatInfo();
}

CVodChat::~CVodChat()
{
    // The timer and the request both call back into this object. The request is reference counted
    // and may outlive it, so its sink is cleared.
    m_retryTimer.Cancel();
    if (m_pRequest.Get()) {
        m_pRequest->SetSink(nullptr);
    }
}

int CVodChat::Init(const std::string& strURL, const std::string& strID, LONGLONG llUserID, LONGLONG llSiteID,
                   const std::string& strFile, time_t tStart, time_t tEnd, IVodChatGetSink* pSink)
{
    RV_LOG_INFO_THIS("CVodChat::Init strURL=" << strURL << " strID=" << strID << " llUserID=" << llUserID
                                              << " llSiteID=" << llSiteID);
    m_strURL = strURL;
    m_strID = strID;
    m_llUserID = llUserID;
    m_llSiteID = llSiteID;
    m_strChatFile = strFile;
    m_tStart = tStart;
    m_tEnd = tEnd;
    m_nPage = 1;
    m_pRequest = CreateHttpRequest();
    m_bFinished = 0;
    m_pModule = nullptr;
    m_pSink = pSink;
    // A failure to send the first page is only returned; End is not run for it here.
    return SendRequest();
}

int CVodChat::SendRequest()
{
    // The id travels inside an attribute.
    std::string id;
    CUtilAPI::XMLSCEncode(m_strID, id);
    char body[kRequestRoom];
    snprintf(body, sizeof(body), kRequestFormat, id.c_str(), static_cast<unsigned long long>(m_llUserID),
             static_cast<unsigned long long>(m_llSiteID), m_nPage);
    RV_LOG_INFO_THIS("CVodChat::SendRequest post data buf=" << body);
    const DWORD length = static_cast<DWORD>(strlen(body));
    // The package wraps the stack buffer, which it must not free.
    CDataPackage data(length, body, CDataPackage::DONT_DELETE, length);
    return m_pRequest->Post(m_strURL, data, this, kTries, false);
}

void CVodChat::OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data)
{
    // The sink may release this object from OnChatGetEnd.
    CSmartPointer<CVodChat> self(this);
    const std::string answer = data.FlattenPackage();
    RV_LOG_INFO_THIS("CVodChat::OnRequestEnd rv=" << result << " data len=" << answer.size());
    // Has to come before the failure test below, which would end the fetch on a server error that
    // can still be retried.
    if (AskAgain(request, result)) {
        return;
    }
    // The order matters: TakePage runs only on a successful result, and it may set m_bFinished,
    // which is read after it. Pages taken earlier are still saved by End.
    if (RV_FAILED(result) || !TakePage(answer) || m_bFinished) {
        End();
        return;
    }
    // This page came through, so the next one starts with its own retries.
    m_pace.Reset();
    // Counted up before the test: page kMaxPages is still asked for, and the fetch ends once it
    // has been answered.
    if (++m_nPage > kMaxPages) {
        RV_LOG_WARN_THIS("CVodChat::OnRequestEnd, the history goes past " << kMaxPages << " pages, kept what came");
        End();
        return;
    }
    // Without a request under way nothing would call back, and the sink would wait for good.
    if (RV_FAILED(SendRequest())) {
        End();
    }
}

bool CVodChat::AskAgain(IHttpRequest* request, int result)
{
    if (result != RV_ERROR_NETWORK_UNKNOWN_STATUS || !request || !IsServerError(request->GetResponseStatus()) ||
        m_pace.Spent()) {
        return false;
    }
    const CTimeValueWrapper wait = m_pace.Failed();
    RV_LOG_WARN_THIS("CVodChat, page " << m_nPage << " answered " << request->GetResponseStatus()
                                       << ", asked again in " << wait.GetTotalInMsec() << " ms");
    // m_nPage is left as it is, so OnTimer's SendRequest asks for the same page.
    m_retryTimer.Schedule(this, wait, 1);
    return true;
}

void CVodChat::OnTimer(CTimerWrapper* /*timer*/)
{
    // Keeps the object alive through End, whose sink call may drop the last other reference.
    CSmartPointer<CVodChat> self(this);
    if (RV_FAILED(SendRequest())) {
        End();
    }
}

bool CVodChat::TakePage(const std::string& answer)
{
    TiXmlDocument doc;
    const TiXmlElement* list = nullptr;
    if (MorvexLibrary::ParseXml(doc, answer, kMaxAnswerDepth, TIXML_ENCODING_UTF8)) {
        const TiXmlElement* root = doc.RootElement();
        if (root && root->ValueStr() == "chatHistoryResponse") {
            list = root->FirstChildElement("chatlist");
        }
    }
    // Still null for text that does not parse, another root element or a missing chatlist, so all
    // three fail alike.
    if (!list) {
        RV_LOG_WARN_THIS("CVodChat::OnRequestEnd,wrong info=" << answer);
        return false;
    }
    // Without "more" the service has nothing further to give; nor after a
    // page without a message, whatever it says.
    const char* more = list->Attribute("more");
    if (!more || strcasecmp(more, "true") != 0 || !list->FirstChildElement("chat")) {
        m_bFinished = 1;
    }
    for (const TiXmlElement* chat = list->FirstChildElement("chat"); chat; chat = chat->NextSiblingElement("chat")) {
        const char* timeText = chat->Attribute("time");
        const char* sender = chat->Attribute("sender");
        const char* senderId = chat->Attribute("senderId");
        const char* message = chat->GetText();
        time_t when = 0;
        // An incomplete entry is skipped without failing the page.
        if (!timeText || !sender || !senderId || !message || !ReadChatTime(timeText, when)) {
            continue;
        }
        if (when < m_tStart) {
            continue;
        }
        // Relies on messages coming in time order: the first one past the end stops this page and
        // the whole fetch. A message sent exactly at either bound is kept.
        if (when > m_tEnd) {
            m_bFinished = 1;
            break;
        }
        // Made with the first kept message, so a null m_pModule tells End there is nothing to
        // save. InsertEndChild stores a copy, and the pointer must be to that copy in m_Doc, not
        // to the local element.
        if (!m_pModule) {
            m_Doc.InsertEndChild(TiXmlDeclaration("1.0", "utf-8", ""));
            TiXmlElement module("module");
            module.SetAttribute("name", "chat");
            m_pModule = m_Doc.InsertEndChild(module)->ToElement();
        }
        TiXmlElement ems("ems");
        ems.SetAttribute("type", "chat");
        ems.SetAttribute("group", "1");
        ems.SetAttribute("sender", sender);
        ems.SetAttribute("senderId", senderId);
        AppendCdata(ems, message);
        // The first message sets the group's timestamp, in seconds from the session's start. With
        // a start of 1000 and messages at 1010, 1011, 1012 and 1013, the group gets timestamp 10
        // and limit 1011; 1012 still joins but closes it, and 1013 opens the next with timestamp
        // 13.
        if (!m_group) {
            m_group.reset(new TiXmlElement("chat"));
            m_group->SetAttribute("timestamp", std::to_string(static_cast<long long>(when - m_tStart)));
            m_tGroupLimit = when + 1;
        }
        m_group->InsertEndChild(ems);
        if (when > m_tGroupLimit) {
            CloseGroup();
        }
    }
    // A group does not run on into the next page; this also closes the one left open by the break
    // above.
    CloseGroup();
    return true;
}

void CVodChat::CloseGroup()
{
    // There may be no group, when the page kept nothing or its last message closed it. When there
    // is one, m_pModule was set before it.
    if (m_group) {
        m_pModule->InsertEndChild(*m_group);
        m_group.reset();
    }
}

void CVodChat::End()
{
    if (m_pModule) {
        // Written whole or not at all.
        const std::string temp = m_strChatFile + ".tmp";
        // The rename puts the finished file in place in one step; if either step fails, the
        // temporary file is removed and a file already under the final name stays.
        if (!m_Doc.SaveFile(temp) || rename(temp.c_str(), m_strChatFile.c_str()) != 0) {
            RV_LOG_WARN_THIS("CVodChat::End, can't save file=" << m_strChatFile);
            remove(temp.c_str());
        }
    }
    // Told last, after the file is in place, but also when saving failed, so the path alone does
    // not prove that a file exists.
    if (m_pSink) {
        m_pSink->OnChatGetEnd(m_strChatFile);
    }
}
