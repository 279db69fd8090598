/*
 * Loads a recording's index text, reads the header and then module after module, and fills a
 * time-keyed multimap of events that a cursor walks. Parse empties the reader, sets the flags the
 * builders look at, runs ParseHeader and ParseModule, and last merges the annotation and chat side
 * files. NotifyFileDownload does the same merge later, when a side file arrives during play;
 * records filed behind the cursor but still due go to m_late_datas. The multimap owns the event
 * data, while the lists and the late entries only point to it, so Clear drops them together.
 */
#include "playback/index/xml_reader.h"

#include <algorithm>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "base/whole_file.h"

namespace {

// Has no closing bracket because attributes follow. "</module>" does not match it, since a slash
// stands after its "<".
const std::string kModuleStart = "<module";
const std::string kModuleEnd = "</module>";
const char kDefaultChatFile[] = "chat.xml";
const char kAnnotationModule[] = "annotation";
const char kChatModule[] = "chat";
// 5 * 1024 * 1024 bytes. A larger annotation file is still merged, only logged; the log divides by
// 1000000, so 5242881 bytes show as 5MB.
constexpr size_t kAnnoFileWarnSize = 5242880;

// An empty part is found in every text, so callers test a configured name for emptiness before
// they ask.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The index file: read whole, with its failures told apart in the log.
int ReadIndexFile(const std::string& name, std::string& text)
{
    const int rv = ReadWholeFile(name, text);
    // A file that cannot be opened and an empty one both end as RV_ERROR_INVALID_ARG; other codes,
    // such as that of a short read, pass through unchanged.
    if (rv == RV_ERROR_FILE_OPEN) {
        RV_LOG_ERROR("can't open the file, filename=" << name);
        return RV_ERROR_INVALID_ARG;
    }
    if (RV_SUCCEEDED(rv) && text.empty()) {
        RV_LOG_WARN("file length is 0, filename=" << name);
        return RV_ERROR_INVALID_ARG;
    }
    return rv;
}

}  // namespace

// Orders by document first and by page within it: document 1 page 9 comes before document 2 page
// 1.
bool CXmlReader::strltcompare::operator()(const CDocumentPageID& a, const CDocumentPageID& b) const
{
    return a.m_dwDocID != b.m_dwDocID ? a.m_dwDocID < b.m_dwDocID : a.m_dwPageID < b.m_dwPageID;
}

// The cursor takes its value from the map, so m_comm_datas has to stay declared before m_cur_data
// in the class.
CXmlReader::CXmlReader() : m_cur_data(m_comm_datas.end()) {}

CXmlReader::~CXmlReader()
{
    Clear();
}

void CXmlReader::Clear()
{
    RV_LOG_INFO_THIS("CXmlReader::Clear");
    m_normal_xml.clear();
    // The data objects are deleted here and nowhere else in this function. The photo and video
    // parameter lists hold copies of pairs with the same pointers, so they are just emptied;
    // deleting through them too would free an object twice.
    for (DataMap::value_type& entry : m_comm_datas) {
        delete entry.second.m_pData;
    }
    m_comm_datas.clear();
    m_video_keys.clear();
    m_page_slides.clear();
    m_as_times.clear();
    m_photo_datas.clear();
    m_videoparam_datas.clear();
    m_side_files.clear();
    m_records.clear();
    m_pending_anno.reset();
    m_pending_photo = nullptr;
    m_pending_videoparam = nullptr;
    // Clearing the map invalidates its iterators, so the cursor must be set anew before anything
    // compares it.
    m_cur_data = m_comm_datas.end();
    m_cursor_time = 0;
    m_late_datas.clear();
    ResetHeader();
    RV_LOG_INFO_THIS("CXmlReader::Clear1");
}

// Back to the values before any header was read, so that a short index or a
// failed parse shows nothing of an earlier recording.
void CXmlReader::ResetHeader()
{
    m_flvfilename.clear();
    m_subflvfilename.clear();
    m_doc_xml.clear();
    m_header_xml.clear();
    m_total_timestamp = 0;
    m_main_starttime = 0;
    m_sub_starttime = kNoTime;
    m_novideo = 1;
    m_video_height = 0;
    m_video_width = 0;
    m_ver = 0;
    m_audio_type = 2;
    m_annofile.clear();
    m_chatfile.clear();
    m_refusedSideFiles.clear();
    m_chat_in_header = 1;
    m_chat_merged = 0;
    m_start_time = 0;
    m_end_time = 0;
    m_str_starttime.clear();
    m_str_duration.clear();
    m_str_storage.clear();
}

