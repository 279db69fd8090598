// The page index a recorded-session reader hands to its player: one entry
// per shown page of the record index, in the order of its page list, with
// the document's name and type and the page's time and title. Built on the
// first query that finds shown pages, then served unchanged; the array and
// its page items stay valid until the owner goes.
#pragma once

#include "base/types.h"
#include "playback/dflv_reader.h"
#include "playback/xml_reader.h"

class CPageIndex
{
public:
    CPageIndex() = default;
    ~CPageIndex() { Free(); }
    CPageIndex(const CPageIndex&) = delete;
    CPageIndex& operator=(const CPageIndex&) = delete;

    // The index (null with a count of 0 when no shown page has a known
    // document); built from the reader on the first call that finds pages.
    const CDocumentPageInfo* Get(const CXmlReader& reader, DWORD& dwCount);
    void Free();

private:
    CDocumentPageInfo* m_pPageIndex = nullptr;
    DWORD m_dwPageIndexNum = 0;
};
