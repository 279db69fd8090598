/*
 * Fetches a document's XML description over HTTP, then its pages one at a time, storing each as a
 * file and handing the wanted one to the live cast. Construction starts the description request,
 * which is repeated by timer until it succeeds; parsing the answer fills the queue of pages not
 * yet on disk. From then on each completion stores or requeues its page and starts the next
 * request. The request queue, the failed list and the failure counts together decide what is
 * fetched next, while m_dwCurrentID holds the page somebody is waiting for, or OS_NONE.
 */
#include "recorder/doc_request_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "base/xml.h"
#include "playback/reader/document_info.h"
#include "recorder/live_cast.h"
#include "recorder/relay_xml.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;
using MorvexLibrary::TiXmlPrinter;

namespace {

constexpr DWORD kDocInfoTries = 100;
constexpr DWORD kPageTries = 10;
constexpr char kCDataStart[] = "<![CDATA[";
constexpr char kCDataEnd[] = "]]>";

// A missing attribute and one without leading digits both read as 0, so callers cannot tell them
// from a real 0.
DWORD UnsignedAttribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value != nullptr ? static_cast<DWORD>(strtoul(value, nullptr, 10)) : 0;
}

// The document's name: the element's text, else what stands between its
// tags in the raw text (inside a CDATA section when there is one).
std::string DocumentName(const TiXmlElement* document, const std::string& strXml)
{
    const char* text = GetTextSafe(document->FirstChildElement("name"));
    if (*text != '\0')
        return text;
    std::string raw;
    unsigned int pos = 0;
    CUtilAPI::XMLGetElement(strXml, pos, "name", raw, FALSE);
    const size_t start = raw.find(kCDataStart);
    if (start == std::string::npos)
        return raw;
    // sizeof counts the terminating zero, hence the 1 taken off: with the marker at 0 the name
    // starts at 9. A section without an end marker returns the raw text whole.
    const size_t from = start + sizeof(kCDataStart) - 1;
    const size_t end = raw.find(kCDataEnd, from);
    return end == std::string::npos ? raw : raw.substr(from, end - from);
}

// Missing title or text elements give empty strings. Of the annotations, the first child element
// of pageanno is kept, printed back to XML.
CPageDataInfo PageRecord(const TiXmlElement* page)
{
    CPageDataInfo record;
    record.m_dwType = DATA_PAGE;
    record.m_dwID = UnsignedAttribute(page, "pageno");
    record.m_dwWidth = UnsignedAttribute(page, "width");
    record.m_dwHeight = UnsignedAttribute(page, "heigh");
    record.m_strInfo = GetTextSafe(page->FirstChildElement("title"));
    record.m_strText = GetTextSafe(page->FirstChildElement("text"));
    const TiXmlElement* pageanno = page->FirstChildElement("pageanno");
    const TiXmlElement* anno = pageanno != nullptr ? pageanno->FirstChildElement() : nullptr;
    if (anno != nullptr) {
        TiXmlPrinter printer;
        anno->Accept(&printer);
        record.m_strPageXml = printer.Str();
    }
    return record;
}

// Tests by opening, not by content, so an empty file counts as present. StorePage relies on this:
// it must not leave a partial page under the final name.
bool Readable(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    fclose(file);
    return true;
}

}  // namespace

CDocRequestMgr::CDocRequestMgr(DWORD dwFileHandle, int nDocType, const std::string& strBaseURL,
                               const std::string& strSavePath, CLiveCast* pLiveCast)
    : m_pLiveCast(pLiveCast),
      m_nDocType(nDocType),
      m_strBaseURL(strBaseURL),
      m_strSavePath(strSavePath),
      m_dwFileHandle(dwFileHandle)
{
    // The request gets this object as its sink, so the members it touches must be initialised by
    // now.
    RequestDocInfo();
}

CDocRequestMgr::~CDocRequestMgr()
{
    // The timer and a running request both hold a pointer to this object; both are detached before
    // the members go, or a late callback would reach a destroyed object.
    m_timer.Cancel();
    if (m_pRequest.Get() != nullptr)
        m_pRequest->SetSink(nullptr);
    m_pRequest = nullptr;
    m_listRequest.clear();
    m_listFailed.clear();
}

std::string CDocRequestMgr::PageName(DWORD dwBlockID) const
{
    char name[32];
    // Two 10-digit numbers, the underscore and the suffix need 25 characters plus the terminator,
    // so 32 is enough. Handle 12 and page 3 give 12_3.swf, used both in the URL and on disk.
    snprintf(name, sizeof(name), "%u_%u.swf", m_dwFileHandle, dwBlockID);
    return name;
}

