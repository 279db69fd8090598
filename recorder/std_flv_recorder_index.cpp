// The record index and the side files: rewritten whole at every save while
// recording and once more at the end.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/util_api.h"
#include "recorder/seconds_text.h"
#include "recorder/std_flv_recorder.h"

void CSTDFLVRecorder::CheckSaveXML()
{
    if (!m_pWriter) {
        return;
    }
    m_tNextSaveXML = time(nullptr) + 30;
    WriteDocumentXML(FALSE);
    WriteDataIndex(FALSE);
    // The next save rebuilds both from the kept records.
    m_strDocumentModule = kDocumentModule;
    m_strAnimationSettingModule = kAnimationSettingModule;
    m_pWriter->Flush();
}

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
// Part texts are written out and dropped once they pass this.
constexpr size_t kPartFileLimit = 1048576;

std::string Escaped(const std::string& text)
{
    std::string out;
    CUtilAPI::XMLSCEncode(text, out);
    return out;
}

std::string UtcText(time_t t)
{
    struct tm utc = {};
    gmtime_r(&t, &utc);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

// A whole file replaced; an open failure is logged and the save goes on.
void WriteXmlFile(const std::string& path, const std::string& text)
{
    CSmartPointer<IKVFile> file(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_SIMPLE));
    const int rv = file ? file->fopen(path, "wb") : RV_ERROR_OUT_OF_MEMORY;
    if (RV_FAILED(rv)) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return;
    }
    file->fwrite(text);
    file->fclose();
}

// A module that got content past its opening tag.
bool HoldsContent(const std::string& module)
{
    return module.size() > module.find('>') + 1;
}

}  // namespace

int CSTDFLVRecorder::WriteDocumentXML(BOOL bFinal)
{
    if (m_dps.empty()) {
        return RV_OK;
    }
    CDocumentWalk walk;
    for (const std::unique_ptr<CDP>& dp : m_dps) {
        WriteDPXML(dp->m_dwTimeStamp, dp->m_pInfo.get(), dp->m_strExtra, walk);
    }
    if (bFinal) {
        m_dps.clear();
    }
    // Pages without any document wrote nothing: the module stays empty
    // rather than closing elements it never opened.
    if (walk.lastKind != 255) {
        if (walk.lastKind == DATA_PAGE) {
            const DWORD stop = m_dwDocStopTime != OS_NONE && m_dwDocStopTime < m_dwLastTime ? m_dwDocStopTime
                                                                                            : m_dwLastTime;
            m_strDocumentModule += " stoptimestamp=\"" + FloatSecondsText(stop) + "\" />";
        }
        m_strDocumentModule += "</document></module>";
    }
    if (!m_animations.empty()) {
        for (const auto& animation : m_animations) {
            m_strAnimationSettingModule += "<docpage docid=\"" + std::to_string(animation.first.m_dwDocID) +
                                           "\" pageid=\"" + std::to_string(animation.first.m_dwPageID) + "\">" +
                                           animation.second + "</docpage>";
        }
        m_strAnimationSettingModule += "</module>";
        if (bFinal) {
            m_animations.clear();
        }
    }
    if (bFinal && !m_strAnnoPartFile.empty() && !m_strAnnoPartXML.empty()) {
        WriteAnnoPart();
    }
    return RV_OK;
}

