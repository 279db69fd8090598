// Event records: their time on the record clock, the document and page
// records with their side files, and the content events of the segments.
#include <cstdio>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "recorder/std_flv_recorder.h"

// Moves the record clock first and then hands the event to the handler of its kind. The order
// matters: the handlers shown here stamp their records with m_dwLastTime, not with dwTimeStamp, so
// a clock moved after the switch would leave each of them at the time of the event before.
int CSTDFLVRecorder::RecordRawData(DWORD dwTimeStamp, CDataPackage& data, CDataInfo* pInfo)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    if (!pInfo) {
        return RV_OK;
    }
    // Events before any media stand at the start; later ones never go back.
    if (m_dwLastAVTime == 0) {
        m_dwLastTime = 0;
    } else {
        if (m_dwStartTime == 0) {
            m_dwStartTime = dwTimeStamp;
        }
        const DWORD recordTime = RecordTime(dwTimeStamp);
        // An event that arrives out of order is recorded at the time already reached: with the
        // clock at 5000, one that works out at 4800 is written at 5000, and one at 5200 moves the
        // clock on.
        if (recordTime > m_dwLastTime) {
            m_dwLastTime = recordTime;
        }
    }
    if (pInfo->m_dwType == DATA_DOCUMENT || pInfo->m_dwType == DATA_PAGE || pInfo->m_dwType == DATA_DOCUMENT_CLOSE) {
        RV_LOG_INFO_THIS("type=" << pInfo->m_dwType << ", id=" << pInfo->m_dwID << ",dwTimeStamp=" << dwTimeStamp);
    }
    switch (pInfo->m_dwType) {
    case DATA_DOCUMENT:
        return RecordDocument(*pInfo);
    case DATA_PAGE:
        return RecordPage(dwTimeStamp, data, *pInfo);
    case DATA_ANNOTATION:
        return RecordAnno(dwTimeStamp, pInfo->m_strInfo);
    case DATA_VOTE:
        return RecordVote(dwTimeStamp, pInfo->m_strInfo);
    case DATA_SURVEY:
        return RecordSurvey(dwTimeStamp, pInfo->m_strInfo);
    case DATA_ACTION:
        return RecordAction(dwTimeStamp, pInfo->m_strInfo);
    case DATA_LIVETEXT:
        return RecordLiveText(dwTimeStamp, pInfo->m_strInfo);
    case DATA_DOCUMENT_CLOSE:
        // Only the document selected last can be stopped; a late close for one already replaced is
        // ignored. The stop time holds until another document or page is recorded, which sets it
        // back to OS_NONE.
        if (pInfo->m_dwID == m_dwLastDocID) {
            m_dwDocStopTime = m_dwLastTime;
        }
        return RV_OK;
    case DATA_PHOTO:
        return RecordPhoto(dwTimeStamp, data, dynamic_cast<CPhotoData*>(pInfo));
    case DATA_LOTTERY:
        return RecordLottery(dwTimeStamp, pInfo);
    case DATA_LAYOUT:
        return RecordLayout(dwTimeStamp, pInfo);
    case DATA_BDINFO:
        return RecordBDInfo(dwTimeStamp, pInfo);
    case DATA_CHAT:
        return RecordChat(dwTimeStamp, pInfo);
    case DATA_BROWSER_URL:
        return RecordBrowserURL(dwTimeStamp, pInfo);
    default:
        return RV_OK;
    }
}

