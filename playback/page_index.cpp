/*
 * Joins the page list of a record index with its documents into one flat array, and keeps that
 * array for later calls. Get copies names and titles out of the reader's lists, so the entries
 * don't depend on them afterwards. Free ends the life of the array and its page items, and with it
 * that of pointers Get handed out.
 */
#include "playback/page_index.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace {

// Copies a name into a fixed zero-terminated field, cut to fit.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text)
{
    const size_t len = std::min(text.size(), N - 1);
    memcpy(field, text.data(), len);
    field[len] = '\0';
}

}  // namespace

const CDocumentPageInfo* CPageIndex::Get(const CXmlReader& reader, DWORD& dwCount)
{
    if (!m_pPageIndex) {
        std::list<CDocumentInfo*> docs;
        reader.GetDocs(docs);
        std::list<CPageTimeStampPair> pages;
        reader.GetPageList(pages, 0);
        if (!pages.empty()) {
            // Sized for the whole page list, though pages of unknown documents are skipped: with 5
            // pages and 2 skipped, the count is 3 and the last two slots stay unused.
            m_pPageIndex = new CDocumentPageInfo[pages.size()];
            for (const CPageTimeStampPair& page : pages) {
                auto doc = std::find_if(docs.begin(), docs.end(),
                                        [&](const CDocumentInfo* d) { return d->m_dwFileID == page.m_dwDocID; });
                if (doc == docs.end()) {
                    continue;
                }
                CDocumentPageInfo& entry = m_pPageIndex[m_dwPageIndexNum++];
                CopyText(entry.szDocName, (*doc)->m_strName);
                entry.dwDocType = static_cast<DWORD>((*doc)->m_nType);
                entry.dwDocHandle = (*doc)->m_dwFileID;
                entry.dwPageNumber = 1;
                entry.pPageItems = new CDocumentPageItem;
                entry.pPageItems->dwTimeStamp = page.m_dwTimeStamp;
                // A page ID the document doesn't list keeps its entry and time, but no title is
                // copied.
                for (const CPageDataInfo& docPage : (*doc)->m_Pages) {
                    if (docPage.m_dwID == page.m_dwPageID) {
                        CopyText(entry.pPageItems->szTitle, docPage.m_strInfo);
                        break;
                    }
                }
            }
        }
        for (CDocumentInfo* doc : docs) {
            delete doc;
        }
    }
    dwCount = m_dwPageIndexNum;
    return m_dwPageIndexNum != 0 ? m_pPageIndex : nullptr;
}

void CPageIndex::Free()
{
    for (DWORD i = 0; i < m_dwPageIndexNum; ++i) {
        delete m_pPageIndex[i].pPageItems;
    }
    delete[] m_pPageIndex;
    // Resetting both members makes a second Free harmless and lets Get build again.
    m_pPageIndex = nullptr;
    m_dwPageIndexNum = 0;
}
