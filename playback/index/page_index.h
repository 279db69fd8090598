// The page index a reader hands to the player: one entry per page shown, in
// the order the pages are shown, with its document and title. Built once
// from the recording's documents and page list and kept until the reader
// goes; the entries and their page items are owned here.
#pragma once

#include <list>
#include <memory>

#include "base/types.h"
#include "playback/index/data_time_stamp_pair.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/dflv_reader.h"
#include "playback/reader/document_info.h"

class CPageIndex
{
public:
    CPageIndex() = default;
    ~CPageIndex() { Clear(); }
    CPageIndex(const CPageIndex&) = delete;
    CPageIndex& operator=(const CPageIndex&) = delete;

    bool IsBuilt() const { return m_bBuilt; }
    // Takes the documents (deletes them). A page whose document is not
    // among them gets no entry.
    void Build(std::list<CDocumentInfo*>& docs, const std::list<CPageTimeStampPair>& pages);
    // From a record index, until an index with pages is built: a query that
    // comes before the index arrived does not fix an empty answer.
    void Build(const CXmlReader& reader);
    // Null and 0 when the recording shows no page.
    void Get(const CDocumentPageInfo*& pInfo, DWORD& dwCount) const;
    void Clear();

private:
    void Fill(const std::list<CDocumentInfo*>& docs, const std::list<CPageTimeStampPair>& pages);

    std::unique_ptr<CDocumentPageInfo[]> m_entries;
    DWORD m_dwCount = 0;
    bool m_bBuilt = false;
};