// Selecting a document and showing it are two steps. This one sets only m_dwLastDocID;
// m_dwCurrentDocID follows in RecordPage, once a page arrives, so until then the two differ and
// the page on show still belongs to the earlier document.
int CSTDFLVRecorder::RecordDocument(const CDataInfo& info)
{
    if (info.m_dwID == m_dwLastDocID) {
        return RV_OK;
    }
    m_dwLastDocID = info.m_dwID;
    if (info.m_dwID == m_dwCurrentDocID) {
        return RV_OK;
    }
    m_dwDocStopTime = OS_NONE;
    m_dwLastDocType = info.m_dwType;
    if (!m_dps.empty() && m_dps.back()->m_pInfo->m_dwType == DATA_DOCUMENT) {
        // A switch with no page after it shows nothing: the new one replaces it.
        RV_LOG_WARN_THIS("the last info is also document change, remove it, id=" << m_dps.back()->m_pInfo->m_dwID);
        // Document 3 followed at once by document 4 leaves only 4 in the list, with the record
        // time of 4.
        m_dps.pop_back();
    }
    // The list outlives the caller's info, so it gets an object of its own. The document type is
    // copied only if info really is a CDocumentDataInfo; a plain CDataInfo leaves the member's
    // default.
    auto document = std::make_unique<CDocumentDataInfo>();
    document->m_dwType = info.m_dwType;
    document->m_dwID = info.m_dwID;
    document->m_strInfo = info.m_strInfo;
    if (const auto* given = dynamic_cast<const CDocumentDataInfo*>(&info)) {
        document->m_wDocType = given->m_wDocType;
    }
    auto dp = std::make_unique<CDP>();
    dp->m_pInfo = std::move(document);
    dp->m_dwTimeStamp = m_dwLastTime;
    if (!m_bFirstDocument) {
        m_bFirstDocument = true;
        if (!m_dps.empty()) {
            // Pages shown before any document belong to the first one.
            RV_LOG_WARN_THIS("get document after page, set it as first document");
            // The record keeps the present record time although it goes to the front, so its time
            // may be later than that of the pages behind it. List order, not time, tells which
            // document a page belongs to.
            m_dps.push_front(std::move(dp));
            return RV_OK;
        }
    }
    m_dps.push_back(std::move(dp));
    return RV_OK;
}

// A page is new when its document or its id differs: page 1 of document 4 after page 1 of document
// 3 is recorded, the same page sent twice is not. The document id must be settled before
// WritePageFiles, which builds the file names from it.
int CSTDFLVRecorder::RecordPage(DWORD dwTimeStamp, CDataPackage& data, const CDataInfo& info)
{
    if (m_dwLastDocID == m_dwCurrentDocID && info.m_dwID == m_dwCurrentPageID) {
        return RV_OK;
    }
    m_dwDocStopTime = OS_NONE;
    m_dwLastDocType = info.m_dwType;
    if (m_dwLastDocID != m_dwCurrentDocID) {
        m_dwCurrentDocID = m_dwLastDocID;
    }
    m_dwCurrentPageID = info.m_dwID;
    // Taken before anything of the new page is stored, so that it marks the state the page started
    // from.
    TakePageCheckpoint(dwTimeStamp);

    auto dp = std::make_unique<CDP>();
    dp->m_dwTimeStamp = m_dwLastTime;
    WritePageFiles(data, info, *dp);
    // Must come before SaveRecordEvent, which writes the step: a new page opens with step 0 and
    // speedup false. The index is copied after that event, so the copy already holds the page's
    // opening state.
    m_wStep = 0;
    if (m_bMultiRecord) {
        SaveRecordEvent(FALSE);
        if (m_xml_writer) {
            SaveXMLWriter();
        }
    }
    m_dps.push_back(std::move(dp));
    return RV_OK;
}

// For the text modules only the lengths are noted, not copies. That is enough as long as text is
// only added at their end; code that changed or shortened earlier text would make these lengths
// cut in the wrong place.
void CSTDFLVRecorder::TakePageCheckpoint(DWORD dwTimeStamp)
{
    m_dwCurrentPageTimeStamp = dwTimeStamp;
    m_dwPageLastTime = m_dwLastTime;
    m_dwPageFilePos = m_dwFilePos;
    m_dwPageFileCount = m_dwFileCount;
    m_dwPagePauseInterval = 0;
    m_dwPageAnnotationLen = static_cast<DWORD>(m_strAnnotationModule.size());
    m_dwPageDocumentActionLen = static_cast<DWORD>(m_strDocumentActionModule.size());
    m_dwPageASLen = static_cast<DWORD>(m_strASModule.size());
    m_dwPageMultiRecordLen = static_cast<DWORD>(m_strMultiRecordModule.size());
    m_dwPageVoteLen = static_cast<DWORD>(m_strVoteModule.size());
    m_dwPageSurveyLen = static_cast<DWORD>(m_strSurveyModule.size());
    m_dwPageRecordStartTime = m_dwRecordStartTime;
}

