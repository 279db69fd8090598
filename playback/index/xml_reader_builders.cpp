// The index's module readers and the builders that turn each element into
// playback records on the timeline or into the reader's side structures.
// Every builder reads all its required attributes before it makes a record,
// so a builder that fails files nothing.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "playback/index/xml_reader.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
const char kAnnotationStart[] = "<module name=\"annotation\">";
const char kModuleEnd[] = "</module>";
// A multi-part annotation keeps its command tag open while parts are added, so its end must close
// both the command and the module.
const char kCommandModuleEnd[] = "</command></module>";
const std::string kCdataStart = "<![CDATA[";
const std::string kCdataEnd = "]]>";
const std::string kPartStart = "<p>";
const std::string kPartEnd = "</p>";
constexpr WORD kDefaultVideoParamFps = 20;
// Frame rate for the entry made from the header's camera size; the default above is for a
// "videoparam" element without "fps".
constexpr WORD kHeaderVideoParamFps = 15;
// In seconds; sub-recordings with a shorter stated duration are left out.
constexpr double kShortestSubRecord = 0.01;

// Every attribute named, or false (the values read so far are kept).
bool GetAttributes(const std::string& tag, std::initializer_list<std::pair<const char*, std::string*>> attributes)
{
    // Stops at the first missing name, so on false the later strings are untouched and a builder
    // must not use them.
    for (const auto& attribute : attributes) {
        if (RV_FAILED(GetAttribute(tag, attribute.first, *attribute.second))) {
            return false;
        }
    }
    return true;
}

// An attribute that may be missing reads as empty, never as another's text.
std::string OptionalAttribute(const std::string& tag, const char* name)
{
    std::string value;
    GetAttribute(tag, name, value);
    return value;
}

// The same, for the attributes writers always write: a missing one is logged.
std::string ExpectedAttribute(const std::string& tag, const char* name)
{
    std::string value;
    // A missing attribute is reported but does not stop the builder: the record is still made,
    // from an empty value.
    if (RV_FAILED(GetAttribute(tag, name, value))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
    }
    return value;
}

DWORD Ms(const std::string& seconds)
{
    // Times on the timeline go through this conversion, whereas key frame times use
    // SecondsToMsSingle.
    return SecondsToMs(ReadSeconds(seconds));
}

template <class Integer>
Integer Number(const std::string& value)
{
    // The cast narrows to the type asked for: a WORD keeps the low 16 bits, so 70000 would become
    // 4464.
    return static_cast<Integer>(ReadInteger(value));
}

const char* ModulePrefix(const std::string& moduleName, DWORD& dwType)
{
    // The opening text put before a command so that its record is a complete module of its own;
    // CreateCommPdu adds the end tag. Chat and broadcast go without an XML declaration.
    // Annotations are absent because CreateAnnoPdu wraps them itself.
    static const struct
    {
        const char* name;
        FlvDataType type;
        const char* prefix;
    } kCommandModules[] = {
        {"vote", DATA_VOTE, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"vote\">"},
        {"survey", DATA_SURVEY, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"survey\">"},
        {"document action", DATA_ACTION,
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"document action\">"},
        {"chat", DATA_CHAT, "<module name=\"chat\">"},
        {"broadcast", DATA_BROADCAST, "<module name=\"broadcast\">"},
    };
    for (const auto& module : kCommandModules) {
        if (moduleName == module.name) {
            dwType = module.type;
            return module.prefix;
        }
    }
    // An unknown name leaves dwType as the caller set it, so the null return is what has to be
    // checked.
    return nullptr;
}

}  // namespace