int CXmlReader::Parse(const std::string& strFileName, BOOL bKeepVote, BOOL bPageContent, BOOL bChatFromHeader)
{
    if (strFileName.empty()) {
        RV_ASSERT_FAILED("filename.length() > 0");
        return RV_ERROR_INVALID_STATE;
    }
    // Runs before the file is read, so after a failed read the reader is empty instead of showing
    // the previous recording. It leaves the two flags below alone; they are set before parsing
    // because the builders consult them.
    Clear();
    m_keep_vote = bKeepVote ? 1 : 0;
    m_page_content = bPageContent ? 1 : 0;
    std::string text;
    int rv = ReadIndexFile(strFileName, text);
    if (RV_FAILED(rv)) {
        return rv;
    }
    rv = ParseXMLFile(text, bChatFromHeader);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Side files are looked for next to the index. With no slash in the name there is no folder to
    // join, so they are not loaded now, but their names stay set for a later NotifyFileDownload.
    const size_t slash = strFileName.rfind('/');
    if (slash == std::string::npos) {
        return RV_OK;
    }
    const std::string folder = strFileName.substr(0, slash + 1);
    if (!m_annofile.empty()) {
        NotifyFileDownload(folder + m_annofile);
        // The merge may have filed records before the entry the cursor stood on and listed them as
        // late. Rewinding empties that list and starts from the new first entry: with a timeline
        // from 5000 and an annotation at 2000, the cursor moves to 2000.
        MoveDataItem2(0);
    }
    if (!m_chatfile.empty()) {
        // A name from the header is tried at once, and if the read fails it stays set for a later
        // notice. The default name is dropped when no such file exists; a later path containing
        // "chat.xml" is still recognised.
        if (bChatFromHeader || CUtilAPI::IsFileExist(folder + m_chatfile)) {
            NotifyFileDownload(folder + m_chatfile);
            MoveDataItem2(0);
        } else {
            m_chatfile.clear();
        }
    }
    return RV_OK;
}

int CXmlReader::ParseXMLFile(std::string& text, BOOL bChatFromHeader)
{
    if (text.empty()) {
        RV_ASSERT_FAILED("strBuf.length() > 0");
    }
    m_ver = 0;
    DWORD pos = 0;
    int rv = ParseHeader(text, pos, bChatFromHeader);
    // A header that names another index in m_normal_xml has no modules read after it; the caller
    // finds that name through GetNormalXML.
    if (RV_SUCCEEDED(rv) && m_normal_xml.empty()) {
        rv = ParseModule(text, pos);
    }
    return rv;
}