int CSTDFLVRecorder::WriteDPXML(DWORD dwTimeStamp, const CDataInfo* pInfo, const std::string& strExtra,
                                CDocumentWalk& walk)
{
    if (!pInfo || (pInfo->m_dwType != DATA_DOCUMENT && pInfo->m_dwType != DATA_PAGE)) {
        RV_LOG_INFO_THIS("wrong, type=" << (pInfo ? pInfo->m_dwType : OS_NONE));
        return RV_ERROR_INVALID_STATE;
    }
    RV_LOG_INFO_THIS("type=" << pInfo->m_dwType << ", id=" << pInfo->m_dwID);
    std::string text;
    if (pInfo->m_dwType == DATA_DOCUMENT) {
        if (walk.lastKind == DATA_DOCUMENT) {
            RV_ASSERT_FAILED("FALSE");
            return RV_ERROR_INVALID_STATE;
        }
        walk.documentID = pInfo->m_dwID;
        const auto* document = dynamic_cast<const CDocumentDataInfo*>(pInfo);
        const std::string head = "<document name =\"" + Escaped(pInfo->m_strInfo) + "\" id = \"" +
                                 std::to_string(pInfo->m_dwID) + "\" type= \"" +
                                 std::to_string(document ? document->m_wDocType : 0) + "\" timestamp = \"" +
                                 FloatSecondsText(dwTimeStamp) + "\">";
        text = walk.lastKind == DATA_PAGE
                   ? " stoptimestamp = \"" + FloatSecondsText(dwTimeStamp) + "\" /></document> " + head
                   : head;
    } else {
        if (walk.lastKind == 255) {
            RV_LOG_INFO_THIS("wrong type=" << walk.lastKind);
            RV_ASSERT_FAILED("FALSE");
            return RV_ERROR_INVALID_STATE;
        }
        // Two pages never share a time.
        if (dwTimeStamp != 0 && dwTimeStamp == walk.lastPageTime) {
            dwTimeStamp += 50;
        }
        const auto* page = dynamic_cast<const CPageDataInfo*>(pInfo);
        const std::string title = Escaped(pInfo->m_strInfo);
        const bool afterPage = walk.lastKind == DATA_PAGE;
        if (afterPage) {
            text = " stoptimestamp=\"" + FloatSecondsText(dwTimeStamp) + "\" />";
        }
        text += "<page id = \"" + std::to_string(static_cast<int>(pInfo->m_dwID)) + "\" ";
        if (!title.empty() && title.size() < 1024) {
            text += "title=\"" + title + "\"" + (afterPage ? " " : "  ");
        } else {
            text += " ";
        }
        const DWORD start = afterPage ? dwTimeStamp : walk.lastElementTime;
        text += strExtra + " height = \"" + std::to_string(page ? static_cast<int>(page->m_dwHeight) : 0) +
                "\" width = \"" + std::to_string(page ? static_cast<int>(page->m_dwWidth) : 0) +
                "\" starttimestamp =\"" + FloatSecondsText(start) + "\" speedup=\"" +
                (page && page->m_bSpeedUp ? "true" : "false") + "\" step=\"" +
                std::to_string(page ? page->m_wStep : 0) + "\" ";
        if (page && !page->m_strUrl.empty()) {
            text += " url=\"" + Escaped(page->m_strUrl) + "\"";
        }
        walk.lastPageTime = dwTimeStamp;
    }
    walk.lastElementTime = dwTimeStamp;
    m_strDocumentModule += text;
    walk.lastKind = pInfo->m_dwType;
    return RV_OK;
}