// Each search starts where the last element ended, so nothing inside an element is visited again.
// The template's body is in this source file, so only code here can use it.
template <class Build>
int CXmlReader::ForEachElement(const std::string& text, size_t from, size_t to, const char* name, ElementForm form,
                               Build build)
{
    std::string element;
    size_t end = 0;
    // FindElement searches the whole text and knows nothing of the range, so the end is compared
    // with to: in a module that ends at 500, an element ending at 520 belongs to a later one and
    // stops the walk.
    for (size_t pos = from; RV_SUCCEEDED(FindElement(text, pos, name, form, element, end)) && end <= to; pos = end) {
        const int rv = build(element);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    return RV_OK;
}

int CXmlReader::ParseElements(const std::string& text, size_t from, size_t to, const char* name, ElementForm form,
                              int (CXmlReader::*builder)(const std::string&))
{
    // An element that cannot be built is passed over.
    ForEachElement(text, from, to, name, form, [this, builder](const std::string& element) {
        (this->*builder)(element);
        // Returning success whatever the builder says keeps the walk going. As the function itself
        // also returns success, a bad element in such a module cannot end the parse of the index.
        return RV_OK;
    });
    return RV_OK;
}

int CXmlReader::ParseDocumentModule(const std::string& text, size_t from, size_t to)
{
    // The element is taken with its body because CreateDocumentPdu reads the pages inside it.
    return ParseElements(text, from, to, "document", ELEMENT_WITH_BODY, &CXmlReader::CreateDocumentPdu);
}

int CXmlReader::ParseASModule(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "screen", ELEMENT_SELF_CLOSING, &CXmlReader::CreateAsPdu);
}

// Appends the keys to m_video_keys in text order. It serves both the index's own "videokey"
// module, with bAudio 0, and the key lists inside a sub-recording, where bAudio selects the
// "audioindex" elements.
int CXmlReader::ParseVideoKeyModule(const std::string& text, size_t from, size_t to, BYTE bAudio)
{
    ForEachElement(text, from, to, bAudio ? "audioindex" : "videokey", ELEMENT_SELF_CLOSING,
                   [this](const std::string& element) {
                       DWORD dwTimeStamp = 0;
                       CreateVideoKeyPdu(element, dwTimeStamp);
                       return RV_OK;
                   });
    return RV_OK;
}

// Fills m_page_slides, which CreatePagePdu consults at the moment it builds a page. A slide
// therefore reaches its page only when this module stands before the document module in the index.
int CXmlReader::ParseAnimationSetting(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "docpage", ELEMENT_WITH_BODY, &CXmlReader::CreateDocPageInfo);
}

int CXmlReader::ParsePhoto(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "photo", ELEMENT_SELF_CLOSING, &CXmlReader::CreatePhotoPdu);
}

int CXmlReader::ParseLottery(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "lottery", ELEMENT_SELF_CLOSING, &CXmlReader::CreateLotteryPdu);
}

int CXmlReader::ParseLayout(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "layout", ELEMENT_SELF_CLOSING, &CXmlReader::CreateLayoutPdu);
}

int CXmlReader::ParseVideoParams(const std::string& text, size_t from, size_t to)
{
    // The header's camera size stands first, from the start of the recording.
    if (m_video_width != 0 && m_video_height != 0) {
        FileVideoParam(0, m_video_width, m_video_height, kHeaderVideoParamFps);
    }
    return ParseElements(text, from, to, "videoparam", ELEMENT_SELF_CLOSING, &CXmlReader::CreateVideoParamPdu);
}

int CXmlReader::ParseMultiRecord(const std::string& text, size_t from, size_t to)
{
    ForEachElement(text, from, to, "multirecord", ELEMENT_EITHER, [this](const std::string& element) {
        std::string strAnno;
        CreateMultiRecordPdu(element, strAnno);
        return RV_OK;
    });
    return RV_OK;
}

int CXmlReader::ParseBrowserURL(const std::string& text, size_t from, size_t to)
{
    return ParseElements(text, from, to, "url", ELEMENT_WITH_BODY, &CXmlReader::CreateBrowerPdu);
}