int CXmlReader::ParseHeader(std::string& text, DWORD& pos, BOOL bChatFromHeader)
{
    const size_t confAt = text.find("<conf", pos);
    if (confAt == std::string::npos) {
        RV_LOG_INFO_THIS("CXmlReader::ParseHeader, can't find header");
        return RV_ERROR_NOT_FOUND;
    }
    const size_t gt = text.find('>', confAt);
    if (gt == std::string::npos) {
        RV_ASSERT_FAILED("nEnd != CStringWrapper::npos");
    }
    // Attributes are looked up in this one tag only, so those of later elements cannot answer for
    // the header.
    const std::string tag = text.substr(confAt, gt == std::string::npos ? gt : gt + 1 - confAt);
    pos = gt == std::string::npos ? 0 : static_cast<DWORD>(gt + 1);
    m_header_xml = text.substr(0, pos);

    std::string value;
    // Each call overwrites the shared value, so what was read must be used before the next has().
    // The conditionals below rely on this order.
    auto has = [&tag, &value](const char* name) { return RV_SUCCEEDED(GetAttribute(tag, name, value)); };
    // "flvshortindex" wins over "normal". Either one ends the header stage with success, and the
    // other fields keep their reset values.
    if (has("flvshortindex") || has("normal")) {
        RV_LOG_INFO_THIS("GetAttribute flvshortindex = " << value << " rv = " << 0);
        m_normal_xml = value;
        return RV_OK;
    }
    if (!has("duration")) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_NOT_FOUND;
    }
    m_str_duration = value;
    m_total_timestamp = SecondsToMsRounded(ReadSeconds(value));
    m_novideo = has("novideo") && value == "true" ? 1 : 0;
    if (has("starttime")) {
        m_str_starttime = value;
        m_start_time = GetTime(value);
        // Without an end time it is worked out from the duration, in whole seconds: start 1000 and
        // a total of 90500 ms give 1000 + 90 = 1090.
        m_end_time = has("endtime") ? GetTime(value) : m_start_time + m_total_timestamp / 1000;
    }
    if (has("storage")) {
        m_str_storage = value;
    }
    m_video_height = has("videoheight") ? static_cast<DWORD>(ReadInteger(value)) : 0;
    m_video_width = has("videowidth") ? static_cast<DWORD>(ReadInteger(value)) : 0;
    if (has("flv")) {
        m_flvfilename = value;
    }
    m_ver = has("ver") ? static_cast<BYTE>(ReadInteger(value)) : 0;
    // These two versions drop the main file name even when the header gives one.
    if (m_ver == 2 || m_ver == 5) {
        m_flvfilename.clear();
    }
    // Only version 0, also assumed when "ver" is missing, requires the main file name and reads
    // its start time.
    if (m_ver == 0) {
        if (m_flvfilename.empty()) {
            RV_ASSERT_FAILED("!m_flvfilename.empty()");
            return RV_ERROR_FAILURE;
        }
        m_main_starttime = has("flvstarttimestamp") ? SecondsToMsSingle(ReadSeconds(value)) : 0;
    }
    m_audio_type = has("audiocodec") ? static_cast<DWORD>(ReadInteger(value)) : 10;
    if (has("livetextfile") && !value.empty()) {
        m_side_files.push_back(value);
    }
    m_annofile = has("annofile") ? SideFileName(value, "annofile") : std::string();
    // m_chat_in_header stays 0 for the default name, which lets IsHaveNoChatWithRecord say that
    // the chat should be fetched when the session's span is known.
    if (!bChatFromHeader) {
        m_chatfile = kDefaultChatFile;
        m_chat_in_header = 0;
    } else if (has("chatfile")) {
        m_chatfile = SideFileName(value, "chatfile");
        m_chat_in_header = 1;
    } else {
        m_chatfile.clear();
        m_chat_in_header = 0;
    }
    if (has("subflv")) {
        m_subflvfilename = value;
        // Without this start time m_sub_starttime remains kNoTime, and HaveSubFlv answers false
        // although the file name is set.
        if (has("subflvstarttimestamp")) {
            m_sub_starttime = SecondsToMsSingle(ReadSeconds(value));
        }
    }
    return RV_OK;
}

std::string CXmlReader::SideFileName(const std::string& name, const char* attribute)
{
    // Parse appends the result to the folder of the index. An empty name means no side file and is
    // not counted as refused; a refused name comes back empty, so callers treat it as absent.
    if (name.empty() || IsSafeRelativePath(name)) {
        return name;
    }
    RV_LOG_WARN_THIS("CXmlReader::ParseHeader, refused " << attribute << "=" << name);
    m_refusedSideFiles.push_back(name);
    return std::string();
}

// Walks the modules from pos and moves pos past each one before reading it. A module that fails
// stops the walk and its code is returned; records filed until then remain on the timeline.
int CXmlReader::ParseModule(std::string& text, DWORD& pos)
{
    for (;;) {
        const size_t start = text.find(kModuleStart, pos);
        if (start == std::string::npos) {
            // The timeline is complete only now, so the cursor is placed on its first entry here.
            MoveDataItem2(0);
            return RV_OK;
        }
        const size_t gt = text.find('>', start);
        if (gt == std::string::npos) {
            RV_ASSERT_FAILED("nEnd != CStringWrapper::npos");
        }
        const std::string tag = text.substr(start, gt == std::string::npos ? gt : gt + 1 - start);
        std::string name;
        if (RV_FAILED(GetAttribute(tag, "name", name))) {
            RV_LOG_INFO_THIS("CXmlReader::ParseModule, can't find module name");
            return RV_ERROR_NOT_FOUND;
        }
        const size_t endAt = gt == std::string::npos ? gt : text.find(kModuleEnd, gt);
        if (endAt == std::string::npos) {
            // With no end tag further on, a self-closed module counts as empty and the walk
            // resumes after its "/>".
            const size_t selfClose = text.find("/>", start);
            if (selfClose != std::string::npos) {
                pos = static_cast<DWORD>(selfClose + 2);
                continue;
            }
            RV_LOG_INFO_THIS("CXmlReader::ParseModule, can't find module end, modulename=" << name);
            return RV_ERROR_INVALID_STATE;
        }
        // The range handed on includes the end tag, so an element that closes directly before it
        // still ends inside the range.
        const size_t to = endAt + kModuleEnd.size();
        pos = static_cast<DWORD>(to);
        if (name == "document") {
            m_doc_xml = text.substr(start, to - start);
        }
        const int rv = ParseOneModule(text, gt + 1, to, name);
        if (RV_FAILED(rv)) {
            RV_LOG_WARN_THIS("CXmlReader::ParseModule, modulename=" << name << ", rv=" << rv);
            return rv;
        }
    }
}

