// Document pages and annotations: pages announced by the session are
// downloaded one at a time into the document cache folder and shown when
// asked for; animation steps and annotations of the page on display are
// handed on; the session's annotation file is fetched once per join. Also
// where every HTTP completion of the player arrives.
#include "live/hls/hls_live_player.h"

#include <cstdio>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "live/live_xml_text.h"
#include "live/tixml_attr.h"

using MorvexLibrary::TiXmlElement;

namespace {

// Gap between the end of one page download and the timer run that OnPageEnd schedules for the
// pages still waiting.
const CTimeValueWrapper kNextPageDelay(0L, 100000);
// Checked only when a page is queued, so it is a trimming mark and not a hard limit on
// m_loadedPages.
constexpr size_t kMaxLoadedPages = 50;
constexpr DWORD kPageTries = 10;
// Passed along with anno.xml, which has no message time of its own. ForLog knows the same value
// and prints it as 0.
constexpr DWORD kUnsetTime = 0xFFFFFFFF;
// Nesting limit given to the parser for the downloaded anno.xml.
constexpr unsigned int kMaxXmlDepth = 32;

// Opening and writing fail separately so that callers can log which one it was.
enum WriteResult { kWritten, kOpenFailed, kShortWrite };

// Replaces a file of the same name. Binary mode keeps the bytes unchanged, and after a short write
// the incomplete file stays on disk.
WriteResult WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return kOpenFailed;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes buffered bytes, so a full disk may show only here. The close stands on its
    // own line so that it runs even when fwrite fell short.
    const bool closed = std::fclose(file) == 0;
    return written == bytes.size() && closed ? kWritten : kShortWrite;
}

// 12_3.swf and 12_3.png describe their slide in 12_3.xml; any other name
// gets ".xml" appended, so the page file itself is never overwritten.
std::string SlideFileName(const std::string& page)
{
    // The name must be longer than the extension: ".swf" alone becomes ".swf.xml". The match is
    // case-sensitive, so "12_3.SWF" becomes "12_3.SWF.xml".
    const size_t n = page.size();
    if (n > 4 && (page.compare(n - 4, 4, ".swf") == 0 || page.compare(n - 4, 4, ".png") == 0))
        return page.substr(0, n - 4) + ".xml";
    return page + ".xml";
}

std::string PrintedElement(const TiXmlElement* element)
{
    MorvexLibrary::TiXmlPrinter printer;
    element->Accept(&printer);
    return printer.Str();
}

}  // namespace

// An announced page meets one of four cases, tested in this order: already on display, waiting for
// download, downloaded earlier, or new. Only the last one starts a download.
void CHlsLivePlayer::OnDocument(const std::string& data, TiXmlElement* module, DWORD timestamp)
{
    TiXmlElement* pageElement = module->FirstChildElement("page");
    if (!pageElement) {
        RV_LOG_ERROR_THIS("module document get page fail,data=" << data);
        return;
    }
    CPageInfo announced;
    announced.strName = GetTiXmlAttr(pageElement, "hls");
    announced.dwDocType = static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(module, "doctype")));
    announced.dwWidth = static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(pageElement, "width")));
    announced.dwHeight = static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(pageElement, "height")));
    announced.dwTimestamp = timestamp;
    if (const TiXmlElement* slide = pageElement->FirstChildElement("slide"))
        announced.strSlideXml = PrintedElement(slide);
    RV_LOG_INFO_THIS("module document page hls=" << announced.strName << ", width=" << announced.dwWidth
                                                 << ", height=" << announced.dwHeight);
    // Repeating the page on display changes nothing, even if size, time or slide differ.
    if (announced.strName == m_strCurPageName)
        return;
    // A page queued by OnFetchPage has only its name and address. This fills in what the
    // announcement knows and leaves name, address and local file alone.
    auto takeDisplay = [&announced](CPageInfo& page) {
        page.dwTimestamp = announced.dwTimestamp;
        page.dwDocType = announced.dwDocType;
        page.dwWidth = announced.dwWidth;
        page.dwHeight = announced.dwHeight;
        page.strSlideXml = announced.strSlideXml;
    };
    for (CPageInfo& page : m_pendingPages) {
        if (page.strName != announced.strName)
            continue;
        // Shown when its download completes.
        if (page.bPreload) {
            // OnPageEnd reads this flag when the download ends, so clearing it is what gets the
            // page shown. A waiting page that was already announced keeps the values of its first
            // announcement.
            page.bPreload = FALSE;
            takeDisplay(page);
        }
        return;
    }
    for (CPageInfo& page : m_loadedPages) {
        if (page.strName != announced.strName)
            continue;
        // Still set means the page was fetched ahead and never shown. Only then are the announced
        // values taken and the slide file written; later shows reuse the values and the slide file
        // path of the first.
        const BOOL firstShow = page.bPreload;
        if (firstShow)
            takeDisplay(page);
        HandlePageData(page, firstShow);
        page.bPreload = FALSE;
        return;
    }
    QueuePage(announced, "CreateHttpRequest dowonload page error");
}