std::string CDocRequestMgr::PagePath(DWORD dwBlockID) const
{
    // Plain concatenation: the save path has to end with its separator, as does the base URL.
    return m_strSavePath + PageName(dwBlockID);
}

void CDocRequestMgr::RequestDocInfo()
{
    m_pRequest = CreateHttpRequest();
    const std::string url = m_strBaseURL + std::to_string(m_dwFileHandle) + ".xml";
    if (RV_FAILED(m_pRequest->Get(url, this, kDocInfoTries, 0, TRUE))) {
        // No completion follows: try again later as after a failure.
        RV_LOG_WARN_THIS("CDocRequestMgr::RequestDocInfo, cannot start,url=" << url);
        m_timer.Schedule(this, m_retry, 1);
    }
}

void CDocRequestMgr::OnTimer(CTimerWrapper*)
{
    RequestDocInfo();
}

// One sink serves both kinds of request. The flag is enough to tell them apart because no page is
// requested before the description has arrived.
void CDocRequestMgr::OnRequestEnd(int nResult, IHttpRequest*, CDataPackage& data)
{
    if (!m_bHaveDocInfo)
        OnDocInfoEnd(nResult, data);
    else
        OnPageEnd(nResult, data);
}

void CDocRequestMgr::OnDocInfoEnd(int nResult, CDataPackage& data)
{
    RV_LOG_INFO_THIS("CDocRequestMgr::OnRequestEnd,get file info result,rv =" << nResult
                     << ",fileid=" << m_dwFileHandle);
    if (nResult != RV_OK) {
        m_timer.Schedule(this, m_retry, 1);
        return;
    }
    const std::string xml = data.FlattenPackage();
    // Set before parsing, since ParseDoc starts the first page request and its completion has to
    // be routed to OnPageEnd.
    m_bHaveDocInfo = true;
    ParseDoc(xml);
}

// Turns the description into the page queue and page range, and answers a request that came in
// before it. A description without pageinfo returns RV_OK but queues nothing and does not call the
// live cast.
int CDocRequestMgr::ParseDoc(const std::string& strXml)
{
    RV_LOG_INFO_THIS("CDocRequestMgr::ParseDoc,m_dwFileHandle=" << m_dwFileHandle);
    TiXmlDocument doc;
    const TiXmlElement* document = ParseRelayXml(doc, strXml) ? doc.FirstChildElement("document") : nullptr;
    if (document == nullptr) {
        RV_LOG_WARN_THIS("CDocRequestMgr::ParseDoc,m_dwFileHandle=" << m_dwFileHandle << ",can't get document");
        return RV_ERROR_FAILURE;
    }
    // The type given at construction stands unless the XML has a valid type attribute.
    int nType = m_nDocType;
    document->QueryIntAttribute("type", &nType);
    if (const char* handle = document->Attribute("filehandle")) {
        if (static_cast<DWORD>(strtoull(handle, nullptr, 10)) != m_dwFileHandle)
            RV_ASSERT_FAILED("dwFileHandle == m_dwFileHandle");
    }
    const std::string name = DocumentName(document, strXml);
    const TiXmlElement* pageinfo = document->FirstChildElement("pageinfo");
    if (pageinfo == nullptr) {
        RV_LOG_WARN_THIS("CDocRequestMgr::ParseDoc,m_dwFileHandle=" << m_dwFileHandle << ",can't get pageinfo");
        return RV_OK;
    }

    CDocumentInfo info(m_dwFileHandle, name, nType);
    // Readdata hands over a package that the caller must destroy; the deleter does so on leaving
    // the function.
    std::unique_ptr<CDataPackage, void (*)(CDataPackage*)> kept(nullptr, [](CDataPackage* p) { p->DestroyPackage(); });
    bool anyPage = false;
    DWORD lowest = 0;
    DWORD highest = 0;
    for (const TiXmlElement* page = pageinfo->FirstChildElement("page"); page != nullptr;
         page = page->NextSiblingElement("page")) {
        const CPageDataInfo record = PageRecord(page);
        info.AddPage(record);
        const DWORD id = record.m_dwID;
        lowest = anyPage ? std::min(lowest, id) : id;
        highest = anyPage ? std::max(highest, id) : id;
        anyPage = true;
        // Pages already on disk, perhaps from an earlier run, are not downloaded again.
        if (!Readable(PagePath(id))) {
            m_listRequest.push_back(id);
        } else if (id == m_dwCurrentID && !kept) {
            CDataPackage* pData = nullptr;
            Readdata(id, pData);
            if (pData == nullptr)
                RV_ASSERT_FAILED("myData");
            kept.reset(pData);
        }
    }
    // The range spans the lowest and highest page number in whatever order they are listed: 3, 1,
    // 2 gives 1 to 3. Gaps in the numbering are not recorded.
    m_dwBeginID = lowest;
    m_dwEndID = highest;
    Notify2Cache();

    if (!kept) {
        // Page 0 asked for before the description came means the first page.
        if (m_dwCurrentID == 0 && m_dwBeginID != 0)
            m_dwCurrentID = m_dwBeginID;
        if (m_dwCurrentID != OS_NONE)
            Move2First(m_dwCurrentID);
    }
    // The live cast learns about the document before it is given a page of it.
    if (m_pLiveCast != nullptr)
        m_pLiveCast->OnDocInfo(&info);
    if (kept) {
        if (m_pLiveCast != nullptr)
            m_pLiveCast->OnGetPage(m_dwFileHandle, m_dwCurrentID, *kept, m_dwCurWidth, m_dwCurHeight);
        // The waiting request has been answered, so a later download of the same page does not
        // answer it again.
        m_dwCurrentID = OS_NONE;
    }
    GetPageData();
    return RV_OK;
}

