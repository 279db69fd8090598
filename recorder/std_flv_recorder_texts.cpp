// Event texts kept for the index and side files: annotations, votes and
// surveys, document actions, live text, photos, lotteries, layouts, browser
// addresses and chat, each stamped with the record time.
#include <algorithm>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "live/live_xml_text.h"
#include "recorder/seconds_text.h"
#include "recorder/std_flv_recorder.h"

namespace {

// Where the quoted value of the first "timestamp" lies: the name's start and
// the position after the closing quote; false when any is missing.
bool FindTimestamp(const std::string& xml, size_t& name, size_t& afterValue)
{
    // Callers splice a new time in by keeping the text before name and the text from afterValue
    // on. In a timestamp="5" b="1" these are 2 and 15. When the word itself is missing, name is
    // left at npos; when only a quote is missing, it holds a position. RecordAction tells the two
    // failures apart by this.
    name = xml.find("timestamp");
    if (name == std::string::npos) {
        return false;
    }
    const size_t open = xml.find('"', name);
    const size_t close = open == std::string::npos ? open : xml.find('"', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    afterValue = close + 1;
    return true;
}

}  // namespace

// Splits the text into its command elements and hands each to RecordAnno_i with one shared time.
// The caller's time stamp is not used. Text outside a complete command is dropped, and the result
// is RV_OK whatever the single commands return.
int CSTDFLVRecorder::RecordAnno(DWORD /*dwTimeStamp*/, const std::string& strAnno)
{
    // Annotations belong to the page they are drawn on: after its record.
    DWORD time = m_dwLastTime;
    if (!m_dps.empty() && m_dps.back()->m_pInfo->m_dwType == DATA_PAGE) {
        // With the last page recorded at 12000 and the record time at 12100, the commands get
        // 12500; from 12500 on the record time itself is used.
        time = std::max(time, m_dps.back()->m_dwTimeStamp + 500);
    }
    const std::string end = "</command>";
    for (size_t from = 0;;) {
        const size_t begin = strAnno.find("<command", from);
        const size_t close = begin == std::string::npos ? begin : strAnno.find(end, begin);
        if (close == std::string::npos) {
            break;
        }
        RecordAnno_i(time, strAnno.substr(begin, close + end.size() - begin));
        from = close + end.size();
    }
    return RV_OK;
}

// Replaces the command's own time with dwTime, adds the current page, and appends the result to
// both annotation texts, which therefore receive the same commands in the same order.
int CSTDFLVRecorder::RecordAnno_i(DWORD dwTime, const std::string& strCommand)
{
    std::string type;
    CUtilAPI::XMLGetAttribute(strCommand, "type", type);
    if (type == "1" || type == "9") {
        // Pointer moves: at most one a second.
        if (dwTime < m_dwNextAnnoTime) {
            return RV_OK;
        }
        // A move kept at 5000 drops those up to 5999 and lets one at 6000 through. Commands from
        // one RecordAnno call share their time, so at most the first pointer move of a call is
        // kept.
        m_dwNextAnnoTime = dwTime + 1000;
    }
    size_t name = 0;
    size_t afterValue = 0;
    if (!FindTimestamp(strCommand, name, afterValue)) {
        RV_LOG_INFO_THIS("wrong xml, strAnnoXML=" << strCommand);
        return RV_ERROR_INVALID_ARG;
    }
    std::string command = strCommand.substr(0, name) + " timestamp=\"" + FloatSecondsText(dwTime) + "\"";
    // The page is named only when both ids are known; otherwise the command is stored with its
    // time alone.
    if (m_dwCurrentDocID != OS_NONE && m_dwCurrentPageID != OS_NONE) {
        command += " documentid=\"" + std::to_string(m_dwCurrentDocID) + "\" pageid=\"" +
                   std::to_string(m_dwCurrentPageID) + "\" ";
    }
    command += strCommand.substr(afterValue);
    // The flag is read from the restamped command, so a stroke's first part carries the new time
    // and page into the stored stroke. A type 2 command without a flag is complete in itself and
    // is stored below like the others.
    if (type == "2") {
        std::string flag;
        if (RV_SUCCEEDED(CUtilAPI::XMLGetAttribute(command, "flag", flag))) {
            return RecordFreePen(command, flag);
        }
    }
    m_strAnnotationModule += command;
    m_strAnnoPartXML += command;
    return RV_OK;
}

// Joins the parts of a stroke into one command element in m_strFreePen. The first part gives the
// opening tag and its points, later parts give only their points, so the stroke keeps the time and
// page of its beginning.
int CSTDFLVRecorder::RecordFreePen(const std::string& strCommand, const std::string& strFlag)
{
    // A free-pen stroke comes in parts: "begin", middle parts, "end".
    const size_t first = strCommand.find("<p>");
    const size_t last = strCommand.rfind("</p>");
    if (first == std::string::npos || last == std::string::npos || last < first) {
        return RV_OK;
    }
    // The 4 is the length of the closing p tag, so the cut runs from the first p element to the
    // end of the last.
    const std::string points = strCommand.substr(first, last + 4 - first);
    if (strFlag == "begin") {
        // A stroke still open here never got its end part; it is closed and stored first, so that
        // its points are not lost to the new one.
        if (!m_strFreePen.empty()) {
            RecordFreePenCommand();
        }
        const size_t tagEnd = strCommand.find('>');
        const size_t flag = strCommand.find("flag");
        const size_t open = flag == std::string::npos ? flag : strCommand.find('"', flag);
        const size_t close = open == std::string::npos ? open : strCommand.find('"', open + 1);
        // The flag must lie within the opening tag. Otherwise the cut below would run past the
        // tag's end, so no stroke is opened.
        if (tagEnd == std::string::npos || close == std::string::npos || close > tagEnd) {
            return RV_OK;
        }
        // Keeps the opening tag without its flag attribute, then the points. The element stays
        // open until RecordFreePenCommand adds the closing tag.
        m_strFreePen = strCommand.substr(0, flag) + strCommand.substr(close + 1, tagEnd + 1 - (close + 1)) + points;
        return RV_OK;
    }
    // A non-empty m_strFreePen is the sign that a stroke is open; middle and end parts have
    // nothing to join without it.
    if (m_strFreePen.empty()) {
        RV_ASSERT_FAILED("!m_strFreePen.empty()");
        return RV_ERROR_FAILURE;
    }
    m_strFreePen += points;
    if (strFlag != "end") {
        return RV_OK;
    }
    RecordFreePenCommand();
    return RV_OK;
}

// Needs an open stroke in m_strFreePen. Clearing the text at the end is what marks the stroke as
// finished.
void CSTDFLVRecorder::RecordFreePenCommand()
{
    m_strFreePen += "</command>";
    m_strAnnotationModule += m_strFreePen;
    m_strAnnoPartXML += m_strFreePen;
    m_strFreePen.clear();
}

int CSTDFLVRecorder::RecordVote(DWORD /*dwTimeStamp*/, const std::string& strVote)
{
    // A vote's time keeps the blank its readers expect inside the quotes.
    return RecordPoll(strVote, " \"", m_strVoteModule);
}

int CSTDFLVRecorder::RecordSurvey(DWORD /*dwTimeStamp*/, const std::string& strSurvey)
{
    return RecordPoll(strSurvey, "\"", m_strSurveyModule);
}

// Shared by votes and surveys, which differ in the module they append to and in the text that
// closes the time value. It works on a copy because the character replacement changes its
// argument. Without a usable timestamp the module stays as it was.
int CSTDFLVRecorder::RecordPoll(const std::string& strXml, const char* closing, std::string& module)
{
    std::string copy = strXml;
    CUtilAPI::UnLegalXMLUTF82Space(copy);
    size_t name = 0;
    size_t afterValue = 0;
    if (!FindTimestamp(copy, name, afterValue)) {
        RV_LOG_INFO_THIS("wrong xml, strAnnoXML=" << copy);
        return RV_ERROR_INVALID_ARG;
    }
    module += copy.substr(0, name) + " timestamp=\"" + FloatSecondsText(m_dwLastTime) + closing + copy.substr(afterValue);
    if (m_bMultiRecord) {
        std::string id;
        CUtilAPI::XMLGetAttribute(copy, "id", id);
        SaveSingleEvent(m_dwLastTime, id);
    }
    return RV_OK;
}

int CSTDFLVRecorder::RecordAction(DWORD /*dwTimeStamp*/, const std::string& strAction)
{
    RV_LOG_INFO_THIS(", strAction=" << strAction);
    // An action applies to the page being shown, so without one it is dropped and still reported
    // as RV_OK.
    if (m_dwCurrentDocID == OS_NONE || m_dwCurrentPageID == OS_NONE) {
        RV_LOG_INFO_THIS("no page, strAction=" << strAction);
        return RV_OK;
    }
    std::string head;
    std::string tail;
    size_t name = 0;
    size_t afterValue = 0;
    if (FindTimestamp(strAction, name, afterValue)) {
        head = strAction.substr(0, name);
        tail = strAction.substr(afterValue);
    } else if (name == std::string::npos && strAction.find("/>") != std::string::npos) {
        // With no timestamp at all, the text is cut before its first "/>", so the stamp becomes
        // the last attribute of that tag. A timestamp with broken quotes does not come here but is
        // rejected below.
        const size_t end = strAction.find("/>");
        head = strAction.substr(0, end);
        tail = strAction.substr(end);
    } else {
        RV_LOG_INFO_THIS("wrong xml, strAnnoXML=" << strAction);
        return RV_ERROR_INVALID_ARG;
    }
    std::string stamp = " timestamp=\"" + FloatSecondsText(m_dwLastTime) + "\"";
    const size_t page = tail.find("pageid");
    // The current document and page are added only when neither half names a page, which avoids a
    // second pageid attribute in the element.
    if (page == std::string::npos && head.find("pageid") == std::string::npos) {
        stamp += " documentid=\"" + std::to_string(m_dwCurrentDocID) + "\" pageid=\"" +
                 std::to_string(m_dwCurrentPageID) + "\"";
    } else if (page != std::string::npos) {
        // The action names its page: only its time is ours.
        const size_t open = tail.find('"', page);
        const size_t close = open == std::string::npos ? open : tail.find('"', open + 1);
        if (close == std::string::npos) {
            return RV_ERROR_INVALID_ARG;
        }
        tail = tail.substr(close + 1);
    }
    m_strDocumentActionModule += head + stamp + tail;
    // Counts only actions that were stored; dropped and rejected ones have returned before this.
    m_wStep += 1;
    if (m_bMultiRecord) {
        SaveRecordEvent(FALSE);
    }
    return RV_OK;
}

// Stores one live text item. If an ems element with a lang attribute is found, its content and
// language are kept; otherwise the whole text is.
int CSTDFLVRecorder::RecordLiveText(DWORD /*dwTimeStamp*/, const std::string& strText)
{
    if (strText.empty()) {
        return RV_OK;
    }
    unsigned int pos = 0;
    std::string ems;
    CUtilAPI::XMLGetElement(strText, pos, "ems", ems, TRUE);
    std::string lang;
    std::string item;
    if (!ems.empty()) {
        CUtilAPI::XMLGetAttribute(ems, "lang", lang);
        const size_t cdata = ems.find("![CDATA[");
        // The content starts behind the 8 characters of "![CDATA[" or, without such a section, one
        // past the tag's '>', which the step below adds.
        size_t from = cdata != std::string::npos ? cdata + 8 : ems.find('>');
        const size_t to = cdata != std::string::npos ? ems.find("]]>", from) : ems.find("</ems>", from);
        if (cdata == std::string::npos && from != std::string::npos) {
            from += 1;
        }
        if (from != std::string::npos && to != std::string::npos && to > from) {
            item = ems.substr(from, to - from);
        } else {
            RV_LOG_INFO_THIS("npos=" << from << ", npos1=" << to << ", strEms=" << ems);
        }
    }
    // The time is written here as the plain record time, 12500 for example, and not through
    // FloatSecondsText as in the other modules.
    std::string opening = "<LiveTextItem timestamp=\"" + std::to_string(m_dwLastTime) + "\"";
    if (lang.empty()) {
        // Without a language, anything cut out above is replaced by the full text.
        item = strText;
        opening += "><![CDATA[";
    } else {
        opening += " lang=\"" + lang + "\"><![CDATA[";
    }
    m_strLiveText += opening + CdataSafe(item) + "]]></LiveTextItem>";
    return RV_OK;
}

// Stores the image file if its digest is new and adds an entry to m_photos for each showing.
// Entries for the same image share one file name.
int CSTDFLVRecorder::RecordPhoto(DWORD /*dwTimeStamp*/, CDataPackage& data, CPhotoData* pInfo)
{
    if (data.GetPackageLength() == 0 || !pInfo) {
        RV_ASSERT_FAILED("data.GetPackageLength() > 0 && pInfo");
        return RV_ERROR_INVALID_ARG;
    }
    const std::string bytes = data.FlattenPackage();
    BYTE digest[16];
    CUtilAPI::MD5(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned int>(bytes.size()), digest);
    // One file an image, however often it is shown.
    std::string name;
    if (RV_FAILED(CheckSavePhoto(digest, name))) {
        // The number is the count of entries, not of files. Showing A, B, A, C gives photo0,
        // photo1, photo0 again and then photo3; as the list grows with each new image, no name is
        // reused for another one.
        name = "photo" + std::to_string(m_photos.size()) + ".jpg";
        WriteData(m_strRecordPath + name, bytes);
    }
    // The same image with no stop time set is still the current one, so a repeat adds no second
    // entry.
    if (!m_photos.empty() && m_photos.back()->m_dwStop == 0 && m_photos.back()->m_photo.m_strInfo == name) {
        m_bShowPhoto = true;
        return RV_OK;
    }
    auto photo = std::make_unique<CPhotoInfo>();
    photo->m_photo = *pInfo;
    photo->m_photo.m_strInfo = name;
    photo->m_dwStart = m_dwLastTime + 1000;
    std::copy(digest, digest + sizeof(digest), photo->m_md5);
    m_photos.push_back(std::move(photo));
    m_bShowPhoto = true;
    if (m_bMultiRecord) {
        SaveRecordEvent(FALSE);
    }
    return RV_OK;
}

// Compares all bytes of the digest with each entry and gives the file name of the first match.
// strName is untouched when there is none.
int CSTDFLVRecorder::CheckSavePhoto(const BYTE* pDigest, std::string& strName)
{
    for (const std::unique_ptr<CPhotoInfo>& photo : m_photos) {
        if (std::equal(photo->m_md5, photo->m_md5 + sizeof(photo->m_md5), pDigest)) {
            strName = photo->m_photo.m_strInfo;
            return RV_OK;
        }
    }
    return RV_ERROR_NOT_FOUND;
}

int CSTDFLVRecorder::RecordLottery(DWORD /*dwTimeStamp*/, CDataInfo* pInfo)
{
    if (!pInfo) {
        return RV_ERROR_FAILURE;
    }
    std::string info;
    // The text goes into a quoted attribute, so it is encoded first; an empty result leaves the
    // attribute out.
    CUtilAPI::XMLSCEncode(pInfo->m_strInfo, info);
    std::string element = "<lottery cmd=\"" + std::to_string(pInfo->m_dwID) + "\" timestamp =\"" +
                          FloatSecondsText(m_dwLastTime) + "\" ";
    element += info.empty() ? "/>" : "info=\"" + info + "\" />";
    m_strLotteryModule += element;
    return RV_OK;
}

int CSTDFLVRecorder::RecordLayout(DWORD /*dwTimeStamp*/, CDataInfo* pInfo)
{
    if (!pInfo) {
        return RV_ERROR_FAILURE;
    }
    m_strLayoutModule += "<layout type=\"" + std::to_string(pInfo->m_dwID) + "\" timestamp=\"" +
                         FloatSecondsText(m_dwLastTime) + "\" />";
    // Remembers the latest layout, and does so before the event is saved below.
    m_dwLayout = pInfo->m_dwID;
    if (m_bMultiRecord) {
        SaveRecordEvent(FALSE);
    }
    return RV_OK;
}

int CSTDFLVRecorder::RecordBrowserURL(DWORD /*dwTimeStamp*/, CDataInfo* pInfo)
{
    // An address of 512 bytes is still kept; one of 513 is skipped without an error.
    if (!pInfo || pInfo->m_strInfo.empty() || pInfo->m_strInfo.size() > 512) {
        return RV_OK;
    }
    m_strBrowserModule += "<url timestamp=\"" + FloatSecondsText(m_dwLastTime) + "\"><![CDATA[" +
                          CdataSafe(pInfo->m_strInfo) + "]]></url>";
    return RV_OK;
}

// The information goes to the log only; no module text receives it.
int CSTDFLVRecorder::RecordBDInfo(DWORD /*dwTimeStamp*/, CDataInfo* pInfo)
{
    if (!pInfo) {
        return RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("string=" << pInfo->m_strInfo);
    return RV_OK;
}

// Sorts chat into two texts: messages with an ems element are gathered in groups, and those with
// only a chatcensor element are stored one by one. Others are ignored with RV_OK.
int CSTDFLVRecorder::RecordChat(DWORD /*dwTimeStamp*/, CDataInfo* pInfo)
{
    if (!pInfo || pInfo->m_strInfo.find('>') == std::string::npos) {
        return RV_OK;
    }
    const std::string& text = pInfo->m_strInfo;
    const std::string stamp = "<chat timestamp=\"" + FloatSecondsText(m_dwLastTime) + "\">";
    const size_t ems = text.find("<ems");
    if (ems != std::string::npos) {
        // Messages within a second of a group's first share its element.
        if (!m_strChatGroupXML.empty() && m_dwLastTime < m_dwChatGroupTime + 1000) {
            // Joining does not move m_dwChatGroupTime, so the second is counted from the group's
            // first message: a group opened at 10000 takes messages up to 10999, and one at 11000
            // starts the next.
            m_strChatGroupXML += text.substr(ems);
            return RV_OK;
        }
        if (!m_strChatGroupXML.empty()) {
            CloseChatGroup();
        }
        // The chat element is left open here so that later messages can be added; CloseChatGroup
        // is called before another group replaces it.
        m_strChatGroupXML = stamp + text.substr(ems);
        m_dwChatGroupTime = m_dwLastTime;
        return RV_OK;
    }
    const size_t censor = text.find("<chatcensor");
    if (censor != std::string::npos) {
        // Each of these is a closed element of its own and leaves an open chat group as it is.
        m_strChatCensorXML += stamp + text.substr(censor) + "</chat>";
    }
    return RV_OK;
}
