// Timeline queries of the record index reader: the event cursor, seeking,
// and what is in force at a time.
#include <algorithm>

#include "base/log_wrapper.h"
#include "playback/index/xml_reader.h"

namespace {

// A seek lands on a page only when more than this much of it is left.
constexpr DWORD kPageSeekMargin = 500;

// Exact string match by linear scan; the GetPageURL overloads use it to keep an address from being
// listed twice while the list keeps its order.
bool Listed(const std::list<std::string>& files, const std::string& name)
{
    return std::find(files.begin(), files.end(), name) != files.end();
}

// The interval is half open. With one page at 1000 to 2000 and the next at 2000 to 3000, time 2000
// belongs to the second page alone.
bool InForce(const CDataTimeStampPair& pair, DWORD dwTimeStamp)
{
    return pair.m_dwStart <= dwTimeStamp && pair.m_dwStop > dwTimeStamp;
}

}  // namespace

// Records come out in a fixed priority: the camera size left pending by a seek, then the pending
// photo, then late side file records, then the record at the cursor. Each call hands out one
// record and consumes it, so the caller loops until RV_ERROR_NOT_FOUND, which leaves pData
// untouched.
int CXmlReader::GetNextDataItem(CDataTimeStampPair*& pData)
{
    if (m_pending_videoparam) {
        // A share starting at the cursor goes first: its size wins over the camera's.
        if (m_cur_data != m_comm_datas.end() && TypeOf(*m_cur_data) == DATA_AS_START) {
            // Only the cursor moves here. The camera size stays pending and goes out on the next
            // call that finds no further share start at the cursor.
            pData = &(m_cur_data++)->second;
        } else {
            pData = m_pending_videoparam;
            m_pending_videoparam = nullptr;
        }
        return RV_OK;
    }
    if (m_pending_photo) {
        pData = m_pending_photo;
        m_pending_photo = nullptr;
        return RV_OK;
    }
    // A side file's records filed behind the cursor go before its own.
    if (!m_late_datas.empty() &&
        (m_cur_data == m_comm_datas.end() || m_late_datas.begin()->first <= m_cur_data->first)) {
        // The record pointer has to be read before the erase, which invalidates the iterator. On
        // equal times the late record goes first, because the test above uses <=.
        pData = m_late_datas.begin()->second;
        m_late_datas.erase(m_late_datas.begin());
        return RV_OK;
    }
    if (m_cur_data == m_comm_datas.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    pData = &(m_cur_data++)->second;
    return RV_OK;
}

// Puts the cursor at the record from which playback must resume to show dwTimeStamp correctly, and
// prepares the pending photo and camera size that GetNextDataItem hands out first. In the main
// path pDoc names a document only when the seek lands on a page; landing on a share or another
// record clears it.
void CXmlReader::SetDataItemTimeStamp(DWORD dwTimeStamp, CDataTimeStampPair*& pDoc)
{
    RV_LOG_INFO_THIS("CXmlReader::SetDataItemTimeStamp  dwTimeStamp=" << dwTimeStamp);
    // Leftovers of the previous seek must go first, or GetNextDataItem would deliver them ahead of
    // the new position.
    m_pending_photo = nullptr;
    m_pending_videoparam = nullptr;
    m_late_datas.clear();
    m_cursor_time = dwTimeStamp;
    if (m_comm_datas.empty()) {
        return;
    }
    // Zero and kNoTime skip the search and leave positioning to MoveDataItem2; pDoc keeps the
    // value the caller passed.
    if (dwTimeStamp == 0 || dwTimeStamp == kNoTime) {
        MoveDataItem2(dwTimeStamp);
        return;
    }
    DataMap::iterator target = m_comm_datas.end();
    // Holds the start of the share that is open at the record being looked at, or end() between
    // shares.
    DataMap::iterator openShare = m_comm_datas.end();
    bool pageFound = false;
    for (DataMap::iterator it = m_comm_datas.begin(); it != m_comm_datas.end(); ++it) {
        const DWORD type = TypeOf(*it);
        if (type == DATA_PAGE) {
            // The sum is widened to 64 bits so that a time near the DWORD maximum cannot wrap.
            // Seeking to 10000, a page that stops at 10400 is passed over since 10500 is not below
            // 10400, while one that stops at 10501 is taken.
            if (static_cast<ULONGLONG>(dwTimeStamp) + kPageSeekMargin < it->second.m_dwStop) {
                target = it;
                pageFound = true;
                break;
            }
        } else if (type == DATA_DOCUMENT) {
            // Remembers the latest document on the way, so that a page found later can be reported
            // together with the document it follows.
            pDoc = &it->second;
        } else if (type == DATA_AS_START) {
            if (dwTimeStamp <= it->first) {
                target = it;
                pDoc = nullptr;
                break;
            }
            openShare = it;
        } else if (type == DATA_AS_STOP) {
            if (dwTimeStamp < it->first) {
                if (openShare == m_comm_datas.end()) {
                    RV_ASSERT_FAILED("it_as_begin != m_comm_datas.end()");
                }
                // The seek falls inside the share, so playback goes back to its start. For a share
                // from 20000 to 50000 with nothing else to land on, a seek to 30000 puts the
                // cursor at 20000.
                target = openShare;
                pDoc = nullptr;
                break;
            }
            openShare = m_comm_datas.end();
        } else if (dwTimeStamp <= it->first) {
            // A record inside an open share is not a landing point on its own; the cursor goes
            // back to the share start so that the share is opened before it.
            target = openShare != m_comm_datas.end() ? openShare : it;
            pDoc = nullptr;
            break;
        }
    }

    for (CDataTimeStampPair& photo : m_photo_datas) {
        // Here the start is excluded and the stop included, the reverse of InForce. A photo from
        // 1000 to 4000 is pending for a seek to 4000 but not for one to 1000.
        if (photo.m_dwStart < dwTimeStamp && photo.m_dwStop >= dwTimeStamp) {
            m_pending_photo = &photo;
            break;
        }
    }
    // The camera size in force; a size set during a screen share counts only
    // when the seek itself lands in a share.
    const bool seekInShare = IsInAS(dwTimeStamp, 0, nullptr);
    for (CDataTimeStampPair& param : m_videoparam_datas) {
        if (!seekInShare && IsInAS(param.m_dwStart, 0, nullptr)) {
            continue;
        }
        // Stopping at the first later size relies on m_videoparam_datas being in time order. Each
        // earlier size overwrites the one before it, so the last one set before the seek remains.
        if (param.m_dwStart >= dwTimeStamp) {
            break;
        }
        m_pending_videoparam = &param;
    }
    if (!pageFound) {
        pDoc = nullptr;
    }
    m_cur_data = target;
}

// Tells whether a screen share covers the time, start included and stop excluded. With nType 1 or
// 2 it also stores the share's width or height; pValue may be null and is left alone when no share
// matches.
bool CXmlReader::IsInAS(DWORD dwTimeStamp, int nType, DWORD* pValue) const
{
    for (const CASTime& share : m_as_times) {
        if (share.m_dwStart <= dwTimeStamp && share.m_dwStop > dwTimeStamp) {
            if (pValue && nType == 1) {
                *pValue = share.m_dwWidth;
            } else if (pValue && nType == 2) {
                *pValue = share.m_dwHeight;
            }
            return true;
        }
    }
    return false;
}

bool CXmlReader::HaveVideo(BYTE bSkipAS, DWORD /*dwTimeStamp*/) const
{
    // The time plays no part: one share anywhere in the recording counts as video unless bSkipAS
    // is set.
    return (!bSkipAS && !m_as_times.empty()) || m_novideo == 0;
}

DWORD CXmlReader::GetVideoWidth(BYTE bSkipAS, DWORD dwTimeStamp) const
{
    DWORD width = 0;
    // IsInAS fills width before the conditional reads it. Outside a share, or with bSkipAS set,
    // the camera width is returned.
    return !bSkipAS && IsInAS(dwTimeStamp, 1, &width) ? width : m_video_width;
}

DWORD CXmlReader::GetVideoHeight(BYTE bSkipAS, DWORD dwTimeStamp) const
{
    DWORD height = 0;
    return !bSkipAS && IsInAS(dwTimeStamp, 2, &height) ? height : m_video_height;
}

int CXmlReader::GetPageURL(std::list<std::string>& files) const
{
    // These two are appended without a duplicate check, so a list that already holds them gets
    // them again.
    for (const std::string* side : {&m_annofile, &m_chatfile}) {
        if (!side->empty()) {
            files.push_back(*side);
        }
    }
    for (const DataMap::value_type& entry : m_comm_datas) {
        const DWORD type = TypeOf(entry);
        const std::string& content = entry.second.m_strContent;
        if ((type != DATA_PAGE && type != DATA_PHOTO) || content.empty() || Listed(files, content)) {
            continue;
        }
        files.push_back(content);
        if (type == DATA_PAGE) {
            // The cast holds because the type was just checked to be DATA_PAGE. A thumbnail is
            // added only along with a page address that is new to the list.
            const std::string& thumb = static_cast<const CPageDataInfo*>(entry.second.m_pData)->m_strThumb;
            if (!thumb.empty()) {
                files.push_back(thumb);
            }
        }
    }
    for (const std::string& side : m_side_files) {
        if (!side.empty() && !Listed(files, side)) {
            files.push_back(side);
        }
    }
    return RV_OK;
}

int CXmlReader::GetPageURL(std::list<std::string>& files, DWORD dwFrom, DWORD dwTo) const
{
    // Side files go only with the range that starts at zero, so fetching a recording range by
    // range lists them once.
    if (dwFrom == 0) {
        for (const std::string* side : {&m_annofile, &m_chatfile}) {
            if (!side->empty()) {
                files.push_back(*side);
            }
        }
    }
    for (const DataMap::value_type& entry : m_comm_datas) {
        // A page belongs to the range that contains its start. One that began before dwFrom is
        // left out even if it is still shown then.
        if (TypeOf(entry) != DATA_PAGE || entry.first < dwFrom) {
            continue;
        }
        if (entry.first >= dwTo) {
            break;
        }
        const std::string& content = entry.second.m_strContent;
        if (!content.empty() && !Listed(files, content)) {
            files.push_back(content);
        }
        // A page that reaches past dwTo ends the walk. For the range 0 to 10000, a page from 8000
        // to 12000 is listed and is the last.
        if (entry.second.m_dwStop > dwTo) {
            break;
        }
    }
    return RV_OK;
}

int CXmlReader::GetDocXML(std::string& xml, BYTE bWhole) const
{
    if (!bWhole) {
        xml = m_doc_xml;
        return RV_OK;
    }
    // The closing tag is added here, so m_header_xml must leave the conf element open for the
    // result to be well formed.
    xml = m_header_xml + m_doc_xml + "</conf>";
    return RV_OK;
}

// Builds one entry per document ID, however often the document is shown. Showing document 7 with
// pages 1 and 2, document 9 with page 1, then document 7 with page 3 gives 7 with three pages and
// 9 with one. New entries are allocated here and handed over as raw pointers, so releasing them
// falls to the caller.
int CXmlReader::GetDocs(std::list<CDocumentInfo*>& docs) const
{
    CDocumentInfo* current = nullptr;
    for (const DataMap::value_type& entry : m_comm_datas) {
        const CDataInfo* record = entry.second.m_pData;
        if (record->m_dwType == DATA_DOCUMENT) {
            const auto same = std::find_if(docs.begin(), docs.end(),
                                           [record](const CDocumentInfo* doc) { return doc->m_dwFileID == record->m_dwID; });
            if (same != docs.end()) {
                // Pages that follow a repeated document must be added to its existing entry, so
                // current switches back to it.
                current = *same;
                continue;
            }
            const WORD wDocType = static_cast<const CDocumentDataInfo*>(record)->m_wDocType;
            current = new CDocumentInfo(record->m_dwID, record->m_strInfo, wDocType);
            // Pages that come before the first document have no entry to join and are dropped.
            docs.push_back(current);
        } else if (record->m_dwType == DATA_PAGE && current) {
            const bool known = std::any_of(current->m_Pages.begin(), current->m_Pages.end(),
                                           [record](const CPageDataInfo& page) { return page.m_dwID == record->m_dwID; });
            if (!known) {
                current->AddPage(*static_cast<const CPageDataInfo*>(record));
            }
        }
    }
    return RV_OK;
}

// Collects what is needed to redraw the page in force, in replay order: its document, the page,
// then its annotations. RV_OK is also returned when nothing is found, so the caller has to look at
// items.
int CXmlReader::GetPageAnnoList(std::list<CDataTimeStampPair*>& items, DWORD dwTimeStamp, DWORD& dwDocID)
{
    if (dwTimeStamp == 0) {
        return RV_OK;
    }
    DataMap::iterator document = m_comm_datas.end();
    DataMap::iterator page = m_comm_datas.begin();
    for (; page != m_comm_datas.end(); ++page) {
        if (TypeOf(*page) == DATA_DOCUMENT) {
            dwDocID = page->second.m_pData->m_dwID;
            document = page;
        } else if (TypeOf(*page) == DATA_PAGE && InForce(page->second, dwTimeStamp)) {
            break;
        }
    }
    if (page == m_comm_datas.end()) {
        return RV_OK;
    }
    // The page is shown in its document: a seek into another one shows it too.
    if (document != m_comm_datas.end()) {
        items.push_back(&document->second);
    }
    items.push_back(&page->second);
    // Annotations made exactly at dwTimeStamp are left out, although a page starting at that time
    // counts as in force.
    for (DataMap::iterator it = std::next(page); it != m_comm_datas.end() && it->first < dwTimeStamp; ++it) {
        if (TypeOf(*it) == DATA_ANNOTATION) {
            items.push_back(&it->second);
        }
    }
    return RV_OK;
}

int CXmlReader::GetCurLayoutSetList(std::list<CDataTimeStampPair*>& items, DWORD dwTimeStamp)
{
    if (dwTimeStamp == 0) {
        return RV_OK;
    }
    CDataTimeStampPair* layout = nullptr;
    // The walk ends at the first record past the time, so the last layout seen is the one in
    // force, including one set exactly then.
    for (DataMap::iterator it = m_comm_datas.begin(); it != m_comm_datas.end() && it->first <= dwTimeStamp; ++it) {
        if (TypeOf(*it) == DATA_LAYOUT) {
            layout = &it->second;
        }
    }
    if (layout) {
        items.push_back(layout);
    }
    return RV_OK;
}

// Gives the page in force at the time, not the last one of the recording. strContent is unchanged
// when no page matches.
int CXmlReader::GetLastPage(DWORD dwTimeStamp, std::string& strContent) const
{
    for (const DataMap::value_type& entry : m_comm_datas) {
        if (TypeOf(entry) == DATA_PAGE && InForce(entry.second, dwTimeStamp)) {
            strContent = entry.second.m_strContent;
            return RV_OK;
        }
    }
    return RV_ERROR_NOT_FOUND;
}

// Lists the page reached by dwTimeStamp followed by the later ones. With pages starting at 0, 5000
// and 9000, time 6000 gives 5000 and 9000, while time 0 gives all three. Only start times count,
// so a page that has already stopped can still come first.
int CXmlReader::GetPageList(std::list<CPageTimeStampPair>& pages, DWORD dwTimeStamp) const
{
    DWORD dwDocID = 0;
    bool held = false;
    CPageTimeStampPair inForce;
    for (const DataMap::value_type& entry : m_comm_datas) {
        if (TypeOf(entry) == DATA_DOCUMENT) {
            dwDocID = entry.second.m_pData->m_dwID;
            continue;
        }
        if (TypeOf(entry) != DATA_PAGE) {
            continue;
        }
        CPageTimeStampPair page;
        page.m_dwDocID = dwDocID;
        page.m_dwPageID = entry.second.m_pData->m_dwID;
        page.m_dwTimeStamp = entry.first;
        page.m_strContent = entry.second.m_strContent;
        if (dwTimeStamp != 0 && entry.first <= dwTimeStamp) {
            // Each page already begun replaces the one before it, leaving only the latest to be
            // put at the front.
            inForce = page;
            held = true;
        } else {
            pages.push_back(page);
        }
    }
    if (held) {
        pages.push_front(inForce);
    }
    return RV_OK;
}

CSmartPointer<CSubRecord> CXmlReader::QuerySubRecordByTimeStamp(DWORD dwTimeStamp, int* pIndex) const
{
    int index = 0;
    for (const CSmartPointer<CSubRecord>& record : m_records) {
        // Both ends are included, so on a shared boundary the earlier record wins: with 0 to 1000
        // and 1000 to 2000, time 1000 gives index 0. On a miss pIndex is not written and the
        // returned pointer is empty.
        if (record->GetStartTimeStamp() <= dwTimeStamp && record->GetStopTimeStamp() >= dwTimeStamp) {
            if (pIndex) {
                *pIndex = index;
            }
            return record;
        }
        ++index;
    }
    return CSmartPointer<CSubRecord>();
}

bool CXmlReader::SubHaveVideo(DWORD dwTimeStamp) const
{
    // Without sub records the flag of the whole recording decides.
    if (m_records.empty()) {
        return m_novideo == 0;
    }
    for (const CSmartPointer<CSubRecord>& record : m_records) {
        // Only the stop time is tested, so a time in a gap between records gets the answer of the
        // next one, and a time after the last gives false.
        if (record->GetStopTimeStamp() > dwTimeStamp) {
            return record->HaveVideo() != 0;
        }
    }
    return false;
}
