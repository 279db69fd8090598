// The CDN player's session messages: the XML elements that metadata and
// the annotation document carry, dispatched by element and module name to
// the application's sink and the player's own state.
#include "base/log_wrapper.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlElement;

namespace {

// Session messages are flat ("dataindex" nests once or twice); anything
// deeper is refused before parsing, so the dispatch cannot recurse without end.
constexpr unsigned int kMaxXmlDepth = 32;

// The cast keeps the low 32 bits, so an attribute of -1 would reach the sink as 4294967295.
DWORD Number32(const TiXmlElement* element, const char* name)
{
    return static_cast<DWORD>(GetTiXmlNumber(element, name));
}

}  // namespace

// Parses the text and hands the top-level elements to HandleXmlData in document order. With
// bRootOnly set, as OnAnnoEnd does for the annotation document, just the first one is handled and
// its siblings are ignored. dwTimestamp is passed through unchanged to the handlers that need it.
void CRtmpCDNPlayer::HandleXmlText(const std::string& strData, DWORD dwTimestamp, BOOL bRootOnly)
{
    // doc owns the element tree, so the pointers passed down to the handlers die when this method
    // returns. A handler that wants to keep something must copy it, as the std::string locals
    // below do.
    MorvexLibrary::TiXmlDocument doc;
    MorvexLibrary::ParseXml(doc, strData, kMaxXmlDepth, TIXML_ENCODING_UTF8);
    const TiXmlElement* first = doc.FirstChildElement();
    if (!first) {
        RV_LOG_ERROR_THIS("XML get FirstChildElement fail,data=" << strData);
        return;
    }
    for (const TiXmlElement* element = first; element; element = bRootOnly ? nullptr : element->NextSiblingElement())
        HandleXmlData(strData, element, dwTimestamp);
}

// Routes one element by its tag. A dataindex is only a wrapper whose children come back through
// this method, so a module inside one dataindex takes a single recursion before HandleModule sees
// it. strData is the full message text and serves the error logs, not the dispatch.
void CRtmpCDNPlayer::HandleXmlData(const std::string& strData, const TiXmlElement* pElement, DWORD dwTimestamp)
{
    if (!pElement)
        return;
    const std::string name = pElement->Value();
    if (name == "dataindex") {
        for (const TiXmlElement* child = pElement->FirstChildElement(); child; child = child->NextSiblingElement())
            HandleXmlData(strData, child, dwTimestamp);
    } else if (name == "module") {
        HandleModule(strData, pElement, dwTimestamp);
    } else if (name == "chatcensor") {
        const std::string type = GetTiXmlAttr(pElement, "type");
        const std::string id = GetTiXmlAttr(pElement, "id");
        // The sink gets no time for this message; dwTimestamp goes to the log only.
        RV_LOG_INFO_THIS("chatcensor type=" << type << ", id=" << id << ", TimeStamp=" << dwTimestamp);
        if (m_pSink)
            m_pSink->OnChatcensor(type, id);
    } else {
        RV_LOG_ERROR_THIS("unknow element=" << name << ", metaData=" << strData);
    }
}

