// Document pages and annotations: pages named by the session are fetched
// one at a time into the document cache and shown from there with their
// slide description, animation steps and the session's annotation file.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/whole_file.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::TiXmlElement;

namespace {

// Pages already fetched that are remembered for a later show.
constexpr size_t kMaxPageHistory = 50;
constexpr DWORD kMaxAnimationSteps = 0xFFFF;
constexpr int kPageTries = 10;

// The pointer leads into the list itself, so changes made through it stay. It is valid until that
// entry is removed.
CPageInfo* FindPage(std::list<CPageInfo>& pages, const std::string& name)
{
    for (CPageInfo& page : pages)
        if (page.strName == name)
            return &page;
    return nullptr;
}

}  // namespace

void CHttpPlayer::HandleDocument(const std::string& data, const TiXmlElement* module, DWORD timestamp)
{
    const std::string type = GetTiXmlAttr(module, "type");
    if (type == "close") {
        RV_LOG_INFO_THIS("module document type=" << type);
        return;
    }
    const TiXmlElement* pageElement = module->FirstChildElement("page");
    if (!pageElement) {
        RV_LOG_ERROR_THIS("module document get page fail,data=" << data.substr(0, 256));
        return;
    }
    const std::string content = GetTiXmlAttr(pageElement, "content");
    RV_LOG_INFO_THIS("module document page type=" << GetTiXmlAttr(pageElement, "type") << ", content=" << content
                                                  << ", width=" << GetTiXmlAttr(pageElement, "width")
                                                  << ", height=" << GetTiXmlAttr(pageElement, "height")
                                                  << ", speedup=" << GetTiXmlAttr(pageElement, "speedup")
                                                  << ", step=" << GetTiXmlAttr(pageElement, "step"));
    // The page is already on display. New sizes, steps or slide XML for it in a repeated message
    // are ignored as well.
    if (content == m_strCurPageName)
        return;
    // Takes the details of the page from the message. It serves new pages and preloaded ones,
    // which were queued with nothing but a name.
    auto fill = [&](CPageInfo& page) {
        page.dwTimestamp = timestamp;
        page.dwDocType = static_cast<DWORD>(GetTiXmlNumber(pageElement, "type"));
        page.dwWidth = static_cast<DWORD>(GetTiXmlNumber(pageElement, "width"));
        page.dwHeight = static_cast<DWORD>(GetTiXmlNumber(pageElement, "height"));
        page.strSlideXml = Printed(pageElement->FirstChildElement("slide"));
        page.dwStep = static_cast<DWORD>(GetTiXmlNumber(pageElement, "step"));
    };
    if (CPageInfo* queued = FindPage(m_pageDownloadList, content)) {
        // A preloaded page is now wanted on screen. Clearing the flag makes OnPageDownloaded show
        // it when it arrives, even if its download is already running, because that method reads
        // the entry on completion. A queued page that is not a preload needs nothing more.
        if (queued->bPreload) {
            queued->bPreload = FALSE;
            fill(*queued);
        }
        return;
    }
    // The page is in the cache and is shown without a download. A preloaded one first gets its
    // details and has its slide file written. The flag is cleared after the call because it is
    // also the argument that asks for that file. A page shown before keeps the details it had.
    if (CPageInfo* fetched = FindPage(m_pageHistoryList, content)) {
        if (fetched->bPreload)
            fill(*fetched);
        HandlePageData(*fetched, fetched->bPreload);
        fetched->bPreload = FALSE;
        return;
    }
    CPageInfo page;
    page.strName = content;
    fill(page);
    QueuePage(page, "CreateHttpRequest dowonload page error");
}

void CHttpPlayer::HandleFetchPage(const TiXmlElement* ems)
{
    const std::string docId = GetTiXmlAttr(ems, "docId");
    const std::string pageId = GetTiXmlAttr(ems, "pageId");
    RV_LOG_INFO_THIS("ems fetchPage docId=" << docId << ", pageId=" << pageId);
    // Document 12 and page 3 give "12_3.swf". HandleDocument finds the preloaded page only if the
    // session names it the same way, and HandlePageData takes the document id from the part before
    // the underscore.
    const std::string name = docId + "_" + pageId + ".swf";
    if (FindPage(m_pageDownloadList, name) || FindPage(m_pageHistoryList, name))
        return;
    CPageInfo page;
    // Keeps the page off the screen after its download, until HandleDocument asks for it.
    page.bPreload = TRUE;
    page.strName = name;
    QueuePage(page, "CreateHttpRequest dowonload fetchPage error");
}