void CDocRequestMgr::GetPageData()
{
    // A page whose request cannot start counts as failed, and the next one
    // is tried at once.
    while (!m_listRequest.empty() || !m_listFailed.empty()) {
        // Failed pages wait until the regular queue is empty, then form the next round together.
        // The rounds end because Save2Failed drops a page that has failed too often.
        if (m_listRequest.empty())
            m_listRequest.swap(m_listFailed);
        const DWORD page = m_listRequest.front();
        m_listRequest.pop_front();
        // The completion callback carries no page number, so it is remembered here, before the
        // request starts. Anything but OS_NONE also means that a request is running.
        m_dwRequestedID = page;
        m_pRequest = CreateHttpRequest();
        const std::string url = m_strBaseURL + PageName(page);
        RV_LOG_INFO_THIS("CDocRequestMgr::GetPageData=" << url);
        if (RV_SUCCEEDED(m_pRequest->Get(url, this, kPageTries, 0, TRUE)))
            return;
        // No completion will come to clear this.
        m_dwRequestedID = OS_NONE;
        Save2Failed(page);
    }
}

// Handles success, failure and an empty answer alike in one respect: the next request is started
// at the end, which keeps the chain of downloads going.
void CDocRequestMgr::OnPageEnd(int nResult, CDataPackage& data)
{
    if (m_dwRequestedID == OS_NONE)
        RV_ASSERT_FAILED("m_dwRequestedID != OS_NONE");
    const DWORD page = m_dwRequestedID;
    m_dwRequestedID = OS_NONE;
    if (nResult != RV_OK) {
        RV_LOG_WARN_THIS("CDocRequestMgr::OnRequestEnd,CAN'T get block=" << page);
        Save2Failed(page);
    } else if (data.GetPackageLength() == 0) {
        // An empty page is no page: try it again later, go on with the rest.
        RV_LOG_WARN_THIS("CDocRequestMgr::OnRequestEnd,empty block=" << page);
        Save2Failed(page);
    } else {
        const std::string body = data.FlattenPackage();
        RV_LOG_INFO_THIS("CDocRequestMgr::OnRequestEnd,get data,filehandle=" << m_dwFileHandle << ",block=" << page);
        StorePage(page, body);
        // A success wipes the count, so earlier failures do not weigh on a later fetch.
        m_failures.erase(page);
        if (page == m_dwCurrentID || (m_pLiveCast != nullptr && m_pLiveCast->IsCallbackCache())) {
            m_dwCurrentID = OS_NONE;
            if (m_pLiveCast != nullptr)
                m_pLiveCast->OnGetPage(m_dwFileHandle, page, data, m_dwCurWidth, m_dwCurHeight);
        }
    }
    GetPageData();
}

// Writes under a temporary name and renames at the end, so the final name appears once the content
// is complete. Errors are not reported to the caller, which still delivers the page from memory.
void CDocRequestMgr::StorePage(DWORD dwBlockID, const std::string& strPage)
{
    const std::string path = PagePath(dwBlockID);
    const std::string tmp = path + "tmp";
    FILE* file = fopen(tmp.c_str(), "wb");
    if (file == nullptr)
        return;
    const bool written = fwrite(strPage.data(), 1, strPage.size(), file) == strPage.size();
    // Buffered data may fail to reach the disk as late as fclose, so its result counts as part of
    // the write.
    const bool closed = fclose(file) == 0;
    // A short write leaves no page file that would later be taken as whole.
    if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return;
    }
    RV_LOG_INFO_THIS("CDocRequestMgr::OnRequestEnd,get data,filehandle=" << m_dwFileHandle << ",block=" << dwBlockID
                     << ",file=" << path);
}