// Picks the handler by the module's name attribute. Cases that need one particular child get it
// through the lambda below and do nothing further if it is missing. The annotation, qahistroy and
// vote cases work on the module element itself, because they walk repeated children or forward the
// whole element.
void CRtmpCDNPlayer::HandleModule(const std::string& strData, const TiXmlElement* pModule, DWORD dwTimestamp)
{
    const std::string name = GetTiXmlAttr(pModule, "name");
    // The module's mandatory child; without it the message is only logged.
    auto child = [&](const char* childName, const char* what) {
        // Takes the first match, so a second child of the same name is ignored. A null result
        // makes the if at the call site skip the case.
        const TiXmlElement* element = pModule->FirstChildElement(childName);
        if (!element)
            RV_LOG_ERROR_THIS("module " << name << " get " << what << " fail,data=" << strData);
        return element;
    };
    if (name == "videoparam") {
        if (const TiXmlElement* video = child("videoparam", "video"))
            HandleVideoParam(video);
    } else if (name == "document") {
        if (const TiXmlElement* page = child("page", "page"))
            HandleDocument(page, dwTimestamp);
    } else if (name == "document action") {
        if (const TiXmlElement* command = child("command", "command")) {
            // Kept as a string so that the log shows the raw attribute, while the sink gets the
            // converted number. The command's type is logged but not forwarded.
            const std::string frameIdx = GetTiXmlAttr(command, "frameIdx");
            RV_LOG_INFO_THIS("module document action animation command type=" << GetTiXmlAttr(command, "type")
                                                                               << ", frameIdx=" << frameIdx);
            if (m_pSink)
                m_pSink->OnAnimation(static_cast<DWORD>(LiveXmlNumber(frameIdx)));
        }
    } else if (name == "annotation") {
        HandleAnnotation(pModule, dwTimestamp);
    } else if (name == "livetext") {
        if (const TiXmlElement* item = child("LiveTextItem", "LiveTextItem")) {
            const std::string lang = GetTiXmlAttr(item, "lang");
            const std::string text = GetTextSafe(item);
            RV_LOG_INFO_THIS("module livetext lang=" << lang << ", text=" << text);
            if (m_pSink)
                m_pSink->OnLiveText(lang, text);
        }
    } else if (name == "lottery") {
        if (const TiXmlElement* lottery = child("lottery", "lottery")) {
            const std::string info = GetTiXmlAttr(lottery, "info");
            RV_LOG_INFO_THIS("module lottery cmd =" << GetTiXmlAttr(lottery, "cmd") << ", info=" << info);
            if (m_pSink)
                m_pSink->OnLottery(Number32(lottery, "cmd"), info);
        }
    } else if (name == "qa") {
        if (const TiXmlElement* qa = child("qa", "qa"))
            HandleQa(strData, qa);
    } else if (name == "qahistroy") {
        // The name is matched exactly as spelled; altering the literal would send these modules to
        // the unknown branch at the end.
        HandleQaHistory(pModule);
    } else if (name == "vote") {
        // The vote is not taken apart here: the module element is turned back into text and handed
        // on as a whole.
        const std::string vote = Printed(pModule);
        RV_LOG_INFO_THIS("module vote strVote=" << vote);
        if (m_pSink)
            m_pSink->OnVote(vote);
    } else if (name == "thirdsurvey") {
        if (const TiXmlElement* url = child("url", "url")) {
            RV_LOG_INFO_THIS("module thirdsurvey url=" << GetTextSafe(url));
            if (m_pSink)
                m_pSink->OnOpenUrl(GetTextSafe(url));
        }
    } else if (name == "usernum") {
        if (const TiXmlElement* count = child("usernum", "usernum"))
            HandleUserNum(count);
    } else if (name == "layout") {
        if (const TiXmlElement* layout = child("layout", "layout")) {
            RV_LOG_INFO_THIS("module layout type=" << GetTiXmlAttr(layout, "type")
                                                   << ", timestamp=" << GetTiXmlAttr(layout, "timestamp"));
            if (m_pSink)
                m_pSink->OnModuleFocus(Number32(layout, "type"));
        }
    } else if (name == "null") {
        // Accepted without action, so that this name does not end in the unknown-module error
        // below.
        return;
    } else if (name == "ems") {
        if (const TiXmlElement* ems = child("ems", "ems"))
            HandleEms(strData, ems);
    } else {
        RV_LOG_ERROR_THIS("unknow moduleName=" << name << ", metaData=" << strData);
    }
}

// Reports a change, not a state: the sink is called when the attribute goes from true to false
// (status 0) or from false to true (status 1). After a stored true, the sequence true, false,
// false gives one call, with 0. If the stored value is neither word, the new one is remembered
// without a call.
void CRtmpCDNPlayer::HandleVideoParam(const TiXmlElement* pVideo)
{
    const std::string isAs = GetTiXmlAttr(pVideo, "isas");
    if (m_pSink && isAs == "false" && m_strIsAs == "true")
        m_pSink->OnScreenStatus(0);
    else if (m_pSink && isAs == "true" && m_strIsAs == "false")
        m_pSink->OnScreenStatus(1);
    // Stored even without a sink, so a change seen while m_pSink was null is not reported later.
    m_strIsAs = isAs;
}

// Tells the sink about the head count only when it differs from the last one kept. With 120
// stored, the values 120, 121, 121 give one call, with 121.
void CRtmpCDNPlayer::HandleUserNum(const TiXmlElement* pUserNum)
{
    const std::string num = GetTiXmlAttr(pUserNum, "num");
    RV_LOG_INFO_THIS("module usernum num=" << num << ", timestamp=" << GetTiXmlAttr(pUserNum, "timestamp")
                                           << ", m_dwUserNum=" << m_dwUserNum);
    const DWORD count = static_cast<DWORD>(LiveXmlNumber(num));
    if (count == m_dwUserNum)
        return;
    // Updated before the callback, so a sink that reaches back into the player finds the new
    // count.
    m_dwUserNum = count;
    if (m_pSink)
        m_pSink->OnRosterTotal(count);
}