// Adds the page to the queue and starts a download if none is running. The failure text is logged
// if no request can be created.
void CHttpPlayer::QueuePage(CPageInfo& page, const char* failure)
{
    // The name becomes a file of the cache folder and part of a URL; without
    // a folder the file would land wherever the process runs.
    if (!IsSafeRelativePath(page.strName) || m_strDocCacheDir.empty()) {
        RV_LOG_ERROR_THIS("page refused: " << page.strName << " folder=" << m_strDocCacheDir);
        return;
    }
    // At most one entry leaves for each page queued: 51 remembered pages become 50 before the new
    // one is added to the queue. A forgotten page is fetched again when it is next named.
    if (m_pageHistoryList.size() > kMaxPageHistory)
        m_pageHistoryList.pop_front();
    page.strUrl = m_strUrlPrefix + page.strName;
    m_pageDownloadList.push_back(page);
    // A request object means that a download is under way. OnPageDownloaded takes the next page
    // from the list, so adding it there is enough.
    if (m_pageRequest.Get())
        return;
    m_pageRequest = CreateHttpRequest();
    // The page stays in the list, and the next call of QueuePage tries again.
    if (!m_pageRequest.Get()) {
        RV_LOG_ERROR_THIS(failure);
        return;
    }
    // The front of the list is fetched and not necessarily the page just added, since an older one
    // may be left from a failed start. OnPageDownloaded also takes the front as the page that
    // arrived, so the two must agree.
    m_pageRequest->Get(m_pageDownloadList.front().strUrl, this, kPageTries, 0, FALSE);
}

void CHttpPlayer::HandleDocumentAction(const std::string& data, const TiXmlElement* module)
{
    const TiXmlElement* command = module->FirstChildElement("command");
    if (!command) {
        RV_LOG_ERROR_THIS("module document action get command fail,data=" << data.substr(0, 256));
        return;
    }
    RV_LOG_INFO_THIS("module document action animation command type=" << GetTiXmlAttr(command, "type")
                                                                       << ", frameIdx="
                                                                       << GetTiXmlAttr(command, "frameIdx"));
    if (m_pSink)
        m_pSink->OnAnimation(static_cast<DWORD>(GetTiXmlNumber(command, "frameIdx")));
}

void CHttpPlayer::HandleAnnotation(const TiXmlElement* module, DWORD timestamp)
{
    for (const TiXmlElement* command = module->FirstChildElement("command"); command;
         command = command->NextSiblingElement("command")) {
        const std::string docId = GetTiXmlAttr(command, "documentid");
        const std::string pageId = GetTiXmlAttr(command, "pageid");
        const std::string pageName = docId + "_" + pageId + ".swf";
        // Commands for another page are skipped: with "12_4.swf" on display, document 12 and page
        // 3 do not match. A command that lacks either id is taken to be for the current page.
        if (!docId.empty() && !pageId.empty() && pageName != m_strCurPageName) {
            RV_LOG_INFO_THIS("module annotation not current display PageName =" << m_strCurPageName
                                                                                 << ",command PageName=" << pageName);
            continue;
        }
        const std::string text = Printed(command);
        if (text.empty())
            continue;
        // Only the log shows a missing time as 0; the sink gets kNone itself.
        RV_LOG_INFO_THIS("module annotation timestamp=" << (timestamp == kNone ? 0 : timestamp));
        if (m_pSink)
            m_pSink->OnAnnotaion(timestamp, text.c_str());
    }
}