// Fetches a page ahead of its announcement, so OnDocument can show it without waiting. docId "12"
// and pageId "3" give "12_3.swf", the same name the announcement must carry to find it.
void CHlsLivePlayer::OnFetchPage(TiXmlElement* ems)
{
    const std::string docId = GetTiXmlAttr(ems, "docId");
    const std::string pageId = GetTiXmlAttr(ems, "pageId");
    RV_LOG_INFO_THIS("ems fetchPage docId=" << docId << ", pageId=" << pageId);
    CPageInfo page;
    page.bPreload = TRUE;
    page.strName = docId + "_" + pageId + ".swf";
    // Being in either list is enough: the page is on its way or already here.
    for (const std::list<CPageInfo>* pages : {&m_pendingPages, &m_loadedPages}) {
        for (const CPageInfo& known : *pages) {
            if (known.strName == page.strName)
                return;
        }
    }
    QueuePage(page, "CreateHttpRequest dowonload fetchPage error");
}

// TRUE means the page was put in the queue, not that its download has started or will succeed.
BOOL CHlsLivePlayer::QueuePage(CPageInfo page, const char* errorText)
{
    // The name becomes a file of the cache folder: it may not leave it.
    if (m_strDocCacheFolder.empty() || !IsSafeRelativePath(page.strName)) {
        RV_LOG_ERROR_THIS("page not downloaded, name=" << page.strName << ", folder=" << m_strDocCacheFolder);
        return FALSE;
    }
    // Drops one record, the oldest download, so 51 become 50 before the new page joins. The file
    // itself is not deleted here, but without its record the page is downloaded again when next
    // announced.
    if (m_loadedPages.size() > kMaxLoadedPages)
        m_loadedPages.pop_front();
    // Joined without a separator, so the prefix has to end with its own; the same holds for the
    // cache folder.
    page.strUrl = m_strUrlPrefix + page.strName;
    m_pendingPages.push_back(std::move(page));
    StartPageDownload(errorText);
    return TRUE;
}

// A set m_pageRequest means the queue is being worked on, including the gap between two downloads,
// as OnPageEnd releases it only when nothing waits. Callers must have queued a page before,
// because the front is read here.
void CHlsLivePlayer::StartPageDownload(const char* errorText)
{
    if (m_pageRequest)
        return;
    m_pageRequest = CreateHttpRequest();
    // On failure the page stays in the queue, and the next QueuePage tries again from the front.
    if (!m_pageRequest) {
        RV_LOG_ERROR_THIS(errorText);
        return;
    }
    // The front entry stays in the list while it downloads; OnPageEnd relies on it being the page
    // that finished, so new pages may only go to the back.
    m_pageRequest->Get(m_pendingPages.front().strUrl, this, kPageTries, 0, FALSE);
}