int CXmlReader::ParseCommModule(const std::string& text, size_t from, size_t to, const std::string& moduleName)
{
    RV_LOG_INFO_THIS("modulename=" << moduleName);
    CFuncExeTick timer("CXmlReader::ParseCommModule, modulename=" + moduleName);
    // Most of these modules hold "command" elements with a body. Document actions are self-closed,
    // and chat and broadcast elements bear the name of their module.
    const char* name = "command";
    ElementForm form = ELEMENT_WITH_BODY;
    if (moduleName == "document action") {
        form = ELEMENT_SELF_CLOSING;
    } else if (moduleName == "chat" || moduleName == "broadcast") {
        name = moduleName.c_str();
    }
    const int rv = ForEachElement(text, from, to, name, form, [this, &moduleName](const std::string& element) {
        // The builder's code is passed on here, unlike in ParseElements, so the first command that
        // fails, for instance one without a timestamp, ends the module. What was filed before it
        // stays.
        return CreateCommPdu(element, moduleName);
    });
    // The builder's own code is replaced by one general failure, which ParseModule then returns
    // for the index.
    return RV_FAILED(rv) ? RV_ERROR_FAILURE : RV_OK;
}

// Takes over pData: the entry on the timeline owns it until Clear deletes it. The returned copy
// shares the pointer and must not delete it, nor be used after Clear.
CDataTimeStampPair CXmlReader::FileRecord(CDataInfo* pData, DWORD dwStart, DWORD dwStop, const std::string& strContent)
{
    CDataTimeStampPair pair;
    pair.m_pData = pData;
    pair.m_strContent = strContent;
    Insert2Map(pair, dwStart, dwStop);
    return pair;
}

void CXmlReader::FileVideoParam(DWORD dwTimeStamp, DWORD dwWidth, DWORD dwHeight, DWORD dwFps)
{
    CASStartData* param = new CASStartData;
    param->m_dwType = DATA_VIDEO_PARAM;
    param->m_dwWidth = dwWidth;
    param->m_dwHeight = dwHeight;
    param->m_dwFps = dwFps;
    // Start and stop are equal, as the size takes effect at a moment. The copy in the list makes
    // the size changes available without a walk through the timeline.
    m_videoparam_datas.push_back(FileRecord(param, dwTimeStamp, dwTimeStamp));
}

int CXmlReader::CreateDocumentPdu(const std::string& text)
{
    // Only the start tag is searched for the document's attributes; otherwise a missing one could
    // be answered by a page, which also has an "id".
    const size_t gt = text.find('>');
    const std::string startTag = text.substr(0, gt == std::string::npos ? gt : gt + 1);
    CDocumentDataInfo* document = new CDocumentDataInfo;
    document->m_dwType = DATA_DOCUMENT;
    document->m_strInfo = ExpectedAttribute(startTag, "name");
    document->m_dwID = Number<DWORD>(ExpectedAttribute(startTag, "id"));
    document->m_wDocType = Number<WORD>(ExpectedAttribute(startTag, "type"));
    const DWORD dwTimeStamp = Ms(ExpectedAttribute(startTag, "timestamp"));
    if (document->m_dwID == 0) {
        // A made-up id that other documents of the session are unlikely to
        // use; never 0 again, in the first millisecond.
        document->m_dwID = std::max<DWORD>(get_tick_count(), 1);
    }
    const WORD wDocType = document->m_wDocType;
    const DWORD dwDocID = document->m_dwID;
    // Filed ahead of its pages, because entries with the same time keep the order in which they
    // were filed: a document and its first page, both at 0, come out document first.
    FileRecord(document, dwTimeStamp, dwTimeStamp);
    // The search begins after the start tag, and a page that cannot be filed does not stop the
    // following ones.
    ForEachElement(text, startTag.size(), text.size(), "page", ELEMENT_SELF_CLOSING,
                   [this, wDocType, dwDocID](const std::string& page) {
                       CreatePagePdu(page, wDocType, dwDocID);
                       return RV_OK;
                   });
    return RV_OK;
}

