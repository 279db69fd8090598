// The RTMP player's document handling: announced pages are fetched into the
// cache folder and queued with their annotations and animation steps, and
// released to the sink when the play-out reaches the media that had arrived
// before them. Also the document switches and the session's resource list.
#include <cstdio>
#include <memory>

#include "base/log_wrapper.h"
#include "base/no_follow_file.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "live/rtmp/buffer_data.h"
#include "live/rtmp/doc_page.h"
#include "live/rtmp/rtmp_player.h"
#include "live/rtmp/showed_page.h"
#include "live/server_host.h"
#include "live/url_encoded.h"

namespace {

// Queued pages kept beyond the one on display before the oldest go.
constexpr size_t kMaxShowedPages = 3;
// ReleaseAnnotations recognises a step by the same word in its sscanf format, so the two must
// change together.
constexpr char kAnimationPrefix[] = "animation:";
constexpr DOCUMENT_TYPE kPageView = 0;

struct FileCloser
{
    // unique_ptr calls its deleter for a non-null pointer only, so fclose does not get the null of
    // a failed open.
    void operator()(FILE* file) const { fclose(file); }
};

// The result is at once the key in m_docPages, the file name and the last part of the URL.
// Document 12, page 3 gives "12_3.png", or "12_3.swf" in SWF mode.
void SetupPageName(DWORD dwDocId, DWORD dwPageId, std::string& name, BOOL bSwf)
{
    name = std::to_string(dwDocId) + "_" + std::to_string(dwPageId) + (bSwf ? ".swf" : ".png");
}

// Each announcement of a page carries its whole description: the file
// holds the latest one.
void WriteSlideFile(const std::string& path, const std::string& xml)
{
    // Mode "wb" empties an existing file first, so a shorter description leaves no tail of the
    // longer one before it.
    std::unique_ptr<FILE, FileCloser> file(FopenNoFollow(path.c_str(), "wb"));
    if (file)
        fwrite(xml.data(), 1, xml.size(), file.get());
}

}  // namespace

// Fetches the page if it is new or has failed, then queues a showing of it. A page announced twice
// gets two queue entries that share one CDocPage.
void CRtmpPlayer::OnImageData(DWORD dwWidth, DWORD dwHeight, DWORD dwDocId, DWORD dwPageId, DWORD dwTimeStamp,
                              const std::string& strXml)
{
    RV_LOG_INFO_THIS("tick=" << get_tick_count() << " dwTimeStamp=" << dwTimeStamp << " dwDocId=" << dwDocId
                             << " dwPageId=" << dwPageId);
    std::string name;
    SetupPageName(dwDocId, dwPageId, name, m_bDocBySWF);
    // The server's time is replaced by that of the last buffered media. With media buffered up to
    // 5000 and play-out at 3000, the page gets 5000 and waits until play-out is there.
    AdjustDocTimestamp(dwTimeStamp);
    auto page = m_docPages.find(name);
    if (page == m_docPages.end() || page->second->IsFailed()) {
        HandleEmsPage(dwDocId, dwPageId);
        // Looked up again because HandleEmsPage may have added the page, or deleted it through
        // ForgetPage, which makes the old iterator invalid.
        page = m_docPages.find(name);
    }
    // A page whose fetch could not even be scheduled is not shown.
    if (page == m_docPages.end())
        return;
    const std::string xmlPath = m_strDocCacheDir + name + ".xml";
    if (m_bDocBySWF && !strXml.empty())
        WriteSlideFile(xmlPath, strXml);
    m_showedPages.emplace_back(dwTimeStamp, dwWidth, dwHeight, page->second, xmlPath);
}