// Document 12, page 3 gives "12_3.swf", "thumb12_3.swf" and "page12_3.txt". The names are joined
// straight to m_strRecordPath, which must therefore end with a separator. Thumbnail and text
// attributes are added only when the page brings that data.
void CSTDFLVRecorder::WritePageFiles(CDataPackage& data, const CDataInfo& info, CDP& dp)
{
    // Named after the current document: a page record carries none.
    const std::string page = std::to_string(m_dwCurrentDocID) + "_" + std::to_string(info.m_dwID);
    if (RV_FAILED(WriteData(m_strRecordPath + page + ".swf", data.FlattenPackage()))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
    }
    auto record = std::make_unique<CPageDataInfo>();
    record->m_dwType = info.m_dwType;
    record->m_dwID = info.m_dwID;
    record->m_strInfo = info.m_strInfo;
    dp.m_strExtra = " content =\"" + page + ".swf\"";
    if (const auto* given = dynamic_cast<const CPageDataInfo*>(&info)) {
        record->m_dwHeight = given->m_dwHeight;
        record->m_dwWidth = given->m_dwWidth;
        record->m_strUrl = given->m_strUrl;
        record->m_bSpeedUp = given->m_bSpeedUp;
        record->m_wStep = given->m_wStep;
        if (!given->m_strUrl.empty()) {
            RV_LOG_INFO_THIS("URL=" << given->m_strUrl);
        }
        if (!given->m_strThumb.empty()) {
            WriteData(m_strRecordPath + "thumb" + page + ".swf", given->m_strThumb);
            dp.m_strExtra += " thumb = \"thumb" + page + ".swf\"";
        }
        if (!given->m_strText.empty()) {
            WriteData(m_strRecordPath + "page" + page + ".txt", given->m_strText);
            dp.m_strExtra += " text = \"page" + page + ".txt\" ";
        }
        if (!given->m_strPageXml.empty()) {
            SaveAnimation(m_dwCurrentDocID, info.m_dwID, given->m_strPageXml);
        }
    }
    dp.m_pInfo = std::move(record);
}

void CSTDFLVRecorder::SaveAnimation(DWORD dwDocID, DWORD dwPageID, const std::string& strAnimation)
{
    // The first description of a page stays.
    m_animations.emplace(CDocumentPageID{dwDocID, dwPageID}, strAnimation);
}

int CSTDFLVRecorder::WriteData(const std::string& strPath, const std::string& strData)
{
    // A file of the same length is taken for the same file: pages come again.
    if (GetFileLength(strPath) == strData.size()) {
        return RV_OK;
    }
    RV_LOG_INFO_THIS("filename=" << strPath << ", data len=" << strData.size());
    CSmartPointer<IKVFile> file(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_SIMPLE));
    const int rv = file ? file->fopen(strPath, "wb") : RV_ERROR_OUT_OF_MEMORY;
    if (RV_FAILED(rv)) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return rv;
    }
    const size_t written = file->fwrite(strData);
    file->fclose();
    if (written != strData.size()) {
        RV_ASSERT_FAILED("nNum == data.length()");
        return RV_ERROR_FAILURE;
    }
    // Counts only bytes written in full by this call; a file skipped above or cut short adds
    // nothing.
    m_dwStorageSize += static_cast<DWORD>(written);
    return RV_OK;
}