int CXmlReader::CreatePagePdu(const std::string& text, WORD /*wDocType*/, DWORD dwDocID)
{
    CPageDataInfo* page = new CPageDataInfo;
    page->m_dwType = DATA_PAGE;
    page->m_dwID = Number<DWORD>(ExpectedAttribute(text, "id"));
    page->m_strInfo = OptionalAttribute(text, "title");
    page->m_strThumb = OptionalAttribute(text, "thumb");
    page->m_dwHeight = Number<DWORD>(ExpectedAttribute(text, "height"));
    page->m_dwWidth = Number<DWORD>(ExpectedAttribute(text, "width"));
    page->m_strUrl = OptionalAttribute(text, "url");
    page->m_bSpeedUp = OptionalAttribute(text, "speedup") == "true" ? 1 : 0;
    page->m_wStep = Number<WORD>(OptionalAttribute(text, "step"));
    // m_page_content, set by Parse, decides the source. "content" is expected and its absence
    // reported, while "hls" may be missing without notice.
    const std::string content = m_page_content ? ExpectedAttribute(text, "content") : OptionalAttribute(text, "hls");
    const std::string pageText = OptionalAttribute(text, "text");
    // The page's text is a file name here, so it joins the list of side files instead of the
    // record.
    if (!pageText.empty()) {
        m_side_files.push_back(pageText);
    }
    // The key needs the document's id as well, since page ids are only looked up within their
    // document. Without a slide m_strPageXml is left as constructed.
    const auto slide = m_page_slides.find(CDocumentPageID{dwDocID, page->m_dwID});
    if (slide != m_page_slides.end()) {
        page->m_strPageXml = kDeclaration + slide->second;
    }
    const DWORD dwStart = Ms(ExpectedAttribute(text, "starttimestamp"));
    const DWORD dwStop = Ms(ExpectedAttribute(text, "stoptimestamp"));
    // A page covers a span, so unlike most records here it is filed with a stop of its own.
    FileRecord(page, dwStart, dwStop, content);
    return RV_OK;
}

int CXmlReader::CreateAsPdu(const std::string& text)
{
    if (text.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    // All five values are required before anything is stored, so a failure leaves neither an
    // interval without its records nor a start without its stop.
    std::string width, height, fps, start, stop;
    if (!GetAttributes(text, {{"width", &width}, {"height", &height}, {"fps", &fps}, {"timestamp", &start},
                              {"stop", &stop}})) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_INVALID_STATE;
    }
    CASTime share;
    share.m_dwStart = Ms(start);
    // The share ends just before its written stop; a stop of 0 stays at 0.
    const DWORD dwStopMs = Ms(stop);
    // A share written as 10 to 20 seconds is kept as 10000 to 19999. One that follows directly,
    // from 20000, then has its start record after this stop record on the timeline.
    share.m_dwStop = dwStopMs > 0 ? dwStopMs - 1 : 0;
    share.m_dwWidth = Number<DWORD>(width);
    share.m_dwHeight = Number<DWORD>(height);
    // The interval is kept in addition to the two timeline records, with the same start and stop.
    m_as_times.push_back(share);

    CASStartData* startRecord = new CASStartData;
    startRecord->m_dwType = DATA_AS_START;
    startRecord->m_dwWidth = share.m_dwWidth;
    startRecord->m_dwHeight = share.m_dwHeight;
    startRecord->m_dwFps = Number<DWORD>(fps);
    FileRecord(startRecord, share.m_dwStart, share.m_dwStart);
    // The stop carries nothing but its type; the size and frame rate are in the start record.
    CDataInfo* stopRecord = new CDataInfo;
    stopRecord->m_dwType = DATA_AS_STOP;
    FileRecord(stopRecord, share.m_dwStop, share.m_dwStop);
    return RV_OK;
}