// Shows a downloaded page. The slide file is written first because its path goes out with OnPage,
// and a document switch is reported before the first page of the new document.
void CHlsLivePlayer::HandlePageData(CPageInfo& page, BOOL writeSlide)
{
    if (writeSlide) {
        std::string path;
        // Stays true for a page without slide, which then gets an empty path. After a failed write
        // the stored path is left as it was.
        bool written = true;
        if (!page.strSlideXml.empty()) {
            path = m_strDocCacheFolder + SlideFileName(page.strName);
            switch (WriteFile(path, page.strSlideXml)) {
            case kWritten:
                break;
            case kOpenFailed:
                RV_LOG_ERROR_THIS("open slide xml file fail,filename=" << path);
                written = false;
                break;
            case kShortWrite:
                RV_LOG_ERROR_THIS("write slide xml file fail,filename=" << path);
                written = false;
                break;
            }
        }
        if (written)
            page.strSlideXmlFile = path;
    }
    // The document id is the part before the first underscore: "12_3.swf" gives "12". A name
    // without underscore gives an empty id on the next line, not the whole name.
    const std::string docId = page.strName.substr(0, page.strName.find('_'));
    const std::string documentId = page.strName.find('_') == std::string::npos ? std::string() : docId;
    if (documentId != m_strCurDocId) {
        if (m_pSink)
            m_pSink->OnDocSwitch(page.dwDocType, documentId);
        m_strCurDocId = documentId;
    }
    if (m_pSink)
        m_pSink->OnPage(page.dwTimestamp, page.strLocalFile, page.dwWidth, page.dwHeight, page.strSlideXmlFile);
    // OnDocument and OnAnnotation compare against this name. It is set before the annotation file
    // is requested, so that commands for this page are accepted when the file arrives.
    m_strCurPageName = page.strName;
    // Set until OnAnnoEnd releases it, so the first page shown starts the fetch and pages shown
    // after its end skip this.
    if (m_annoRequest) {
        const std::string url = m_strUrlPrefix + "anno.xml";
        // A download already running refuses this one: the file comes once.
        m_annoRequest->Get(url, this, 1, 0, FALSE);
        RV_LOG_INFO_THIS("start dowonload anno.xml,url=" << url);
    }
}

void CHlsLivePlayer::OnDocumentAction(const std::string& data, TiXmlElement* module)
{
    TiXmlElement* command = module->FirstChildElement("command");
    if (!command) {
        RV_LOG_ERROR_THIS("module document action get command fail,data=" << data);
        return;
    }
    const std::string frameIdx = GetTiXmlAttr(command, "frameIdx");
    RV_LOG_INFO_THIS("module document action animation command type=" << GetTiXmlAttr(command, "type")
                                                                       << ", frameIdx=" << frameIdx);
    m_pSink->OnAnimation(static_cast<DWORD>(LiveXmlNumber(frameIdx)));
}

void CHlsLivePlayer::OnAnnotation(TiXmlElement* module, DWORD timestamp)
{
    for (TiXmlElement* command = module->FirstChildElement("command"); command;
         command = command->NextSiblingElement("command")) {
        const std::string docId = GetTiXmlAttr(command, "documentid");
        const std::string pageId = GetTiXmlAttr(command, "pageid");
        // A command that names another page is skipped: "12" and "3" while "12_4.swf" is on
        // display. If either id is empty, the command is taken to mean the current page.
        if (!docId.empty() && !pageId.empty() && docId + "_" + pageId + ".swf" != m_strCurPageName) {
            RV_LOG_INFO_THIS("module annotation not current display PageName =" << m_strCurPageName
                                                                                << ",command PageName=" << docId
                                                                                << "_" << pageId << ".swf");
            continue;
        }
        const std::string text = PrintedElement(command);
        if (text.empty())
            continue;
        RV_LOG_INFO_THIS("module annotation timestamp=" << timestamp);
        // The text lives for this pass of the loop only, so the pointer is valid just during the
        // call.
        m_pSink->OnAnnotaion(timestamp, text.c_str());
    }
}

// The request object tells which download ended. A completion from a request the player no longer
// holds matches none of them and is ignored.
void CHlsLivePlayer::OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data)
{
    if (request == m_m3u8Request.Get())
        OnPlaylistEnd(result, data);
    else if (request == m_tsRequest.Get())
        OnSegmentEnd(result, data);
    else if (request == m_pageRequest.Get())
        OnPageEnd(result, data);
    else if (request == m_shareRequest.Get())
        OnShareEnd(result, data);
    else if (request == m_annoRequest.Get())
        OnAnnoEnd(result, data);
}