// Shows a page that is in the cache. The page is taken by reference so that the path of the slide
// file written here stays with the caller's entry and can be used again without writing.
void CHttpPlayer::HandlePageData(CPageInfo& page, BOOL saveSlide)
{
    if (saveSlide) {
        if (page.strSlideXml.empty()) {
            page.strSlideXmlFile.clear();
        } else {
            std::string path = m_strDocCacheDir + page.strName;
            // The slide description goes beside the page: "12_3.swf" gets "12_3.xml".
            if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".swf") == 0)
                path.replace(path.size() - 4, 4, ".xml");
            // The path is set once the file is written, so a failed write does not point the sink
            // to it.
            if (WriteWholeFile(path, page.strSlideXml, "slide xml"))
                page.strSlideXmlFile = path;
        }
    }
    // "12_3.swf" belongs to document "12". A name without an underscore gives an empty id.
    const size_t underscore = page.strName.find('_');
    const std::string docId = underscore == std::string::npos ? std::string() : page.strName.substr(0, underscore);
    // The sink hears of a new document before it gets the first page of it.
    if (docId != m_strCurDocID) {
        if (m_pSink)
            m_pSink->OnDocSwitch(page.dwDocType, docId);
        m_strCurDocID = docId;
    }
    if (m_pSink) {
        m_pSink->OnPage(page.dwTimestamp, page.strLocalFile, page.dwWidth, page.dwHeight, page.strSlideXmlFile);
        // Brings the page to the step the session has reached: a step of 3 plays animations 1, 2
        // and 3. A count of 0, or of 0xFFFF and above, plays none, which keeps a senseless number
        // from looping for long.
        if (page.dwStep > 0 && page.dwStep < kMaxAnimationSteps)
            for (DWORD step = 1; step <= page.dwStep; ++step)
                m_pSink->OnAnimation(step);
    }
    // Has to be set before the annotation file arrives, because HandleAnnotation compares its
    // commands with this name.
    m_strCurPageName = page.strName;
    // m_request is given up when the annotation file has been answered, so pages shown after that
    // do not ask for it again.
    if (m_request.Get()) {
        const std::string url = m_strUrlPrefix + "anno.xml";
        m_request->Get(url, this, 1, 0, FALSE);
        RV_LOG_INFO_THIS("start dowonload anno.xml,url=" << url);
    }
}

void CHttpPlayer::OnPageDownloaded(int code, CDataPackage& body)
{
    if (m_pageDownloadList.empty())
        return;
    // The entry is copied before it is removed, so it carries the details HandleDocument may have
    // filled in during the download.
    CPageInfo page = m_pageDownloadList.front();
    m_pageDownloadList.pop_front();
    // A failed page does not enter the history, so it is queued afresh when the session names it
    // again.
    if (code != RV_OK) {
        RV_LOG_ERROR_THIS("http request page info failed, code = " << code << ",  url= " << page.strUrl);
    } else {
        const std::string bytes = body.FlattenPackage();
        const std::string path = m_strDocCacheDir + page.strName;
        if (WriteWholeFile(path, bytes, "page")) {
            page.strLocalFile = path;
            // The page is shown before it is stored, so the history entry includes the path of its
            // slide file. A preloaded page is stored unshown with its flag still set, which tells
            // HandleDocument to fill it in later.
            if (!page.bPreload)
                HandlePageData(page, TRUE);
            RV_LOG_INFO_THIS("dowonload swf ok url=" << page.strUrl);
            m_pageHistoryList.push_back(page);
        }
    }
    if (m_pageDownloadList.empty()) {
        // Without a request object the next QueuePage starts a download itself. While pages remain
        // the object is kept, and QueuePage just adds to the list.
        m_pageRequest = nullptr;
        return;
    }
    ScheduleNextDownload(1, m_pageDownloadList.front().strUrl);
}

void CHttpPlayer::OnAnnotationDownloaded(int code, CDataPackage& body)
{
    // Once per join: the request object goes whatever the outcome.
    CSmartPointer<IHttpRequest> request = m_request;
    // The local pointer keeps the request alive until this method returns. With the member
    // cleared, HandlePageData stops asking for the file.
    m_request = nullptr;
    if (code != RV_OK) {
        RV_LOG_ERROR_THIS("http dowonload anno.xml failed, code = " << code);
        return;
    }
    RV_LOG_INFO_THIS("http dowonload anno.xml ok");
    // The file is not part of the play-out and has no tag time, hence kNone.
    HandleXmlText(body.FlattenPackage(), kNone, false);
}