// Delivers one question with its answer, if it has one. The question child is required and its
// absence drops the message; the texts come from element content, the ids, users and times from
// attributes.
void CRtmpCDNPlayer::HandleQa(const std::string& strData, const TiXmlElement* pQa)
{
    const TiXmlElement* question = pQa->FirstChildElement("question");
    if (!question) {
        RV_LOG_ERROR_THIS("module qa get question fail,data=" << strData);
        return;
    }
    const TiXmlElement* answer = pQa->FirstChildElement("answer");
    const std::string id = GetTiXmlAttr(question, "id");
    const std::string owner = GetTiXmlAttr(question, "user");
    const std::string ownerId = GetTiXmlAttr(question, "questionownerid");
    // A question not yet answered comes without an answer.
    const std::string answerText = answer ? GetTextSafe(answer) : "";
    const std::string answerOwner = answer ? GetTiXmlAttr(answer, "user") : "";
    const std::string questionTime = GetTiXmlAttr(question, "timestamp");
    const std::string answerTime = answer ? GetTiXmlAttr(answer, "timestamp") : "";
    const std::string removed = GetTiXmlAttr(question, "removed");
    RV_LOG_INFO_THIS("module qa id=" << id << ", question=" << GetTextSafe(question) << ", questionowner=" << owner
                                     << ", questionownerid=" << ownerId << ", answerid=, answer=" << answerText
                                     << ", answerowner=" << answerOwner << ", questiontimestamp=" << questionTime
                                     << ", qaanswertimestamp=" << answerTime << ", removed=" << removed);
    // The answer id is passed empty here, whereas HandleQaHistory takes it from an attribute. Only
    // the exact text "true" sets the last argument to 1.
    if (m_pSink)
        m_pSink->OnQA(id, GetTextSafe(question), owner, std::string(), answerText, answerOwner,
                      static_cast<DWORD>(LiveXmlNumber(questionTime)), static_cast<DWORD>(LiveXmlNumber(answerTime)),
                      LiveXmlNumber(ownerId), removed == "true" ? 1 : 0);
}

// Replays past questions through the same OnQA callback, one call per qa child in document order.
// Unlike in HandleQa, the fields are all attributes of the qa element itself, and the last
// argument is fixed at 0.
void CRtmpCDNPlayer::HandleQaHistory(const TiXmlElement* pModule)
{
    for (const TiXmlElement* qa = pModule->FirstChildElement("qa"); qa; qa = qa->NextSiblingElement("qa")) {
        const std::string questionTime = GetTiXmlAttr(qa, "questiontimestamp");
        const std::string answerTime = GetTiXmlAttr(qa, "qaanswertimestamp");
        RV_LOG_INFO_THIS("module qahistroy qa id="
                         << GetTiXmlAttr(qa, "id") << ", question=" << GetTiXmlAttr(qa, "question")
                         << ", questionowner=" << GetTiXmlAttr(qa, "questionowner")
                         << ", questionownerid=" << GetTiXmlAttr(qa, "questionownerid")
                         << ", answerid=" << GetTiXmlAttr(qa, "answerid") << ", answer=" << GetTiXmlAttr(qa, "answer")
                         << ", answerowner=" << GetTiXmlAttr(qa, "answerowner")
                         << ", questiontimestamp=" << questionTime << ", qaanswertimestamp=" << answerTime);
        if (m_pSink)
            m_pSink->OnQA(GetTiXmlAttr(qa, "id"), GetTiXmlAttr(qa, "question"), GetTiXmlAttr(qa, "questionowner"),
                          GetTiXmlAttr(qa, "answerid"), GetTiXmlAttr(qa, "answer"), GetTiXmlAttr(qa, "answerowner"),
                          static_cast<DWORD>(LiveXmlNumber(questionTime)),
                          static_cast<DWORD>(LiveXmlNumber(answerTime)), GetTiXmlNumber(qa, "questionownerid"), 0);
    }
}

// Forwards the module's commands one by one, leaving out those that name a page other than the one
// on display. When the call stems from the annotation document, dwTimestamp is 0xFFFFFFFF instead
// of a stream time.
void CRtmpCDNPlayer::HandleAnnotation(const TiXmlElement* pModule, DWORD dwTimestamp)
{
    for (const TiXmlElement* command = pModule->FirstChildElement("command"); command;
         command = command->NextSiblingElement("command")) {
        const std::string docId = GetTiXmlAttr(command, "documentid");
        const std::string pageId = GetTiXmlAttr(command, "pageid");
        // A command that lacks either id cannot be matched to a page and is delivered without the
        // check.
        if (!docId.empty() && !pageId.empty()) {
            // Must be built as HandleFetchPage builds its names, since HandlePageData stores such
            // a name in m_strCurPageName. Document 12, page 3 gives "12_3.swf".
            const std::string pageName = docId + "_" + pageId + ".swf";
            if (pageName != m_strCurPageName) {
                RV_LOG_INFO_THIS("module annotation not current display PageName ="
                                 << m_strCurPageName << ",command PageName=" << pageName);
                // Skips this command only; later ones in the module may still belong to the
                // current page.
                continue;
            }
        }
        const std::string text = Printed(command);
        RV_LOG_INFO_THIS("module annotation timestamp=" << dwTimestamp);
        // The pointer is valid only until text goes out of scope at the end of this pass, so a
        // sink that keeps the annotation must copy it.
        if (m_pSink)
            m_pSink->OnAnnotaion(dwTimestamp, text.c_str());
    }
}