int CXmlReader::CreateVideoKeyPdu(const std::string& text, DWORD& dwTimeStamp)
{
    if (text.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    std::string timeStamp, filePos;
    if (!GetAttributes(text, {{"timestamp", &timeStamp}, {"filepos", &filePos}})) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_INVALID_STATE;
    }
    CVideoKeyTimeStampPos key;
    // Key frames do not go on the timeline. They are gathered in m_video_keys as pairs of time and
    // file position.
    key.m_dwTimeStamp = SecondsToMsSingle(ReadSeconds(timeStamp));
    key.m_dwFilePos = Number<DWORD>(filePos);
    std::string isConfig;
    // Optional: when it is missing, the key keeps the default of its type.
    if (RV_SUCCEEDED(GetAttribute(text, "isconfig", isConfig))) {
        key.m_byIsConfig = Number<BYTE>(isConfig);
    }
    m_video_keys.push_back(key);
    dwTimeStamp = key.m_dwTimeStamp;
    return RV_OK;
}

int CXmlReader::CreateDocPageInfo(const std::string& text)
{
    std::string docID, pageID, slide;
    size_t end = 0;
    // The whole "slide" element is kept as text, tags included, so that CreatePagePdu need only
    // put the XML declaration before it.
    if (!GetAttributes(text, {{"docid", &docID}, {"pageid", &pageID}}) ||
        RV_FAILED(FindElement(text, 0, "slide", ELEMENT_EITHER, slide, end))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    // The first description of a page counts.
    m_page_slides.emplace(CDocumentPageID{Number<DWORD>(docID), Number<DWORD>(pageID)}, slide);
    return RV_OK;
}

int CXmlReader::CreatePhotoPdu(const std::string& text)
{
    std::string file, width, height, start, stop;
    if (!GetAttributes(text, {{"file", &file}, {"width", &width}, {"height", &height}, {"starttime", &start},
                              {"stoptime", &stop}})) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    CPhotoData* photo = new CPhotoData;
    photo->m_dwType = DATA_PHOTO;
    photo->m_strInfo = file;
    photo->m_wWidth = Number<WORD>(width);
    photo->m_wHeight = Number<WORD>(height);
    // The file name is both the record's info and its content, and it is listed as a side file
    // too. The list entry shares the data object with the timeline, which owns it.
    m_photo_datas.push_back(FileRecord(photo, Ms(start), Ms(stop), file));
    m_side_files.push_back(file);
    return RV_OK;
}

int CXmlReader::CreateLotteryPdu(const std::string& text)
{
    std::string timeStamp, command;
    if (!GetAttributes(text, {{"timestamp", &timeStamp}, {"cmd", &command}})) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    CDataInfo* lottery = new CDataInfo;
    lottery->m_dwType = DATA_LOTTERY;
    // The command number travels in the id field, and a missing "info" gives an empty text instead
    // of a failure.
    lottery->m_dwID = Number<DWORD>(command);
    lottery->m_strInfo = OptionalAttribute(text, "info");
    FileRecord(lottery, Ms(timeStamp), Ms(timeStamp));
    return RV_OK;
}

int CXmlReader::CreateLayoutPdu(const std::string& text)
{
    std::string timeStamp;
    if (RV_FAILED(GetAttribute(text, "timestamp", timeStamp))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    CDataInfo* layout = new CDataInfo;
    layout->m_dwType = DATA_LAYOUT;
    // The layout's type travels in the id field. Only the timestamp is required, because without
    // it the record has no place on the timeline.
    layout->m_dwID = Number<DWORD>(OptionalAttribute(text, "type"));
    FileRecord(layout, Ms(timeStamp), Ms(timeStamp));
    return RV_OK;
}

int CXmlReader::CreateVideoParamPdu(const std::string& text)
{
    std::string timeStamp, width, height;
    if (!GetAttributes(text, {{"timestamp", &timeStamp}, {"width", &width}, {"height", &height}})) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    std::string fps;
    const WORD wFps = RV_SUCCEEDED(GetAttribute(text, "fps", fps)) ? Number<WORD>(fps) : kDefaultVideoParamFps;
    // Width and height pass through 16 bits here, while the header's size is read as DWORD.
    FileVideoParam(Ms(timeStamp), Number<WORD>(width), Number<WORD>(height), wFps);
    return RV_OK;
}

int CXmlReader::CreateMultiRecordPdu(const std::string& text, std::string& strAnno)
{
    std::string start, stop, media, duration;
    int rv = GetAttribute(text, "starttimestamp", start);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Checked before the stop time and the media name, so a segment of 0.004 seconds is skipped
    // with success even if those are missing. Without a "duration" the segment is not held to this
    // limit.
    if (RV_SUCCEEDED(GetAttribute(text, "duration", duration)) && ReadSeconds(duration) < kShortestSubRecord) {
        return RV_OK;
    }
    if (RV_FAILED(rv = GetAttribute(text, "stoptimestamp", stop)) ||
        RV_FAILED(rv = GetAttribute(text, "multimedia", media))) {
        return rv;
    }
    strAnno = OptionalAttribute(text, "anno");

    // The video flag follows the key list; an audio-only segment has an
    // audio index instead.
    std::string holder;
    size_t end = 0;
    BYTE bHaveVideo = 0;
    BYTE bAudioIndex = 0;
    // "videokeys" is looked for first, so a segment that has both lists counts as video and its
    // audio index is not read.
    if (RV_SUCCEEDED(FindElement(text, 0, "videokeys", ELEMENT_WITH_BODY, holder, end))) {
        bHaveVideo = 1;
    } else if (RV_SUCCEEDED(FindElement(text, 0, "audioindexs", ELEMENT_WITH_BODY, holder, end))) {
        bAudioIndex = 1;
    }
    CSmartPointer<CSubRecord> record(new CSubRecord(Ms(start), Ms(stop), media, bHaveVideo));
    if (bHaveVideo || bAudioIndex) {
        // The holder's own start tag begins with "<videokey" too: read after it.
        ParseVideoKeyModule(holder, holder.find('>'), holder.size(), bAudioIndex);
        // ParseVideoKeyModule appends to the shared m_video_keys, so the keys have to pass to this
        // record before the next sub-recording is read, or they would mix.
        record->SwapVideoKeys(m_video_keys);
    }
    m_records.push_back(record);
    return RV_OK;
}

int CXmlReader::CreateBrowerPdu(const std::string& text)
{
    std::string timeStamp;
    if (RV_FAILED(GetAttribute(text, "timestamp", timeStamp))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_ERROR_FAILURE;
    }
    // The address is taken from the CDATA section as written, with no decoding. An element without
    // a complete section is accepted but files nothing.
    const size_t open = text.find(kCdataStart);
    if (open == std::string::npos) {
        return RV_OK;
    }
    // Skips the nine characters of the opening mark, so "<![CDATA[abc]]>" yields "abc". The end is
    // searched from here on.
    const size_t from = open + kCdataStart.size();
    const size_t close = text.find(kCdataEnd, from);
    if (close == std::string::npos) {
        return RV_OK;
    }
    CDataInfo* url = new CDataInfo;
    url->m_dwType = DATA_BROWSER_URL;
    url->m_strInfo = text.substr(from, close - from);
    FileRecord(url, Ms(timeStamp), Ms(timeStamp));
    return RV_OK;
}

int CXmlReader::CreateCommPdu(const std::string& text, const std::string& moduleName)
{
    std::string timeStamp;
    // Tested before the vote switch, so even a vote that would be left out fails the module when
    // it has no timestamp.
    const int rv = GetAttribute(text, "timestamp", timeStamp);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Votes and surveys are left out with success, so the other commands and modules are still
    // read.
    if (!m_keep_vote && (moduleName == "vote" || moduleName == "survey")) {
        return RV_OK;
    }
    const DWORD dwTimeStamp = Ms(timeStamp);
    // Branches off before the prefix lookup, which has no entry for annotations and would fail.
    if (moduleName == "annotation") {
        return CreateAnnoPdu(text, dwTimeStamp);
    }
    DWORD dwType = DATA_NONE;
    const char* prefix = ModulePrefix(moduleName, dwType);
    if (!prefix) {
        RV_LOG_WARN_THIS("CXmlReader::CreateCommPdu, don't support module=" << moduleName);
        return RV_ERROR_INVALID_STATE;
    }
    CDataInfo* command = new CDataInfo;
    command->m_dwType = dwType;
    // The command's own element is kept unchanged between the module's start and end tags.
    command->m_strInfo = prefix + text + kModuleEnd;
    FileRecord(command, dwTimeStamp, dwTimeStamp);
    return RV_OK;
}

// Annotations may come in parts: "begin" opens one (closing any still open),
// further parts add their <p> bodies, and "end" files it at its own time.
int CXmlReader::CreateAnnoPdu(const std::string& text, DWORD dwTimeStamp)
{
    std::string flag;
    CUtilAPI::XMLGetAttribute(text, "flag", flag);
    // Without a flag the annotation is complete in one command, so the element is wrapped whole.
    // It leaves an annotation that is still open in parts untouched.
    if (flag.empty()) {
        CDataInfo* annotation = new CDataInfo;
        annotation->m_dwType = DATA_ANNOTATION;
        annotation->m_strInfo = std::string(kDeclaration) + kAnnotationStart + text + kModuleEnd;
        FileRecord(annotation, dwTimeStamp, dwTimeStamp);
        return RV_OK;
    }
    // Takes all from the first "<p>" to the last "</p>": a command holding "<p>a</p><p>b</p>"
    // gives just that text. A command without such a body is passed over, whatever its flag.
    const size_t partsFrom = text.find(kPartStart);
    const size_t partsTo = text.rfind(kPartEnd);
    if (partsFrom == std::string::npos || partsTo == std::string::npos || partsTo < partsFrom) {
        return RV_OK;
    }
    const std::string parts = text.substr(partsFrom, partsTo + kPartEnd.size() - partsFrom);
    if (flag == "begin") {
        // The open annotation never got its "end", so it is closed with the parts it has and filed
        // at the time of the new "begin". release() hands the object over to the timeline; keeping
        // it here as well would delete it twice.
        if (m_pending_anno) {
            m_pending_anno->m_strInfo += kCommandModuleEnd;
            FileRecord(m_pending_anno.release(), dwTimeStamp, dwTimeStamp);
        }
        // The start tag without its flag attribute.
        const size_t gt = text.find('>');
        const size_t flagAt = text.find("flag");
        // Finds the two quotes round the flag's value. Each search runs only if the one before
        // succeeded, so one check of close covers them all.
        const size_t open = flagAt == std::string::npos ? flagAt : text.find('"', flagAt);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        // The value has to end inside the start tag; otherwise the cut below would reach into the
        // body, and no annotation is opened.
        if (gt == std::string::npos || close == std::string::npos || close > gt) {
            return RV_OK;
        }
        m_pending_anno.reset(new CDataInfo);
        m_pending_anno->m_dwType = DATA_ANNOTATION;
        // Joins what stands before the flag to what follows its closing quote, the ">" included:
        // from <command flag="begin" id="7"> remains <command  id="7">. The command is left open
        // for further parts.
        m_pending_anno->m_strInfo = std::string(kDeclaration) + kAnnotationStart + text.substr(0, flagAt) +
                                    text.substr(close + 1, gt - close) + parts;
        return RV_OK;
    }
    // A further part or an "end" with no annotation open has nothing to join and is dropped.
    if (!m_pending_anno) {
        return RV_OK;
    }
    m_pending_anno->m_strInfo += parts;
    // A "begin" at 1000 with "<p>a</p>" and an "end" at 3000 with "<p>b</p>" make one record at
    // 3000 that holds both. Any other flag only adds its parts and leaves the annotation open.
    if (flag == "end") {
        m_pending_anno->m_strInfo += kCommandModuleEnd;
        FileRecord(m_pending_anno.release(), dwTimeStamp, dwTimeStamp);
    }
    return RV_OK;
}