void CHlsLivePlayer::OnPageEnd(int result, CDataPackage& data)
{
    if (m_pendingPages.empty())
        return;
    // Copied and removed whatever the result, so a failed page does not block those behind it. It
    // is not queued again here; a new announcement or fetchPage can do that.
    CPageInfo page = m_pendingPages.front();
    m_pendingPages.pop_front();
    if (result != 0) {
        RV_LOG_ERROR_THIS("http request page info failed, code = " << result << ",  url=" << page.strUrl);
    } else {
        const std::string path = m_strDocCacheFolder + page.strName;
        switch (WriteFile(path, data.FlattenPackage())) {
        case kOpenFailed:
            RV_LOG_ERROR_THIS("open file fail,filename:" << path);
            break;
        case kShortWrite:
            RV_LOG_ERROR_THIS("write file fail,filename=" << path);
            break;
        case kWritten:
            // Has to be set before HandlePageData, which passes it to the sink.
            page.strLocalFile = path;
            if (!page.bPreload)
                HandlePageData(page, TRUE);
            RV_LOG_INFO_THIS("dowonload swf ok url=" << page.strUrl);
            // Added after the page was shown, so the stored copy includes the slide file path set
            // by HandlePageData. A failed write leaves the page out of the list.
            m_loadedPages.push_back(page);
            break;
        }
    }
    if (m_pendingPages.empty()) {
        // Marks the queue as idle: the next QueuePage starts its download at once instead of
        // waiting for the timer.
        m_pageRequest = nullptr;
        return;
    }
    // Cancelled first so that no earlier schedule remains beside the new one.
    m_pageTimer.Cancel();
    m_pageTimer.Schedule(this, kNextPageDelay, 1);
}

void CHlsLivePlayer::OnAnnoEnd(int result, CDataPackage& data)
{
    // Released first: the file is fetched once, whatever it holds.
    m_annoRequest = nullptr;
    if (result != 0) {
        RV_LOG_ERROR_THIS("http dowonload anno.xml failed, code = " << result);
        return;
    }
    RV_LOG_INFO_THIS("http dowonload anno.xml ok");
    const std::string text = data.FlattenPackage();
    MorvexLibrary::TiXmlDocument doc;
    MorvexLibrary::ParseXml(doc, text, kMaxXmlDepth, TIXML_ENCODING_UTF8);
    TiXmlElement* element = doc.FirstChildElement();
    if (!element) {
        RV_LOG_ERROR_THIS("XML get FirstChildElement fail,data=" << text);
        return;
    }
    // The file is fetched over plain HTTP: it may draw annotations and
    // nothing else (no ejection, no URL to open).
    if (std::string(element->Value()) != "module" || GetTiXmlAttr(element, "name") != "annotation") {
        RV_LOG_ERROR_THIS("anno.xml holds no annotation module, dropped");
        return;
    }
    // OnAnnotation calls the sink without a test, so it is checked here.
    if (m_pSink)
        HandleXmlData(text, element, kUnsetTime);
}

// The sink gets one answer for each completion, with the address and path that were asked for.
// Success requires both the download and the complete write of the file.
void CHlsLivePlayer::OnShareEnd(int result, CDataPackage& data)
{
    if (result != 0) {
        RV_LOG_ERROR_THIS("http dowonload share file failed, code = " << result
                                                                      << ", ShareFileUrl=" << m_strShareFileUrl);
        if (m_pSink)
            m_pSink->OnFileShareDl(FALSE, m_strShareFileUrl, m_strShareFilePath);
        return;
    }
    RV_LOG_INFO_THIS("http dowonload share file ok, ShareFileUrl = " << m_strShareFileUrl);
    const WriteResult written = WriteFile(m_strShareFilePath, data.FlattenPackage());
    if (written == kOpenFailed)
        RV_LOG_ERROR_THIS("open file fail,filename=" << m_strShareFilePath);
    else if (written == kShortWrite)
        RV_LOG_ERROR_THIS("write file fail,filename=" << m_strShareFilePath);
    else
        RV_LOG_INFO_THIS("write share file ok, ShareFilePath = " << m_strShareFilePath);
    if (m_pSink)
        m_pSink->OnFileShareDl(written == kWritten, m_strShareFileUrl, m_strShareFilePath);
}