int CXmlReader::ParseOneModule(const std::string& text, size_t from, size_t to, const std::string& moduleName)
{
    typedef int (CXmlReader::*ModuleReader)(const std::string&, size_t, size_t);
    // Readers that share one signature, matched by the exact module name. Modules not listed and
    // not handled below go to ParseCommModule, which fails on a timestamped command of a module
    // name it does not know, and so ends the whole parse.
    static const std::pair<const char*, ModuleReader> kReaders[] = {
        {"document", &CXmlReader::ParseDocumentModule},
        {"as", &CXmlReader::ParseASModule},
        {"animationsetting", &CXmlReader::ParseAnimationSetting},
        {"photo", &CXmlReader::ParsePhoto},
        {"lottery", &CXmlReader::ParseLottery},
        {"layout", &CXmlReader::ParseLayout},
        {"videoparam", &CXmlReader::ParseVideoParams},
        {"multirecord", &CXmlReader::ParseMultiRecord},
        {"browser", &CXmlReader::ParseBrowserURL},
    };
    for (const auto& reader : kReaders) {
        if (moduleName == reader.first) {
            return (this->*reader.second)(text, from, to);
        }
    }
    if (moduleName == "videokey") {
        return ParseVideoKeyModule(text, from, to, 0);
    }
    if (moduleName == "recordpause") {
        return RV_OK;
    }
    return ParseCommModule(text, from, to, moduleName);
}

void CXmlReader::NotifyFileDownload(const std::string& strPath, DWORD dwPlayed, CDataTimeStampPair*& pHeld)
{
    CFuncExeTick timer("CXmlReader::NotifyFileDownload");
    // The path is matched by containment because it arrives with its folder. The annotation name
    // is tested first, and a match never goes on to the chat test.
    if (!m_annofile.empty() && Contains(strPath, m_annofile)) {
        RV_LOG_INFO_THIS("download anno file");
        if (MergeSideFile(strPath, kAnnotationModule, dwPlayed, pHeld)) {
            // Forgetting the name keeps a second notice from merging the same annotations again;
            // after a failed read it stays, so a later notice can retry. An annotation still
            // waiting for its "end" part is dropped with the end of the file.
            m_annofile.clear();
            m_pending_anno.reset();
        }
        return;
    }
    if ((!m_chatfile.empty() && Contains(strPath, m_chatfile)) || Contains(strPath, kDefaultChatFile)) {
        // Clearing m_chatfile is not enough here, as any path containing "chat.xml" matches
        // without it.
        if (m_chat_merged) {
            RV_LOG_INFO_THIS("chat file merged already, path=" << strPath);
            return;
        }
        RV_LOG_INFO_THIS("download chat file");
        if (MergeSideFile(strPath, kChatModule, dwPlayed, pHeld)) {
            m_chatfile.clear();
            m_chat_merged = 1;
        }
    }
}