void CSTDFLVRecorder::WriteDataIndex(BOOL bFinal)
{
    const time_t now = time(nullptr);
    time_t end = now;
    const time_t recorded = m_tStartTime + m_dwLastTime / 1000;
    if (end < recorded) {
        RV_LOG_INFO_THIS("end time seem wrong, starttime=" << m_tStartTime << " endtime=" << now);
        end = recorded;
    }
    if (m_dwStartAVTime < m_dwStartTime) {
        RV_LOG_INFO_THIS("m_dwStartAVTime=" << m_dwStartAVTime << ", m_dwStartTime=" << m_dwStartTime);
        m_dwStartAVTime = m_dwStartTime;
    }
    DWORD storage = m_dwStorageSize;
    if (!bFinal && m_pWriter && m_pWriter->GetPos() != 0xFFFFFFFF) {
        storage += m_pWriter->GetPos();
    }
    // A recording without time has no rate.
    const float kbps = m_dwLastTime != 0 ? static_cast<float>(storage) / static_cast<float>(m_dwLastTime) * 8 : 0;
    char number[64];
    snprintf(number, sizeof(number), "%.3f", kbps);

    std::string xml = std::string(kXmlHead) + "<conf ";
    if (!m_strConfID.empty() && !m_strName.empty()) {
        xml += "name =\"" + Escaped(m_strName) + "\" id=\"" + Escaped(m_strConfID) + "\"";
    }
    xml += " starttime=\"" + UtcText(m_tStartTime) + "\" duration=\"" + FloatSecondsText(m_dwLastTime) +
           "\" endtime=\"" + UtcText(end) + "\" avstarttime=\"" + UtcText(m_tAVStartTime) + "\" storage=\"" +
           std::to_string(storage) + "\" kbps=\"" + number + "\" ";
    if (!m_bMultiRecord) {
        xml += "flv=\"" + Escaped(m_strFlvFileName) + "\" flvstarttimestamp=\"" +
               FloatSecondsText(m_dwStartAVTime - m_dwStartTime) + "\" flvstoptime=\"" +
               FloatSecondsText(m_dwLastAVTime - m_dwStartTime) + "\" ";
    } else {
        xml += " ";
    }
    xml += "novideo=\"" + std::string(m_bNoVideo ? "true" : "false") + "\" videoheight=\"" +
           std::to_string(m_dwVideoHeight) + "\" videowidth=\"" + std::to_string(m_dwVideoWidth) +
           "\" audiocodec=\"" + std::to_string(m_dwAudioCodec) + "\" ";
    if (m_bMultiRecord) {
        xml += "ver=\"2\" ";
    }

    if (!m_strLiveText.empty()) {
        WriteXmlFile(m_strLiveTextFile, std::string(kXmlHead) + "<LiveText>" + m_strLiveText + "</LiveText>");
        xml += " livetextfile=\"livetext.xml\"";
    }
    if (HoldsContent(m_strAnnotationModule)) {
        WriteXmlFile(m_strAnnoFile, std::string(kXmlHead) + m_strAnnotationModule + "</module>");
        xml += " annofile=\"anno.xml\"";
    }
    if (bFinal && !m_strChatGroupXML.empty()) {
        CloseChatGroup();
    }
    if (m_strChatXML.empty()) {
        xml += " chatfile=\"\"";
    } else {
        WriteXmlFile(m_strChatFile, std::string(kXmlHead) + "<module name=\"chat\">" + m_strChatXML + "</module>");
        xml += " chatfile=\"chat.xml\"";
        if (m_strChatPartXML.size() > kPartFileLimit || (bFinal && !m_strChatPartXML.empty())) {
            WriteChatPart();
        }
    }
    if (!m_strChatCensorXML.empty()) {
        WriteXmlFile(m_strRecordPath + "chatdel.xml",
                     std::string(kXmlHead) + "<module name=\"chat\">" + m_strChatCensorXML + "</module>");
        xml += " chatdel=\"chatdel.xml\"";
    }
    xml += ">";

    if (HoldsContent(m_strDocumentModule)) {
        if (HoldsContent(m_strAnimationSettingModule)) {
            xml += m_strAnimationSettingModule;
        }
        xml += m_strDocumentModule + m_strDocumentActionModule + "</module>";
    }
    for (const std::string* module : {&m_strVoteModule, &m_strSurveyModule, &m_strLotteryModule, &m_strLayoutModule,
                                      &m_strBrowserModule}) {
        AppendModule(xml, *module);
    }
    if (bFinal && m_bASStarted) {
        AsStop();
    }
    if (!m_bASStarted) {
        AppendModule(xml, m_strASModule);
    }
    AppendModule(xml, m_strVideoParamModule);
    std::string photos;
    if (RV_SUCCEEDED(SavePhotoXML(bFinal, photos))) {
        xml += photos;
    }
    xml += PauseModule();
    if (bFinal) {
        m_pauses.clear();
    }
    AppendModule(xml, m_strMultiRecordModule);
    AppendModule(xml, m_strVideoKeyModule);
    xml += "</conf>";
    WriteXmlFile(m_strXmlFileName, xml);
}

void CSTDFLVRecorder::AppendModule(std::string& xml, const std::string& module)
{
    if (HoldsContent(module)) {
        xml += module + "</module>";
    }
}

std::string CSTDFLVRecorder::PauseModule()
{
    std::string elements;
    for (const CPauseTime& pause : m_pauses) {
        if (pause.begin == 0 || pause.end == 0) {
            RV_LOG_INFO_THIS("pause start with 0, something wrong");
            continue;
        }
        elements += "<pause begin=\"" + UtcText(pause.begin) + "\" end=\"" + UtcText(pause.end) + "\" />";
    }
    return elements.empty() ? elements : "<module name=\"recordpause\">" + elements + "</module>";
}