// Starts the fetch but queues no showing, so an ems "fetchPage" loads a page ahead of its
// announcement. A page already known is fetched again through the same object.
void CRtmpPlayer::HandleEmsPage(DWORD dwDocId, DWORD dwPageId)
{
    std::string name;
    SetupPageName(dwDocId, dwPageId, name, m_bDocBySWF);
    // With port 0 the URL names none and the HTTP default of 80 applies.
    const WORD port = GetPortConfig().wHttpPort;
    // Only the host of the connect server: a port or path it may carry
    // must not change where the page comes from; the conference id is the
    // application's.
    const std::string url = "http://" + ServerHost(m_strConnectSvr) + (port ? ":" + std::to_string(port) : "") +
                            "/pddata/" + UrlEncoded(m_strConfID) + "/" + name + "?uid=" + std::to_string(m_llUserID);
    RV_LOG_INFO_THIS("url=" << url);
    // operator[] adds a null entry for an unknown name, which is filled in at once.
    CDocPage*& page = m_docPages[name];
    if (!page)
        page = new CDocPage(url, name, m_strDocCacheDir);
    // ForgetPage erases the map entry that page refers to, so the pointer is copied out first.
    CDocPage* const fetched = page;
    if (RV_FAILED(fetched->Fetch(FALSE))) {
        ForgetPage(fetched);
        return;
    }
    // Trims from the front, but not past the page on display, where the cursor stands. With five
    // entries and the cursor on the third, two go and three stay.
    while (m_showedPages.size() > kMaxShowedPages) {
        if (m_showedPages.begin() == m_pageCursor) {
            RV_LOG_INFO_THIS("lag at " << m_pageCursor->m_pDocPage->GetName());
            return;
        }
        // Removing the queue entry does not delete the page: m_docPages still owns it, and a later
        // announcement finds it there.
        CDocPage* const oldest = m_showedPages.front().m_pDocPage;
        m_showedPages.pop_front();
        oldest->WriteData();
    }
}

// Removes the page from the map and from the queue before deleting it, since queue entries hold
// plain pointers. The cursor is kept across these erasures, which needs a container whose other
// iterators stay valid, as std::list has.
void CRtmpPlayer::ForgetPage(CDocPage* page)
{
    m_docPages.erase(page->GetName());
    // With entries A, B, A and the cursor on the last one, forgetting A leaves B with the cursor
    // on it, so B is not released a second time.
    for (auto it = m_showedPages.begin(); it != m_showedPages.end();) {
        if (it->m_pDocPage != page) {
            ++it;
            continue;
        }
        // The cursor steps back to the page released before, or to none.
        if (it == m_pageCursor)
            m_pageCursor = it == m_showedPages.begin() ? m_showedPages.end() : std::prev(it);
        it = m_showedPages.erase(it);
    }
    delete page;
}

void CRtmpPlayer::ClearDocuments()
{
    // The entries go before the pages they point to, and the cursor is reset because clear() makes
    // it invalid.
    m_showedPages.clear();
    m_pageCursor = m_showedPages.end();
    for (auto& entry : m_docPages)
        delete entry.second;
    m_docPages.clear();
}

// Ignores the value passed in. Without buffered media the last played time is taken, so the item
// is due at once.
void CRtmpPlayer::AdjustDocTimestamp(DWORD& dwTimeStamp) const
{
    dwTimeStamp = m_buffers.empty() ? m_dwLastPlayTs : m_buffers.back().m_dwTimeStamp;
}

// An annotation belongs to the newest queued page, not to the one on display, and waits in that
// page until the page itself is shown. With no page queued it is dropped.
void CRtmpPlayer::OnAnnotation(const std::string& data, DWORD timestamp)
{
    if (m_showedPages.empty()) {
        RV_LOG_ERROR_THIS("no page, drop anno");
        return;
    }
    CShowedPage& newest = m_showedPages.back();
    RV_LOG_INFO_THIS("anno attach to " << newest.m_pDocPage->GetName());
    if (newest.m_pDocPage->IsFailed())
        newest.m_pDocPage->Fetch(FALSE);
    AdjustDocTimestamp(timestamp);
    newest.AddAnnotation(timestamp, data);
}

void CRtmpPlayer::OnAnimation(const std::string& step, DWORD dwTimeStamp)
{
    OnAnnotation(kAnimationPrefix + step, dwTimeStamp);
}

void CRtmpPlayer::OnAnimation(DWORD step, DWORD dwTimeStamp)
{
    OnAnimation(std::to_string(step), dwTimeStamp);
}

void CRtmpPlayer::OnDocSwitch(DWORD /*first*/, DWORD docType, const std::string& text)
{
    // Another document type takes effect at once and cancels a waiting return to the page view.
    if (docType != kPageView) {
        m_bDocSwitch = false;
        if (m_pSink)
            m_pSink->OnDocSwitch(docType, text);
        return;
    }
    if (m_showedPages.empty()) {
        if (m_pSink)
            m_pSink->OnDocSwitch(kPageView, text);
        return;
    }
    // Back to the page view once the queued pages have been shown.
    m_bDocSwitch = true;
}

