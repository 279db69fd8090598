// The CDN player's document pages: pages the session names are fetched one
// at a time, in announcement order, into the document cache folder and
// shown from there with their slide description; pages fetched ahead are
// kept until the session shows them. The annotation document follows the
// first page shown.
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/whole_file.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

using MorvexLibrary::TiXmlElement;

namespace {

// Pages already fetched that are remembered for a later show.
constexpr size_t kMaxPageDone = 50;
constexpr DWORD kPageTries = 10;

CPageInfo* FindPage(std::list<CPageInfo>& pages, const std::string& name)
{
    for (CPageInfo& page : pages)
        if (page.strName == name)
            return &page;
    return nullptr;
}

bool EndsWith(const std::string& text, const char* end, size_t length)
{
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

}  // namespace

void CRtmpCDNPlayer::HandleDocument(const TiXmlElement* pPage, DWORD dwTimestamp)
{
    std::string name = GetTiXmlAttr(pPage, "hls");
    if (EndsWith(name, ".png", 4))
        name.replace(name.size() - 4, 4, ".swf");
    if (name == m_strCurPageName)
        return;
    auto fill = [&](CPageInfo& page) {
        page.dwTimestamp = dwTimestamp;
        page.dwWidth = static_cast<DWORD>(GetTiXmlNumber(pPage, "width"));
        page.dwHeight = static_cast<DWORD>(GetTiXmlNumber(pPage, "height"));
        page.strSlideXml = Printed(pPage->FirstChildElement("slide"));
    };
    if (CPageInfo* queued = FindPage(m_lstPageDownload, name)) {
        // A page fetched ahead is now to be shown when it arrives.
        if (queued->bPreload) {
            queued->bPreload = FALSE;
            fill(*queued);
        }
        return;
    }
    if (CPageInfo* done = FindPage(m_lstPageDone, name)) {
        if (done->bPreload)
            fill(*done);
        HandlePageData(*done, done->bPreload);
        done->bPreload = FALSE;
        return;
    }
    CPageInfo page;
    page.strName = name;
    fill(page);
    QueuePage(page, "CreateHttpRequest dowonload page error");
}

void CRtmpCDNPlayer::HandleFetchPage(const TiXmlElement* pEms)
{
    const std::string docId = GetTiXmlAttr(pEms, "docId");
    const std::string pageId = GetTiXmlAttr(pEms, "pageId");
    RV_LOG_INFO_THIS("ems fetchPage docId=" << docId << ", pageId=" << pageId);
    const std::string name = docId + "_" + pageId + ".swf";
    if (FindPage(m_lstPageDownload, name) || FindPage(m_lstPageDone, name))
        return;
    CPageInfo page;
    page.bPreload = TRUE;
    page.strName = name;
    QueuePage(page, "CreateHttpRequest dowonload fetchPage error");
}

void CRtmpCDNPlayer::QueuePage(CPageInfo& page, const char* szCreateFailure)
{
    // The name becomes a file of the cache folder and part of a URL; without
    // a folder the file would land wherever the process runs.
    if (!IsSafeRelativePath(page.strName) || m_strCacheDir.empty()) {
        RV_LOG_ERROR_THIS("page refused: " << page.strName << ", folder=" << m_strCacheDir);
        return;
    }
    if (m_lstPageDone.size() > kMaxPageDone)
        m_lstPageDone.pop_front();
    page.strUrl = m_strDocBaseUrl + page.strName;
    m_lstPageDownload.push_back(page);
    if (m_pPageRequest)
        return;
    m_pPageRequest = CreateHttpRequest();
    if (!m_pPageRequest) {
        RV_LOG_ERROR_THIS(szCreateFailure);
        return;
    }
    StartPageDownload();
}

void CRtmpCDNPlayer::StartPageDownload()
{
    // A page whose address the request refuses would never end, and the
    // pages after it would wait for ever: it is dropped like a failed one.
    while (!m_lstPageDownload.empty()) {
        const std::string& url = m_lstPageDownload.front().strUrl;
        const int rv = m_pPageRequest->Get(url, this, kPageTries, 0, FALSE);
        if (rv == RV_OK)
            return;
        RV_LOG_ERROR_THIS("http request page info failed, code = " << rv << ",  url= " << url);
        m_lstPageDownload.pop_front();
    }
    m_pPageRequest = nullptr;
}

void CRtmpCDNPlayer::OnPageEnd(int nResult, CDataPackage& data)
{
    if (m_lstPageDownload.empty())
        return;
    CPageInfo page = m_lstPageDownload.front();
    m_lstPageDownload.pop_front();
    if (nResult != RV_OK) {
        RV_LOG_ERROR_THIS("http request page info failed, code = " << nResult << ",  url= " << page.strUrl);
    } else {
        const std::string path = m_strCacheDir + page.strName;
        if (WriteWholeFile(path, data.FlattenPackage(), "page")) {
            page.strLocalFile = path;
            if (!page.bPreload)
                HandlePageData(page, TRUE);
            RV_LOG_INFO_THIS("dowonload swf ok url=" << page.strUrl);
            m_lstPageDone.push_back(page);
        }
    }
    StartPageDownload();
}

void CRtmpCDNPlayer::HandlePageData(CPageInfo& page, BOOL bWriteSlide)
{
    if (bWriteSlide) {
        if (page.strSlideXml.empty()) {
            page.strSlideXmlFile.clear();
        } else {
            std::string path = m_strCacheDir + page.strName;
            if (EndsWith(path, ".swf", 4))
                path.replace(path.size() - 4, 4, ".xml");
            if (WriteWholeFile(path, page.strSlideXml, "slide xml"))
                page.strSlideXmlFile = path;
        }
    }
    if (m_pSink)
        m_pSink->OnPage(page.dwTimestamp, page.strLocalFile, page.dwWidth, page.dwHeight, page.strSlideXmlFile);
    m_strCurPageName = page.strName;
    if (m_pAnnoRequest) {
        const std::string url = m_strDocBaseUrl + "anno.xml";
        m_pAnnoRequest->Get(url, this, 1, 0, FALSE);
        RV_LOG_INFO_THIS("start dowonload anno.xml,url=" << url);
    }
}

void CRtmpCDNPlayer::OnAnnoEnd(int nResult, CDataPackage& data)
{
    // Once per join, whatever the outcome; the object outlives this call.
    CSmartPointer<IHttpRequest> request = m_pAnnoRequest;
    m_pAnnoRequest = nullptr;
    if (nResult != RV_OK) {
        RV_LOG_ERROR_THIS("http dowonload anno.xml failed, code = " << nResult);
        return;
    }
    RV_LOG_INFO_THIS("http dowonload anno.xml ok");
    HandleXmlText(data.FlattenPackage(), 0xFFFFFFFF, TRUE);
}