int CSTDFLVRecorder::SavePhotoXML(BOOL bFinal, std::string& strXml)
{
    if (m_photos.empty()) {
        return RV_ERROR_FAILURE;
    }
    std::string module = "<module name=\"photo\">";
    bool listed = false;
    DWORD lastStart = OS_NONE;
    for (const std::unique_ptr<CPhotoInfo>& photo : m_photos) {
        const bool shown = photo->m_dwStop == 0 || photo->m_dwStart < photo->m_dwStop;
        if (!shown || (lastStart != OS_NONE && photo->m_dwStart <= lastStart)) {
            continue;
        }
        char text[128];
        snprintf(text, sizeof(text), "\" width =\"%u\" height=\"%u\" starttime=\"%.3f\" stoptime=\"%.3f\"/>",
                 photo->m_photo.m_wWidth, photo->m_photo.m_wHeight,
                 static_cast<float>(photo->m_dwStart / 1000.0), static_cast<float>(photo->m_dwStop / 1000.0));
        module += "<photo file=\"" + Escaped(photo->m_photo.m_strInfo) + text;
        lastStart = photo->m_dwStart;
        listed = true;
    }
    if (bFinal) {
        m_photos.clear();
    }
    if (!listed) {
        return RV_ERROR_FAILURE;
    }
    strXml = module + "</module>";
    return RV_OK;
}

void CSTDFLVRecorder::SaveRecordXML(const std::string& strEventXml, DWORD dwFileSize, BOOL bFinal)
{
    if (!m_strAnnoPartXML.empty() && m_strAnnoPartFile.empty()) {
        m_strAnnoPartFile = "anno" + std::to_string(m_dwAnnoPartCount++) + ".xml";
    }
    if (!m_strChatPartXML.empty() && m_strChatPartFile.empty()) {
        m_strChatPartFile = "chat" + std::to_string(m_dwChatPartCount++) + ".xml";
    }
    char head[256];
    snprintf(head, sizeof(head),
             "<multirecord starttimestamp=\"%.3f\" stoptimestamp=\"%.3f\" duration=\"%.3f\" multimedia=\"",
             m_dwRecordStartTime / 1000.0, m_dwLastTime / 1000.0, (m_dwLastTime - m_dwRecordStartTime) / 1000.0);
    std::string entry = head + m_strFlvFileName + "\" filesize=\"" + std::to_string(dwFileSize) +
                        "\" havevideo=\"" + (m_bGotKey ? "true" : "false") + "\"";
    const bool chat = !m_strChatPartFile.empty();
    const bool anno = !m_strAnnoPartFile.empty();
    if (chat) {
        entry += " chat=\"" + m_strChatPartFile + "\"";
    }
    if (anno) {
        entry += " anno=\"" + m_strAnnoPartFile + "\"";
    }
    if (!(chat && anno)) {
        entry += " ";
    }
    entry += strEventXml.empty() ? "/>" : ">" + strEventXml + "</multirecord>";
    m_strMultiRecordModule += entry;

    if (m_strAnnoPartXML.size() > kPartFileLimit || (bFinal && !m_strAnnoPartXML.empty())) {
        WriteAnnoPart();
    }
    if (!m_strChatGroupXML.empty()) {
        CloseChatGroup();
    }
    if (m_strChatPartXML.size() > kPartFileLimit || (bFinal && !m_strChatPartXML.empty())) {
        WriteChatPart();
    }
}

void CSTDFLVRecorder::CloseChatGroup()
{
    m_strChatGroupXML += "</chat>";
    m_strChatPartXML += m_strChatGroupXML;
    m_strChatXML += m_strChatGroupXML;
    m_strChatGroupXML.clear();
}

void CSTDFLVRecorder::WriteAnnoPart()
{
    WriteXmlFile(m_strRecordPath + m_strAnnoPartFile,
                 std::string(kXmlHead) + "<module name=\"annotation\">" + m_strAnnoPartXML + "</module>");
    m_strAnnoPartFile.clear();
    m_strAnnoPartXML.clear();
}

void CSTDFLVRecorder::WriteChatPart()
{
    // Single-file recordings name no chat part: "chat.xml" holds it all.
    if (!m_strChatPartFile.empty()) {
        WriteXmlFile(m_strRecordPath + m_strChatPartFile,
                     std::string(kXmlHead) + "<module name=\"chat\">" + m_strChatPartXML + "</module>");
    }
    m_strChatPartFile.clear();
    m_strChatPartXML.clear();
}