// One pass of the play-out: media first, then at most one page, then the annotations due on the
// current page. Pages and annotations are measured against the same time.
void CRtmpPlayer::PushMedia()
{
    PushAudioVideo();
    // Read after PushAudioVideo, so that progress made in this pass already counts for the pages.
    const DWORD now = m_dwLastPlayTs;
    // HandleEmsRostrum only sets the end flag; the sink hears of it here, once the buffered video
    // has run out, and one time because both flags are cleared.
    if (m_bInVideo && m_bVideoEndFlag && IsVideoEmpty()) {
        if (m_pSink)
            m_pSink->OnVideoEnd();
        m_bInVideo = FALSE;
        m_bVideoEndFlag = FALSE;
    }
    if (m_showedPages.empty()) {
        if (m_bDocSwitch) {
            m_bDocSwitch = false;
            if (m_pSink)
                m_pSink->OnDocSwitch(kPageView, std::string());
        }
        return;
    }
    ReleasePage(now);
    ReleaseAnnotations(now);
}

void CRtmpPlayer::ReleasePage(DWORD now)
{
    // A cursor at end() means that no page was released yet, so the first entry is next. The
    // cursor advances by one entry in a pass, even if several are due.
    const auto next = m_pageCursor == m_showedPages.end() ? m_showedPages.begin() : std::next(m_pageCursor);
    // No entry is left after the cursor, so the return to the page view that OnDocSwitch put off
    // can be made now.
    if (next == m_showedPages.end() && m_bDocSwitch) {
        m_bDocSwitch = false;
        if (m_pSink)
            m_pSink->OnDocSwitch(kPageView, std::string());
    }
    if (next != m_showedPages.end() && next->m_dwTimeStamp <= now) {
        CDocPage* const page = next->m_pDocPage;
        m_pageCursor = next;
        // A page already in a file goes out by its path unless m_bDocByData asks for the bytes,
        // which are then handed over from memory.
        if (!m_bDocByData && page->IsInFile()) {
            if (m_pSink)
                m_pSink->OnPage(next->m_dwTimeStamp, page->GetFullName(), next->m_dwWidth, next->m_dwHeight,
                                next->m_strXmlPath);
        } else if (page->ReadData() == RV_OK) {
            const std::string& data = page->GetData();
            if (m_pSink)
                m_pSink->OnPage(next->m_dwTimeStamp, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size()), next->m_dwWidth, next->m_dwHeight);
        } else {
            // Due before its data: it becomes current and shows once there.
            page->Fetch(FALSE);
            RV_LOG_INFO_THIS("lagg page " << page->GetName());
            next->m_bLagging = true;
        }
    }
    if (m_pageCursor == m_showedPages.end())
        return;
    CShowedPage& current = *m_pageCursor;
    // Tried again on each pass until the data is there; clearing the flag afterwards keeps the
    // page from being shown twice and lets its annotations go.
    if (current.m_bLagging && current.m_pDocPage->ReadData() == RV_OK) {
        RV_LOG_INFO_THIS("page come" << current.m_pDocPage->GetName());
        if (m_pSink)
            m_pSink->OnPage(current.m_dwTimeStamp, current.m_pDocPage->GetFullName(), current.m_dwWidth,
                            current.m_dwHeight, current.m_strXmlPath);
        current.m_bLagging = false;
    }
    if (current.m_pDocPage->IsFailed())
        current.m_pDocPage->Fetch(FALSE);
}

void CRtmpPlayer::ReleaseAnnotations(DWORD now)
{
    if (m_pageCursor == m_showedPages.end())
        return;
    CShowedPage& current = *m_pageCursor;
    // Several annotations may go in one pass if they are due. While the page is lagging they are
    // held back, so none is drawn before its page.
    while (!current.m_bLagging && current.AnnotationOnTime(now)) {
        std::string text;
        DWORD time = 0;
        current.PopAnnotation(text, time);
        int step = -1;
        // "animation:7" converts one value and gives step 7; a text that starts with another
        // letter converts none, gives 0 and goes out as an annotation.
        if (sscanf(text.c_str(), "animation:%d", &step) != 0) {
            if (m_pSink)
                m_pSink->OnAnimation(static_cast<DWORD>(step));
        } else if (m_pSink) {
            m_pSink->OnAnnotaion(time, text.c_str());
        }
    }
}