bool CXmlReader::MergeSideFile(const std::string& strPath, const std::string& moduleName, DWORD dwPlayed,
                               CDataTimeStampPair*& pHeld)
{
    std::string content;
    // An unreadable or empty file changes nothing: the name stays set with the caller and pHeld is
    // not taken back.
    if (RV_FAILED(ReadWholeFile(strPath, content)) || content.empty()) {
        return false;
    }
    if (moduleName == kAnnotationModule && content.size() > kAnnoFileWarnSize) {
        RV_LOG_WARN_THIS("anno.xml too big, len=" << content.size() / 1000000 << "MB");
    }
    // Filing moves no entry of the map: the cursor keeps its place.
    std::vector<DataMap::iterator> filed;
    // While this is set Insert2Map notes every entry it files. It points to a local vector, so it
    // has to be null again before this function returns.
    m_filed = &filed;
    ParseCommModule(content, 0, content.size(), moduleName);
    m_filed = nullptr;
    // The held event goes in before the new records, and a multimap keeps equal keys in order of
    // insertion, so at the same time it still comes ahead of them.
    if (pHeld) {
        m_late_datas.emplace(pHeld->m_dwStart, pHeld);
        pHeld = nullptr;
    }
    // An annotation play has passed is gone with its moment; a chat is a
    // history the user reads: those since the seek come at once, in order.
    const DWORD past = moduleName == kChatModule ? m_cursor_time : std::max(dwPlayed, m_cursor_time);
    size_t behind = 0;
    size_t passed = 0;
    for (const DataMap::iterator& it : filed) {
        // At or after the cursor a record comes in its turn; an equal key is
        // filed after the cursor's.
        if (m_cur_data != m_comm_datas.end() && it->first >= m_cur_data->first) {
            continue;
        }
        if (it->first < past) {
            ++passed;
            continue;
        }
        // Later insertions do not move a multimap's entries, so this address stays valid until the
        // map is cleared.
        m_late_datas.emplace(it->first, &it->second);
        ++behind;
    }
    RV_LOG_INFO_THIS("merged " << filed.size() << " records of " << moduleName << ", behind the cursor " << behind
                               << ", passed by play " << passed << ", played=" << past);
    return true;
}

// Uses the same tests as NotifyFileDownload, so the two must change together. A path with
// "chat.xml" still answers true after the chat was merged.
bool CXmlReader::IsNotifyFile(const std::string& strPath) const
{
    return (!m_annofile.empty() && Contains(strPath, m_annofile)) ||
           (!m_chatfile.empty() && Contains(strPath, m_chatfile)) || Contains(strPath, kDefaultChatFile);
}

void CXmlReader::MoveDataItem2(DWORD dwTimeStamp)
{
    // Late records at or after the new time are met again in the map, and earlier ones are past;
    // kept here, they would come twice.
    m_late_datas.clear();
    m_cursor_time = dwTimeStamp;
    // Handled apart from the search below, so a timeline whose first entry is later than 0 raises
    // no assertion.
    if (dwTimeStamp == 0) {
        m_cur_data = m_comm_datas.begin();
        return;
    }
    if (dwTimeStamp == kNoTime) {
        m_cur_data = m_comm_datas.end();
        return;
    }
    // Between keys the cursor lands on the next one: with entries at 1000 and 3000, a move to 2000
    // stands at 3000, while m_cursor_time stays 2000.
    m_cur_data = m_comm_datas.lower_bound(dwTimeStamp);
    if (m_cur_data == m_comm_datas.end() || m_cur_data->first != dwTimeStamp) {
        RV_ASSERT_FAILED("false");
    }
}

int CXmlReader::Insert2Map(CDataTimeStampPair& pair, DWORD dwStart, DWORD dwStop)
{
    pair.m_dwStart = dwStart;
    // A stop before the start is raised to it: start 5000 and stop 0 are filed as 5000 to 5000.
    // The caller's pair is changed as well, so FileRecord returns the filed times.
    pair.m_dwStop = std::max(dwStop, dwStart);
    const DataMap::iterator filed = m_comm_datas.emplace(dwStart, pair);
    if (m_filed) {
        m_filed->push_back(filed);
    }
    return RV_OK;
}

int CXmlReader::GetChatFile(std::string& file) const
{
    // Empty once the chat has been merged, or when there is none to wait for.
    file = m_chatfile;
    return RV_OK;
}

int CXmlReader::GetAnnoFile(std::string& file) const
{
    file = m_annofile;
    return RV_OK;
}

void CXmlReader::GetMultiMediaFiles(std::vector<std::string>& files) const
{
    for (const CSmartPointer<CSubRecord>& record : m_records) {
        files.push_back(record->GetRecordFile());
    }
}