// RV_OK does not mean that there is data: pData stays null when the page is not on disk, and
// callers must check it. A package that is returned belongs to the caller.
int CDocRequestMgr::GetBlockata(DWORD dwBlockID, CDataPackage*& pData)
{
    pData = nullptr;
    if (!m_bHaveDocInfo) {
        // Before the description arrives a single number is remembered, so a later call replaces
        // an earlier one.
        m_dwCurrentID = dwBlockID;
        return RV_OK;
    }
    if (m_dwBeginID == OS_NONE || dwBlockID < m_dwBeginID || dwBlockID > m_dwEndID) {
        RV_ASSERT_FAILED("dwBlockID>= m_dwBeginID && dwBlockID <= m_dwEndID");
        return RV_ERROR_INVALID_ARG;
    }
    if (Readdata(dwBlockID, pData) == RV_OK)
        return RV_OK;
    m_dwCurrentID = dwBlockID;
    // A page given up on in the background is fetched again when asked for.
    const auto failed = m_failures.find(dwBlockID);
    // Such a page is in neither list, so Move2First would not find it. Erasing its count gives it
    // a full set of attempts again.
    if (failed != m_failures.end() && failed->second >= kMaxPageFailures) {
        m_failures.erase(failed);
        m_listRequest.push_front(dwBlockID);
        // With a request running, its completion picks the page up from the front of the queue.
        if (m_dwRequestedID == OS_NONE)
            GetPageData();
        return RV_OK;
    }
    Move2First(dwBlockID);
    return RV_OK;
}

void CDocRequestMgr::SetCurrentPageInfo(DWORD dwWidth, DWORD dwHeight)
{
    m_dwCurWidth = dwWidth;
    m_dwCurHeight = dwHeight;
}

// Fails when the file cannot be opened, leaving pData untouched; an empty file succeeds with an
// empty package.
int CDocRequestMgr::Readdata(DWORD dwBlockID, CDataPackage*& pData)
{
    FILE* file = fopen(PagePath(dwBlockID).c_str(), "rb");
    if (file == nullptr)
        return RV_ERROR_FAILURE;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    const DWORD nLen = length > 0 ? static_cast<DWORD>(length) : 0;
    CDataPackage page(nLen);
    const size_t nRead = nLen > 0 ? fread(page.GetTopLevelWritePtr(), 1, nLen, file) : 0;
    fclose(file);
    if (nRead != nLen)
        RV_ASSERT_FAILED("nRead == nLen");
    page.AdvanceTopLevelWritePtr(nLen);
    // The package is a local that dies on return, so the caller gets a duplicate.
    pData = page.DuplicatePackage();
    return RV_OK;
}

// Puts a page that is waiting or has failed at the head of the queue. One found in neither list,
// such as the page being downloaded, is left alone, which avoids fetching it twice.
void CDocRequestMgr::Move2First(DWORD dwBlockID)
{
    auto failed = std::find(m_listFailed.begin(), m_listFailed.end(), dwBlockID);
    if (failed != m_listFailed.end()) {
        m_listFailed.erase(failed);
    } else {
        auto queued = std::find(m_listRequest.begin(), m_listRequest.end(), dwBlockID);
        if (queued == m_listRequest.end())
            return;
        m_listRequest.erase(queued);
    }
    m_listRequest.push_front(dwBlockID);
}

// Counts the failure and queues the page for another round, at most once in the list. On reaching
// the limit the page leaves the list, but its count stays as the mark by which GetBlockata
// recognises it.
void CDocRequestMgr::Save2Failed(DWORD dwBlockID)
{
    if (++m_failures[dwBlockID] >= kMaxPageFailures) {
        RV_LOG_WARN_THIS("CDocRequestMgr::Save2Failed, left until asked for,block=" << dwBlockID);
        m_listFailed.remove(dwBlockID);
        return;
    }
    if (std::find(m_listFailed.begin(), m_listFailed.end(), dwBlockID) == m_listFailed.end())
        m_listFailed.push_back(dwBlockID);
}

// Leaves the page range in a file named by the bare handle next to the pages.
void CDocRequestMgr::Notify2Cache()
{
    if (m_dwBeginID == OS_NONE)
        return;
    FILE* file = fopen((m_strSavePath + std::to_string(m_dwFileHandle)).c_str(), "w");
    if (file == nullptr)
        return;
    // Written as two raw DWORDs, first page then last, in the machine's byte order; a reader must
    // expect the same.
    const DWORD range[2] = {m_dwBeginID, m_dwEndID};
    fwrite(range, sizeof(range), 1, file);
    fclose(file);
}
