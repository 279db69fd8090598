// Delivery of a local recording: the index items, the main FLV tags and the
// sub FLV tags merged into one sequence of units, and the document pages.
#include <sys/stat.h>

#include <memory>
#include <utility>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/whole_file.h"
#include "playback/reader/flv_tag_unit.h"
#include "playback/sources/local/local_playback.h"

namespace {

// Playback pulls units one at a time: GetNextDataPackage keeps one main tag, one sub tag and one
// index item waiting, compares their index times and turns the earliest into a unit. Media goes
// through Assign, which also ends the wait for a key frame and grows the key list; index items go
// through DataChange, which may attach a file. Document pages take a separate path that ends in
// GetFileData. File names from the index pass RecordPath before a file is opened. The waiting
// slots and pending flags are shared with the seek code, so what a seek leaves there decides what
// the next call delivers.
constexpr WORD kMainStream = 1;
constexpr WORD kSubStream = 2;
constexpr DWORD kShareFps = 3;
const char kPngName[] = ".png";
// Page images are kept on disk under their name plus this.
const char kPngDiskSuffix[] = ".1";

// The suffix is looked for anywhere in the name, not only at its end: "p3.png" becomes "p3.png.1",
// while "p3.swf" stays as it is.
std::string DiskName(const std::string& name)
{
    return name.find(kPngName) != std::string::npos ? name + kPngDiskSuffix : name;
}

// A missing file also gives false, so false does not mean that the file exists.
bool FileIsEmpty(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

}  // namespace

// The path is written only when the name is accepted. The folder is put in front as it stands, so
// m_strRecordDir has to end with its separator.
bool CLocalPlayback::RecordPath(const std::string& name, std::string& path) const
{
    if (!IsSafeRelativePath(name)) {
        RV_LOG_WARN_THIS("CLocalPlayback, refused file name=" << name);
        return false;
    }
    path = m_strRecordDir + name;
    return true;
}

int CLocalPlayback::GetNextDataPackage(CFlvData& data)
{
    if (!m_reader) {
        return RV_ERROR_FAILURE;
    }
    // A round that delivers nothing has still used up a tag or an index item, so going round again
    // makes progress.
    for (;;) {
        while (!m_mainTag.Get() && m_dwCurrentMainTime != kNone) {
            if (!m_bHaveAVIndex) {
                // Taken before the read, because afterwards the reader stands behind the tag.
                // Assign stores this position when the tag belongs in the key list.
                m_dwLastPos = m_reader->GetPos();
            }
            const int rv = m_reader->GetNextTag(m_mainTag.ParaInOut());
            if (RV_FAILED(rv) || !m_mainTag.Get()) {
                m_mainTag = nullptr;
                // With kNone the main data is not read again, so later calls go on with the sub
                // tags and index items alone. A seek sets a real time and thereby starts the
                // reading again.
                m_dwCurrentMainTime = kNone;
                return RV_FAILED(rv) ? rv : RV_ERROR_FAILURE;
            }
            m_mainTimeline.Place(*m_mainTag.Get());
            m_dwCurrentMainTime = m_mainTag->GetTimeStampAll() + m_dwMainStartTime;
            // Outside VOD the script data (onMetaData) is never delivered.
            if (!m_bVOD && m_mainTag->GetTagType() == TAG_TYPE_DATA) {
                m_mainTag = nullptr;
            }
        }

        // Waiting for a video key frame after a seek, the main data goes first.
        if (m_bVOD && m_bWaitVideoKey && m_mainTag.Get()) {
            if (RV_SUCCEEDED(DeliverMainTag(data))) {
                return RV_OK;
            }
            continue;
        }

        if (m_bASStartPending) {
            // Cleared before the lookup: if the width or the height is not found for this time,
            // the start event is dropped and not tried again.
            m_bASStartPending = 0;
            DWORD width = 0;
            DWORD height = 0;
            if (m_xml_reader.IsInAS(m_dwCurrentMainTime, 1, &width) &&
                m_xml_reader.IsInAS(m_dwCurrentMainTime, 2, &height)) {
                ShareEvent(data, DATA_AS_START, width, height);
                return RV_OK;
            }
        }
        if (m_bASStopPending) {
            ShareEvent(data, DATA_AS_STOP, 0, 0);
            m_bASStopPending = 0;
            return RV_OK;
        }

        // The sub file adds audio (and video) only: its script data is passed over.
        while (m_dwSubStartTime != kNone && !m_subTag.Get() && m_dwCurrentSubTime != kNone) {
            m_subTag = PlaySubTag();
            if (!m_subTag.Get()) {
                // Ends this loop and takes the sub file out of the comparison below, since kNone
                // is greater than every real time.
                m_dwCurrentSubTime = kNone;
            } else if (m_subTag->GetTagType() == TAG_TYPE_DATA) {
                m_subTag = nullptr;
            } else {
                m_dwCurrentSubTime = m_dwSubStartTime + m_subTag->GetTimeStampAll();
            }
        }
        // The item waits here across calls while earlier media goes out.
        if (!m_current_data) {
            m_dwCurrentDataTime =
                RV_SUCCEEDED(m_xml_reader.GetNextDataItem(m_current_data)) ? m_current_data->m_dwStart : kNone;
        }

        const DWORD d = m_current_data ? m_dwCurrentDataTime : kNone;
        const DWORD m = m_dwCurrentMainTime;
        const DWORD s = m_dwCurrentSubTime;
        if (d == kNone && m == kNone && s == kNone) {
            return RV_ERROR_FAILURE;
        }
        // Media goes first only when it is strictly earlier than the item. With d=500, m=500 and
        // s=600 the item wins; with d=500 and m=s=400 the main tag does; with d=500, m=450 and
        // s=400 the sub tag does. Inside, d < m can only hold when the sub tag is the one ahead of
        // the item.
        if (m < d || s < d) {
            if (d < m || s < m) {
                const CSmartPointer<CKVFlvTag> tag = m_subTag;
                m_subTag = nullptr;
                if (RV_SUCCEEDED(Assign(data, s, tag->GetTagType(), kSubStream, *tag->GetData()))) {
                    return RV_OK;
                }
                continue;
            }
            if (RV_SUCCEEDED(DeliverMainTag(data))) {
                return RV_OK;
            }
            continue;
        }
        const CDataTimeStampPair* item = m_current_data;
        // The slot is emptied first, so an item that a seek has shown, or that gives no unit, is
        // not met again.
        m_current_data = nullptr;
        if (!m_shownAtSeek.Covers(*item) && RV_SUCCEEDED(DataChange(*item, data))) {
            return RV_OK;
        }
    }
}

// Only the chosen slot is emptied. With a configuration pending, the main tag stays for the next
// call and both units carry the main tag's time. One of the two slots must be filled.
int CLocalPlayback::DeliverMainTag(CFlvData& data)
{
    // The configuration a seek left goes just before the main tag.
    const bool configure = m_pendingAVCConfigure.Get() != nullptr;
    const CSmartPointer<CKVFlvTag> tag = configure ? m_pendingAVCConfigure : m_mainTag;
    (configure ? m_pendingAVCConfigure : m_mainTag) = nullptr;
    return Assign(data, m_dwCurrentMainTime, tag->GetTagType(), kMainStream, *tag->GetData());
}

// The event takes the time of the main tag read last. Width and height count only for a start.
void CLocalPlayback::ShareEvent(CFlvData& data, DWORD dwType, DWORD dwWidth, DWORD dwHeight)
{
    if (dwType == DATA_AS_START) {
        CASStartData start;
        start.m_dwType = DATA_AS_START;
        start.m_dwWidth = dwWidth;
        start.m_dwHeight = dwHeight;
        start.m_dwFps = kShareFps;
        data = CFlvData(&start, m_dwCurrentMainTime);
        return;
    }
    CDataInfo stop;
    stop.m_dwType = dwType;
    data = CFlvData(&stop, m_dwCurrentMainTime);
}

int CLocalPlayback::Assign(CFlvData& data, DWORD dwTimeStamp, TagType type, WORD wStream, CDataPackage& body)
{
    data = CFlvData(dwTimeStamp, type, wStream, body, TRUE);
    // An audio tag header of two bytes means AAC, the only case in which the ADTS switch has an
    // effect.
    const int rv = TagBodyToUnit(data, m_nAudioTagHeaderLen == 2 && m_bAddAdtsHeader, m_strAACConfigure);
    if (RV_FAILED(rv) || type != TAG_TYPE_VIDEO) {
        return rv;
    }
    // Units of this kind neither end the wait for a key frame nor enter the key list.
    if (data.m_TagType == TAG_TYPE_AVC_FRAME) {
        return RV_OK;
    }
    if (data.m_TagType == TAG_TYPE_AVC_CONFIG) {
        RV_LOG_INFO_THIS("CLocalPlayback::Assign, get avc=" << data.m_pPackage->GetPackageLength());
    }
    // Any video unit that gets this far ends the wait, a configuration included; from then on
    // units are merged by time again.
    if (m_bVOD && m_bWaitVideoKey) {
        m_bWaitVideoKey = 0;
    }
    // Without a key index from the record index, it grows as key frames pass.
    if (!m_bHaveAVIndex) {
        // Keys are kept in FLV time: a unit at 5500 with a main start of 1500 is stored as 4000.
        const DWORD t = dwTimeStamp - m_dwMainStartTime;
        // Keeps the list in time order, which the searches rely on. After a key at 8000, one at
        // 4000 played again is not added; one with an equal time is.
        if (t >= m_dwLastKeyTimeStamp) {
            m_dwLastKeyTimeStamp = t;
            CVideoKeyTimeStampPos key;
            key.m_dwTimeStamp = t;
            key.m_dwFilePos = m_dwLastPos;
            key.m_byIsConfig = data.m_TagType == TAG_TYPE_AVC_CONFIG ? 1 : 0;
            m_listVideoKeys.push_back(key);
        }
    }
    return RV_OK;
}

int CLocalPlayback::DataChange(const CDataTimeStampPair& dt, CFlvData& data)
{
    if (!dt.m_pData) {
        RV_ASSERT_FAILED("dt.m_dataInfo");
        return RV_ERROR_INVALID_STATE;
    }
    data = CFlvData(dt.m_pData, dt.m_dwStart);
    const DWORD type = dt.m_pData->m_dwType;
    std::string path;
    // Other kinds, and names that RecordPath refuses, go out as the index gives them, without a
    // file.
    if (!(type == DATA_PHOTO || (type == DATA_PAGE && m_bOnlyGetData)) || !RecordPath(dt.m_strContent, path)) {
        return RV_OK;
    }
    if (m_bGetPageData) {
        std::string content;
        // A file that cannot be read does not hold the unit back; it goes out without the file's
        // bytes.
        if (RV_SUCCEEDED(GetPageData(path, content))) {
            data.m_pPackage = PackageOf(content);
        }
        return RV_OK;
    }
    // An image that is there but empty is not shown at all.
    const bool image = path.find(kPngName) != std::string::npos;
    path = DiskName(path);
    // A missing file is not caught here: its path is still handed on.
    if (image && FileIsEmpty(path)) {
        return RV_ERROR_FAILURE;
    }
    data.m_pDataInfo->m_strInfo = path;
    return RV_OK;
}

// The caller's unit is not touched until the file has been read, so a failure leaves it as it was.
// An image is looked for only under its disk name, whereas GetPageData tries the plain name first.
int CLocalPlayback::GetFileData(const std::string& strFile, CFlvData& data, DWORD dwFileHandle, DWORD dwBlockId,
                                DWORD dwTimeStamp)
{
    const std::string name = DiskName(strFile);
    RV_LOG_INFO_THIS("CLocalPlayback::GetFileData,strFile=" << name);
    // Held by a smart pointer so that the early return frees it; release() below hands it to the
    // unit.
    std::unique_ptr<CCacheData> cache(new CCacheData);
    cache->m_dwType = DATA_CACHE;
    cache->m_dwID = dwBlockId;
    cache->m_dwFileHandle = dwFileHandle;
    if (m_bGetPageData) {
        if (RV_FAILED(ReadWholeFile(name, cache->m_strInfo))) {
            RV_LOG_WARN_THIS("CLocalPlayback::GetNextPagePackage, can't find the file=" << strFile);
            return RV_ERROR_FAILURE;
        }
        RV_LOG_INFO_THIS("CLocalPlayback::GetNextPagePackage, filehandle=" << dwFileHandle << ", blockid=" << dwBlockId
                         << " filename=" << name);
    } else {
        cache->m_strInfo = name;
    }
    // The unit's stream stays as the caller had it.
    const WORD wStreamID = data.m_wStreamID;
    data = CFlvData();
    data.m_dwTimeStamp = dwTimeStamp;
    data.m_TagType = TAG_TYPE_DATA;
    data.m_wStreamID = wStreamID;
    data.m_pDataInfo = cache.release();
    return RV_OK;
}

int CLocalPlayback::GetPageData(const std::string& strFile, std::string& content)
{
    int rv = ReadWholeFile(strFile, content);
    // Only a failure to open leads to the second name. Any other read error is returned as it is.
    if (rv == RV_ERROR_FILE_OPEN && strFile.find(kPngName) != std::string::npos) {
        rv = ReadWholeFile(strFile + kPngDiskSuffix, content);
    }
    if (rv == RV_ERROR_FILE_OPEN) {
        RV_LOG_INFO_THIS("CLocalPlayback::GetPageData, can't find the swf file=" << strFile);
        return RV_ERROR_NOT_FOUND;
    }
    return rv;
}

int CLocalPlayback::GetNextPagePackage(CFlvData& data, DWORD dwTimeStamp)
{
    // Only the front is looked at, so the list has to be in time order.
    if (m_listPages.empty() || m_listPages.front().m_dwTimeStamp > dwTimeStamp) {
        return RV_ERROR_FAILURE;
    }
    // A copy, because pop_front destroys the element.
    const CPageTimeStampPair page = m_listPages.front();
    m_listPages.pop_front();
    std::string path;
    if (!RecordPath(page.m_strContent, path)) {
        return RV_ERROR_FAILURE;
    }
    return GetFileData(path, data, page.m_dwDocID, page.m_dwPageID, page.m_dwTimeStamp);
}

int CLocalPlayback::GetDocuments(std::list<CDocumentInfo*>& docs, std::list<CFlvData>* pages)
{
    int rv = m_xml_reader.GetDocs(docs);
    if (docs.empty() || !pages) {
        return rv;
    }
    // The list is only read here, so GetNextPagePackage still delivers the same pages later at
    // their own times.
    for (const CPageTimeStampPair& page : m_listPages) {
        CFlvData unit;
        std::string path;
        rv = RecordPath(page.m_strContent, path) ? GetFileData(path, unit, page.m_dwDocID, page.m_dwPageID, 0)
                                                 : RV_ERROR_FAILURE;
        if (RV_SUCCEEDED(rv)) {
            pages->push_back(std::move(unit));
        }
    }
    return rv;
}

int CLocalPlayback::GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& data)
{
    std::list<CDataTimeStampPair*> items;
    DWORD dwDocID = 0;
    m_xml_reader.GetPageAnnoList(items, dwTimeStamp, dwDocID);
    // GetNextDataPackage asks m_shownAtSeek about each item before delivering it. A call for time
    // 0 notes nothing there.
    if (dwTimeStamp != 0) {
        m_shownAtSeek.Shown(dwTimeStamp, true);
    }
    // Only units that could be made go to the list.
    for (const CDataTimeStampPair* item : items) {
        std::string path;
        // A page gives two units: its file, stamped with the time sought, and then the index item,
        // which keeps its own time.
        if (item->m_pData->m_dwType == DATA_PAGE && RecordPath(item->m_strContent, path)) {
            CFlvData page;
            if (RV_SUCCEEDED(GetFileData(path, page, dwDocID, item->m_pData->m_dwID, dwTimeStamp))) {
                data.push_back(std::move(page));
            }
        }
        CFlvData unit;
        if (RV_SUCCEEDED(DataChange(*item, unit))) {
            data.push_back(std::move(unit));
        }
    }
    std::list<CDataTimeStampPair*> layouts;
    m_xml_reader.GetCurLayoutSetList(layouts, dwTimeStamp);
    for (const CDataTimeStampPair* layout : layouts) {
        // The first entry without data ends the layouts; those before it stay in the list.
        if (!layout || !layout->m_pData) {
            break;
        }
        data.emplace_back(layout->m_pData, layout->m_dwStart);
    }
    return RV_OK;
}
