/*
 * Joins a recording's page list with its documents into a flat array, one entry per page shown.
 * The Build that takes a reader collects both lists and passes them to the other, which clears the
 * old index, lets Fill make the entries and then deletes the documents. m_dwCount says how much of
 * the array is in use; Get and Clear go by it.
 */
#include "playback/index/page_index.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

template <size_t N>
void CopyText(char (&field)[N], const std::string& text)
{
    const size_t len = std::min(text.size(), N - 1);
    memcpy(field, text.data(), len);
    field[len] = '\0';
}

}  // namespace

void CPageIndex::Build(std::list<CDocumentInfo*>& docs, const std::list<CPageTimeStampPair>& pages)
{
    Clear();
    m_bBuilt = true;
    if (!pages.empty()) {
        Fill(docs, pages);
    }
    for (CDocumentInfo* doc : docs) {
        delete doc;
    }
    docs.clear();
}

void CPageIndex::Build(const CXmlReader& reader)
{
    // Tests the count, not m_bBuilt, so a build that gave no entries can be tried again.
    if (m_dwCount != 0) {
        return;
    }
    std::list<CDocumentInfo*> docs;
    reader.GetDocs(docs);
    std::list<CPageTimeStampPair> pages;
    reader.GetPageList(pages, 0);
    Build(docs, pages);
}

void CPageIndex::Fill(const std::list<CDocumentInfo*>& docs, const std::list<CPageTimeStampPair>& pages)
{
    // Room for the case where every page has its document; pages skipped below leave unused
    // entries past m_dwCount.
    m_entries.reset(new CDocumentPageInfo[pages.size()]);
    for (const CPageTimeStampPair& page : pages) {
        const auto doc = std::find_if(docs.begin(), docs.end(),
                                      [&page](const CDocumentInfo* d) { return d->m_dwFileID == page.m_dwDocID; });
        if (doc == docs.end()) {
            continue;
        }
        CDocumentPageInfo& entry = m_entries[m_dwCount++];
        CopyText(entry.szDocName, (*doc)->m_strName);
        entry.dwDocType = static_cast<DWORD>((*doc)->m_nType);
        entry.dwDocHandle = (*doc)->m_dwFileID;
        // An entry stands for one showing: a page shown twice gets two entries with one item each.
        entry.dwPageNumber = 1;
        entry.pPageItems = new CDocumentPageItem;
        entry.pPageItems->dwTimeStamp = page.m_dwTimeStamp;
        for (const CPageDataInfo& docPage : (*doc)->m_Pages) {
            if (docPage.m_dwID == page.m_dwPageID) {
                CopyText(entry.pPageItems->szTitle, docPage.m_strInfo);
                break;
            }
        }
    }
}

void CPageIndex::Get(const CDocumentPageInfo*& pInfo, DWORD& dwCount) const
{
    pInfo = m_dwCount != 0 ? m_entries.get() : nullptr;
    dwCount = m_dwCount;
}

void CPageIndex::Clear()
{
    // The items are raw pointers, so they must go before the array that holds them.
    for (DWORD i = 0; i < m_dwCount; ++i) {
        delete m_entries[i].pPageItems;
    }
    m_entries.reset();
    m_dwCount = 0;
    m_bBuilt = false;
}