// Page records hold no document id, so the walk remembers the last document record passed and
// takes the pages after it as its own. It does not stop at the first match, because a page shown
// again has a further record. A byType other than 1 or 2 changes nothing.
int CSTDFLVRecorder::UpdatePageInfo(DWORD dwFileHandle, DWORD dwBlockID, const std::string& strInfo, BYTE byType)
{
    RV_LOG_INFO_THIS("dwFileHandle=" << dwFileHandle << ", dwBlockID=" << dwBlockID << ", strInfo=" << strInfo
                                     << ", byType=" << static_cast<int>(byType));
    DWORD document = OS_NONE;
    for (const std::unique_ptr<CDP>& dp : m_dps) {
        if (dp->m_pInfo->m_dwType == DATA_DOCUMENT) {
            document = dp->m_pInfo->m_dwID;
            continue;
        }
        if (document != dwFileHandle || dp->m_pInfo->m_dwID != dwBlockID) {
            continue;
        }
        // Relies on each record that is not a document being a CPageDataInfo, as WritePageFiles
        // creates it. A further kind of record in m_dps would need its own check before this cast.
        auto* page = static_cast<CPageDataInfo*>(dp->m_pInfo.get());
        if (byType == 1) {
            page->m_strInfo = strInfo;
        } else if (byType == 2) {
            page->m_strUrl = strInfo;
        }
    }
    return RV_OK;
}

int CSTDFLVRecorder::ClearDP()
{
    m_dps.clear();
    return RV_OK;
}

// Writes the whole visible state as one element rather than the change alone: page, picture source
// and layout, each only if known. Page 3 of document 12 with nothing else gives a content element
// with document 12, page 3, speedup false and step 0.
void CSTDFLVRecorder::SaveRecordEvent(BOOL bForce)
{
    RV_ASSERT_RETURN_VOID(m_xml_writer);
    std::string text = "<content";
    const size_t bare = text.size();
    // Large enough because only numbers and fixed words are printed into it. The photo's file name
    // has no fixed length and is therefore appended to text directly.
    char part[256];
    if (m_dwCurrentDocID != OS_NONE && m_dwCurrentPageID != OS_NONE) {
        snprintf(part, sizeof(part), " document=\"%u\" page=\"%u\" speedup=\"%s\" step=\"%u\"", m_dwCurrentDocID,
                 m_dwCurrentPageID, m_wStep != 0 ? "true" : "false", m_wStep);
        text += part;
    }
    // Video or screen share wins over a photo; the photo is named only while no key frame has been
    // received.
    if (m_bGotKey) {
        if (m_bASStarted) {
            snprintf(part, sizeof(part), " videotype=\"as\" width=\"%u\" height=\"%u\"", m_dwASWidth, m_dwASHeight);
        } else {
            snprintf(part, sizeof(part), " videotype=\"video\" width=\"%u\" height=\"%u\"", m_wVideoWidth,
                     m_wVideoHeight);
        }
        text += part;
    } else if (m_bShowPhoto) {
        if (m_photos.empty()) {
            RV_ASSERT_FAILED("m_photos.size() > 0");
        } else {
            const CPhotoData& photo = m_photos.back()->m_photo;
            text += " videotype=\"photo\" width=\"" + std::to_string(photo.m_wWidth) + "\" height=\"" +
                    std::to_string(photo.m_wHeight) + "\" photofile=\"" + photo.m_strInfo + "\"";
        }
    }
    if (m_dwLayout != OS_NONE) {
        text += " layout=\"" + std::to_string(m_dwLayout) + "\"";
    }
    // Longer than the bare tag means at least one attribute was added. With nothing to show and
    // bForce FALSE, no event is written.
    if (text.size() > bare) {
        m_xml_writer->AddEvent(m_dwLastTime, text + "/>", FALSE);
    } else if (bForce) {
        // Nothing to show: the segment still opens with a state.
        m_xml_writer->AddEvent(0, text + " videotype=\"none\" />", FALSE);
    }
    m_dwVideoChangeTime = OS_NONE;
}

void CSTDFLVRecorder::SaveSingleEvent(DWORD dwTimeStamp, const std::string& strID)
{
    RV_ASSERT_RETURN_VOID(m_xml_writer);
    // An id of up to 238 characters fits whole within the 254, since the markup takes 13 before it
    // and 3 after.
    m_xml_writer->AddEvent(dwTimeStamp, ("<command id=\"" + strID + "\"/>").substr(0, 254), TRUE);
}

void CSTDFLVRecorder::SaveXMLWriter()
{
    // A copy, because m_xml_writer goes on taking events. The previous copy is dropped, so only
    // the latest page's state is held; without a writer none is.
    m_pSavedXmlWriter.reset(m_xml_writer ? new CRecordEventXml(*m_xml_writer) : nullptr);
}
