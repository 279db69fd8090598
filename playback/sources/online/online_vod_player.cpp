// The online reader's object, its index stage and Init handshake, and the
// downloads of the FLV, page and side files over its two requests.
#include "playback/sources/online/online_vod_player.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/whole_file.h"
#include "http/http_log_text.h"
#include "playback/cache/file_kind.h"
#include "playback/sources/online/flv_part_check.h"

namespace {

// Recordings kept under "start…record.gv" names are served from "nor/".
const char kGvRecordName[] = "record.gv";
const char kGvPrefix[] = "start";
const char kNorFolder[] = "/nor";

// Follows a symbolic link, so a link to a non-empty regular file passes; a folder, an empty file
// or a path that can't be read doesn't.
bool IsNonEmptyFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The fault of a transfer that could not start: the request says a save
// file it cannot open so, a fault of the folder's.
int StartFault(int rv)
{
    return rv == RV_ERROR_FAILURE ? RV_ERROR_FILE_OPEN : rv;
}

}  // namespace

// The caller owns the reader it gets; when InitPrepare fails, the unique_ptr deletes the reader
// and the caller gets null. With bComplete the index is read before this returns: its result is
// stored until Init is called, but a bad index can already reach the sink through OnStatus.
IDFlvReader* CreateOnlineVodReader(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                                   const std::string& strSavePath, BOOL bMobile, BOOL bDocBySwf,
                                   const std::string& strChatID, BOOL bComplete)
{
    std::unique_ptr<COnlineVodPlayer> reader(new COnlineVodPlayer(bComplete ? 1 : 0));
    if (RV_FAILED(reader->InitPrepare(pSink, strRequestFile, strSavePath, bMobile, bDocBySwf, strChatID))) {
        return nullptr;
    }
    return reader.release();
}

COnlineVodPlayer::COnlineVodPlayer(BYTE bComplete) : m_bComplete(bComplete) {}

// Both requests report back to this object and the timers call into it, so each is stopped before
// the members go away.
COnlineVodPlayer::~COnlineVodPlayer()
{
    RV_LOG_INFO_THIS("COnlineVodPlayer::~COnlineVodPlayer");
    for (CSmartPointer<CHttpSimpleGet>* request : {&m_main_request, &m_page_request}) {
        if (request->Get()) {
            (*request)->Destroy();
            *request = nullptr;
        }
    }
    m_timerRetry.Cancel();
    m_timerPlay.Cancel();
    m_timerWait.Cancel();
    m_timerEnd.Cancel();
    m_timerPageRetry.Cancel();
}

// Prepares the reader once, while m_ps is still PS_NONE, and starts the index stage. A complete
// recording's index is parsed from the folder right here; otherwise a transfer is started and
// OnEnd goes on from there. RV_OK means only that the stage began: whether the index was usable is
// told later through OnInit.
int COnlineVodPlayer::InitPrepare(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                                  const std::string& strSavePath, BOOL /*bMobile*/, BOOL bDocBySwf,
                                  const std::string& strChatID)
{
    RV_ASSERT_RETURN(m_ps == PS_NONE, RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(strRequestFile.length() > 0, RV_ERROR_INVALID_ARG);
    // Files are written into the folder: it must be a folder of its own,
    // never "/" and never reached through "..".
    if (strSavePath.empty() || strSavePath[0] != '/' || !IsSafeFolderPath(strSavePath)) {
        RV_LOG_WARN_THIS("COnlineVodPlayer::InitPrepare, refused save folder=" << strSavePath);
        return RV_ERROR_INVALID_ARG;
    }
    m_pSink = pSink;
    m_strSavePath = strSavePath;
    // File names are appended to the folder as they are, so it has to end in a slash.
    if (m_strSavePath.back() != '/') {
        m_strSavePath += '/';
    }
    // RemoveLeftOvers takes no folder of its own, so SetFolder comes first, and both run before
    // any request of this reader starts.
    m_transfers.SetFolder(m_strSavePath);
    m_transfers.RemoveLeftOvers();
    // FALSE means that neither the index result nor the Init call has come; HandshakeInit and Init
    // both read and set it.
    m_bCanCallInit = FALSE;
    m_bDocBySwf = bDocBySwf;
    m_strRequestFile = strRequestFile;
    // Splits at the last slash: "a/b/index.xml" gives the base "a/b/" and the index name
    // "index.xml". Media and pages are later fetched relative to that base.
    const size_t slash = strRequestFile.rfind('/');
    if (slash == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    m_strBaseURL = strRequestFile.substr(0, slash + 1);
    m_strIndexName = strRequestFile.substr(slash + 1);
    // The name has no slash by now but could still be one such as "..", and it is about to be
    // joined to the save folder.
    if (!IsSafeRelativePath(m_strIndexName)) {
        RV_LOG_WARN_THIS("COnlineVodPlayer::InitPrepare, refused index name=" << m_strIndexName);
        return RV_ERROR_INVALID_ARG;
    }
    m_pageIndex.Clear();
    // Null means a recording of one FLV; GetXML sets it when the index carries a list of records.
    m_pRecords = nullptr;
    m_bChatByID = !strChatID.empty();
    m_strChatID = strChatID;

    // Made even for a complete recording, because its index may name another one, and GetXML then
    // asks for that through this request.
    m_main_request = new CHttpSimpleGet;
    if (m_bComplete) {
        GetXML(m_strSavePath + m_strIndexName);
        return RV_OK;
    }
    m_strIndexURL = m_strRequestFile;
    m_bIndexForced = TRUE;
    return AskForIndex();
}

// Used for the first try, for each retry and for a redirected index; only m_strIndexURL and
// m_bIndexForced differ between them. m_main_request must exist. The bytes go to a transfer path,
// and OnEnd moves them to their lasting name.
int COnlineVodPlayer::AskForIndex()
{
    std::string path;
    if (!TransferPathOf(m_strIndexName, path)) {
        return RV_ERROR_FAILURE;
    }
    return m_main_request->Init(m_strIndexURL, path, this, m_bIndexForced, TRUE);
}

// Failed() is called before Spent() so that this failure counts too. While tries are left the
// index is asked for again after the pace's wait; otherwise the stage is closed by PS_INIT, and
// later callbacks are no longer taken for the index's.
void COnlineVodPlayer::OnIndexFailed(int nCode)
{
    const CTimeValueWrapper wait = m_indexPace.Failed();
    // A forced transfer says a lost connection only once it waited it out.
    if (m_indexPace.Spent() || (m_bIndexForced && !IsServerAnswerFault(nCode))) {
        m_ps = PS_INIT;
        FailIndex(nCode);
        return;
    }
    RV_LOG_WARN_THIS("COnlineVodPlayer, index transfer failed, asked again in " << wait.GetTotalInMsec()
                                                                                 << " ms, code=" << nCode);
    // The same timer serves FLV retries; OnRetryTimer tells the two apart by m_ps.
    m_timerRetry.Schedule(this, wait, 1);
}

// Tells the failure twice over: at once as a status, and as the result of Init, which waits until
// Init has been called.
void COnlineVodPlayer::FailIndex(int nCode)
{
    SayFault(m_strIndexName, nCode);
    HandshakeInit(nCode);
}

// Reads an index file, whether found in the folder or just brought by a transfer. An index that
// only names another one starts a new transfer and leaves the stage open, so this runs again when
// that one ends. Otherwise the names are checked, the records noted and Init answered.
void COnlineVodPlayer::GetXML(const std::string& strPath)
{
    const int rv = m_xmlReader.Parse(strPath, TRUE, m_bDocBySwf, m_bChatByID);
    if (RV_FAILED(rv)) {
        FailIndex(rv);
        return;
    }
    const std::string redirect = m_xmlReader.GetNormalXML();
    if (!redirect.empty()) {
        remove(strPath.c_str());
        if (!IsSafeRelativePath(redirect)) {
            RV_LOG_WARN_THIS("COnlineVodPlayer::GetXML, refused index name=" << redirect);
            m_ps = PS_INIT;
            FailIndex(RV_ERROR_INVALID_ARG);
            return;
        }
        std::string name = redirect;
        const size_t slash = name.rfind('/');
        // The folder of the new name moves the base as well: with base "a/" and the name
        // "x/y.xml", the index is asked for at "a/x/y.xml" and the media later under "a/x/".
        // m_strIndexName stays as it was, so the new index is kept under the requested name, the
        // one a complete reader opens.
        if (slash != std::string::npos) {
            m_strBaseURL += name.substr(0, slash + 1);
            name = name.substr(slash + 1);
        }
        m_strIndexURL = m_strBaseURL + name;
        m_bIndexForced = FALSE;
        // The new address gets its full number of tries, whatever the first one used up.
        m_indexPace.Reset();
        const int started = AskForIndex();
        if (RV_FAILED(started)) {
            RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
            // Nothing else would ever answer Init.
            m_ps = PS_INIT;
            FailIndex(StartFault(started));
        }
        return;
    }
    m_ps = PS_INIT;
    // Runs before NoteFolderNames, while m_folderNames is still empty, so here SavePathOf refuses
    // a name only for being unsafe as a path.
    if (!MediaNamesAreSafe()) {
        FailIndex(RV_ERROR_INVALID_ARG);
        return;
    }
    NoteFolderNames();
    m_xmlReader.GetChatFile(m_strChatFile);
    m_xmlReader.GetAnnoFile(m_strAnnoFile);
    RV_LOG_INFO_THIS("COnlineVodPlayer::GetXML ChatFile=" << m_strChatFile << " AnnoInFile=" << m_strAnnoFile);
    if (m_xmlReader.IsNewVersion()) {
        // Points into m_xmlReader's own list, so it holds only as long as that list is left in
        // place.
        m_pRecords = &m_xmlReader.GetRecords();
    }
    m_byAudioKind = m_xmlReader.GetAudioType() == FLV_SOUND_AAC ? 2 : 1;
    if (m_bChatByID && m_xmlReader.IsHaveNoChatWithRecord()) {
        StartChatFetch();
    }
    HandshakeInit(RV_OK);
}

// A single unsafe media name refuses the whole recording. The paths built here are thrown away;
// only SavePathOf's verdict counts.
bool COnlineVodPlayer::MediaNamesAreSafe() const
{
    std::string path;
    if (!m_xmlReader.IsNewVersion()) {
        return SavePathOf(m_xmlReader.GetMainFlvFileName(), path);
    }
    for (const CSmartPointer<CSubRecord>& record : m_xmlReader.GetRecords()) {
        if (!SavePathOf(record->GetRecordFile(), path)) {
            return false;
        }
    }
    return true;
}

// Collects the names that must be folders because other files lie below them. A file saved under
// such a name would stand where the folder is needed, so SavePathOf refuses it from here on.
void COnlineVodPlayer::NoteFolderNames()
{
    std::list<std::string> files;
    m_xmlReader.GetPageURL(files);
    std::vector<std::string> parts;
    if (m_xmlReader.IsNewVersion()) {
        m_xmlReader.GetMultiMediaFiles(parts);
    } else {
        parts.push_back(m_xmlReader.GetMainFlvFileName());
    }
    std::vector<std::string> names(files.begin(), files.end());
    names.insert(names.end(), parts.begin(), parts.end());
    for (const std::string& name : names) {
        // Notes each leading folder of a name: "a/b/c.swf" adds "a" and then "a/b", but not the
        // file itself.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            m_folderNames.insert(name.substr(0, slash));
        }
    }
    // The media come first: a part keeps its name, and the files named
    // below it cannot be kept.
    for (const std::string& part : parts) {
        m_folderNames.erase(part);
    }
    // Page files that clash with a folder are given up and reported now, before anything asks for
    // them.
    for (const std::string& name : files) {
        if (m_folderNames.count(name) > 0) {
            m_pageTries.GiveUp(name);
            SayFault(name, RV_ERROR_FILE_OPEN);
        }
    }
}

void COnlineVodPlayer::StartChatFetch()
{
    const CVodChatInfo* info = GetChatDownloadInfo();
    m_pVodChat = new CVodChat;
    m_pVodChat->Init(info->m_strURL, m_strChatID, info->m_llUserID, info->m_llSiteID, m_strSavePath + "chat.xml",
                     m_xmlReader.GetStartTime(), m_xmlReader.GetEndTime(), this);
}

// Init is answered once both the index result and the caller's Init are in, in either order. If
// the result is first, it is stored and Init reports it; if Init is first, it sets the flag and
// the result is reported from here.
void COnlineVodPlayer::HandshakeInit(int nResult)
{
    if (!m_bCanCallInit) {
        m_bCanCallInit = TRUE;
        m_nInitResult = nResult;
        return;
    }
    ReportInit(nResult);
}

void COnlineVodPlayer::ReportInit(int nResult)
{
    if (!m_pSink) {
        return;
    }
    if (RV_FAILED(nResult)) {
        m_pSink->OnInit(nResult, 0, 0, 0, 0, 0, nullptr, FLV_SOUND_SPEEX, FLV_VIDEO_CODEC_AVC);
        return;
    }
    m_pSink->OnInit(RV_OK, 1, m_xmlReader.HaveVideo(0, 0) ? 1 : 0,
                    static_cast<WORD>(m_xmlReader.GetVideoWidth(1, 0)),
                    static_cast<WORD>(m_xmlReader.GetVideoHeight(1, 0)), m_xmlReader.GetTotalTimeStamp(), nullptr,
                    static_cast<FlvSoundType>(m_xmlReader.GetAudioType()), FLV_VIDEO_CODEC_AVC);
}

// Returns RV_OK whatever the index gave; the real result goes to the sink's OnInit. That call is
// made from inside this one when the index stage has already ended, so the sink must be ready for
// it before calling Init.
int COnlineVodPlayer::Init(DWORD /*dwIndex*/, BOOL bDocByData, BOOL bDocBySwf)
{
    m_bDocByData = bDocByData;
    m_bDocBySwf = bDocBySwf;
    m_fSpeed = 1.0f;
    if (!m_bCanCallInit) {
        m_bCanCallInit = TRUE;
        return RV_OK;
    }
    ReportInit(m_nInitResult);
    return RV_OK;
}

void COnlineVodPlayer::OnChatGetEnd(const std::string& strChatFile)
{
    // Its lines since the seek come in their turn, those play passed at
    // once, the held event among them; nothing handed out comes again.
    m_xmlReader.NotifyFileDownload(strChatFile, PlayedTime(), m_pCurDataItem);
}

// Finds the record play needs at a time: the one that covers it or, in a gap, the next one to
// start. With records 0-1000 and 1500-3000, time 500 gives the first, 1000 and 1200 give the
// second, and 3000 gives none. The first match wins, so the list has to be in time order. strName
// must come in empty, as being filled is the only sign of success.
int COnlineVodPlayer::GetSubFlvInfo(DWORD dwTimeStamp, std::string& strName, DWORD& dwStart, DWORD& dwStop,
                                    DWORD& dwIndex, const std::string& strPassOver) const
{
    if (m_pRecords) {
        DWORD position = 0;
        for (const CSmartPointer<CSubRecord>& record : *m_pRecords) {
            const DWORD start = record->GetStartTimeStamp();
            const DWORD stop = record->GetStopTimeStamp();
            const bool inside = start <= dwTimeStamp && dwTimeStamp < stop && record->GetRecordFile() != strPassOver;
            if (inside || dwTimeStamp <= start) {
                strName = record->GetRecordFile();
                dwStart = start;
                dwStop = stop;
                dwIndex = position;
                break;
            }
            ++position;
        }
    }
    return strName.empty() ? RV_ERROR_FAILURE : RV_OK;
}

// 0 stands for a position without a record, and for a recording without a record list.
DWORD COnlineVodPlayer::GetLastTimeStampOfSub(DWORD dwIndex) const
{
    if (!m_pRecords || dwIndex >= m_pRecords->size()) {
        return 0;
    }
    auto it = m_pRecords->begin();
    std::advance(it, dwIndex);
    return (*it)->GetStopTimeStamp();
}

// Gives the lasting path of a file in the save folder. strPath is left untouched when the name is
// refused, so callers must look at the result first.
bool COnlineVodPlayer::SavePathOf(const std::string& strName, std::string& strPath) const
{
    if (!IsSafeRelativePath(strName)) {
        RV_LOG_WARN_THIS("COnlineVodPlayer, refused file name=" << strName);
        return false;
    }
    if (m_folderNames.count(strName) > 0) {
        RV_LOG_WARN_THIS("COnlineVodPlayer, refused file name, the folder of other files=" << strName);
        return false;
    }
    strPath = m_strSavePath + strName;
    return true;
}

// Gives the path a transfer writes to, which is apart from the lasting one until OnEnd has the
// finished file kept. The name passes the same checks as in SavePathOf.
bool COnlineVodPlayer::TransferPathOf(const std::string& strName, std::string& strPath)
{
    if (!SavePathOf(strName, strPath)) {
        return false;
    }
    strPath = m_transfers.PathOf(strName);
    return !strPath.empty();
}

// True means that no transfer is needed, which is not quite the same as the file being there: a
// refused name also gives true. Callers that go on to use the file ask SavePathOf as well.
bool COnlineVodPlayer::IsDownloaded(const std::string& strName) const
{
    if (strName.empty()) {
        return false;
    }
    std::string path;
    // A name that would leave the folder is never fetched: nobody waits for it.
    if (!SavePathOf(strName, path)) {
        return true;
    }
    // Only a cached recording's files are whole on disk before they are
    // fetched; a file of this session counts once its transfer ended.
    return IsDone(path) || (m_bComplete && IsNonEmptyFile(path) && FileCouldBe(KindOfName(strName), path));
}

bool COnlineVodPlayer::IsDone(const std::string& strPath) const
{
    // The whole path: "1.flv" is not done because "seg1.flv" is.
    return std::find(m_listDoneFile.begin(), m_listDoneFile.end(), strPath) != m_listDoneFile.end();
}

bool COnlineVodPlayer::IsPartInFolder(const std::string& strName) const
{
    std::string path;
    // A refused name counts as downloaded, so the path is asked for separately. Such a part ends
    // as not in the folder, and FetchPart then gives it up.
    if (!IsDownloaded(strName) || !SavePathOf(strName, path)) {
        return false;
    }
    // One that came in this session was looked at as it came.
    if (IsDone(path) || CouldBeFlvPart(path, LastIndexedPosition(strName))) {
        return true;
    }
    RV_LOG_WARN_THIS("COnlineVodPlayer, the folder's file can't be the part, fetched again, file=" << strName);
    return false;
}

// Takes the largest position rather than the last entry, so the order of the keys doesn't matter.
// Keys at 13, 90000 and 45000 give 90000; a file of exactly 90000 bytes then fails the check in
// IsPartInFolder, and one of 90001 passes its size test. An unknown part or one without keys gives
// 0.
DWORD COnlineVodPlayer::LastIndexedPosition(const std::string& strName) const
{
    const std::list<CVideoKeyTimeStampPos>* keys = &m_xmlReader.GetVideoKeyFrameTimestamp();
    if (m_pRecords) {
        const auto record = std::find_if(m_pRecords->begin(), m_pRecords->end(),
                                         [&](const CSmartPointer<CSubRecord>& r) { return r->GetRecordFile() == strName; });
        if (record == m_pRecords->end()) {
            return 0;
        }
        keys = &(*record)->GetVideoKeys();
    }
    DWORD last = 0;
    for (const CVideoKeyTimeStampPos& key : *keys) {
        last = std::max(last, key.m_dwFilePos);
    }
    return last;
}

// Makes the part at a position, and the pages shown during it, come into the folder. The part is
// started on the main request and the pages on the page request, so the two run side by side. It
// can be called again freely: the position already in hand is ignored, and so is one past the last
// record.
void COnlineVodPlayer::Download(DWORD dwIndex)
{
    if (static_cast<int>(dwIndex) == m_nIndex && dwIndex != kAllOnes) {
        return;
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::Download,nIndex=" << static_cast<int>(dwIndex));
    // This call replaces whatever position was waiting for a retry.
    m_timerRetry.Cancel();
    std::string flv;
    if (!m_pRecords) {
        flv = m_xmlReader.GetMainFlvFileName();
        m_xmlReader.GetPageURL(m_listPageFile, 0, kAllOnes);
    } else {
        if (dwIndex >= m_pRecords->size()) {
            return;
        }
        // A part still in transfer isn't cut off. The wanted position is remembered in m_nIndex
        // and the timer asks for it again; a later call with another position overwrites it, so
        // the latest one wins.
        if (m_main_request.Get() && m_main_request->IsDownloading()) {
            m_nIndex = static_cast<int>(dwIndex);
            m_timerRetry.Schedule(this, CTimeValueWrapper(kRetrySeconds), 1);
            return;
        }
        m_nIndex = static_cast<int>(dwIndex);
        auto it = m_pRecords->begin();
        std::advance(it, dwIndex);
        flv = (*it)->GetRecordFile();
        // The last sub-record's pages run to the index's end: a page shown
        // at or after the media's end is shown before the stop.
        const bool last = dwIndex + 1 == m_pRecords->size();
        m_xmlReader.GetPageURL(m_listPageFile, (*it)->GetStartTimeStamp(),
                               last ? kAllOnes : (*it)->GetStopTimeStamp());
    }
    OrderPageFiles();

    std::string names;
    for (const std::string& name : m_listPageFile) {
        names += name + ",";
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::Download GetPageURL current data list=[" << names << "]");
    RV_LOG_INFO_THIS("COnlineVodPlayer::Download flvname:" << flv << "baseurl:" << AddressForLog(m_strBaseURL));

    // With the base "a/b/", a part named "start7record.gv.flv" moves the base to "a/b/nor/". The
    // base is shared, so pages and side files asked for afterwards come from there too. The search
    // for "/nor" keeps the folder from being added again with the next part.
    if (flv.find(kGvRecordName) != std::string::npos && flv.compare(0, strlen(kGvPrefix), kGvPrefix) == 0 &&
        m_strBaseURL.find(kNorFolder) == std::string::npos) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::Download fixBaseURL pre=" << AddressForLog(m_strBaseURL));
        m_strBaseURL += "nor/";
        RV_LOG_INFO_THIS("COnlineVodPlayer::Download fixBaseURL after=" << AddressForLog(m_strBaseURL));
    }

    if (!IsPartInFolder(flv)) {
        FetchPart(flv);
    }

    // A page transfer is running; when it ends or fails, StartNextPage takes up the list as it now
    // stands.
    if (!m_strPageFile.empty()) {
        return;
    }
    if (!m_listPageFile.empty()) {
        if (!m_page_request.Get()) {
            m_page_request = new CHttpSimpleGet;
        }
        StartNextPage();
    }
}

// Starts the transfer of one part. A part that can't be started is given up at once, which also
// stops play if play is waiting for it.
void COnlineVodPlayer::FetchPart(const std::string& strName)
{
    std::string path;
    if (!TransferPathOf(strName, path)) {
        GiveUpFlv(strName, RV_ERROR_FILE_OPEN);
        return;
    }
    // An idle request is used again; a busy one is destroyed and replaced, so its part can no
    // longer report into this one's transfer.
    if (!m_main_request.Get() || m_main_request->IsDownloading()) {
        if (m_main_request.Get()) {
            m_main_request->Destroy();
        }
        m_main_request = new CHttpSimpleGet;
    }
    // Failures are asked again here at their pace and then given up, so the
    // request itself reports every failed attempt.
    const int rv = m_main_request->Init(m_strBaseURL + strName, path, this, FALSE, !m_xmlReader.SingleTimeStamp());
    if (RV_FAILED(rv)) {
        GiveUpFlv(strName, StartFault(rv));
        return;
    }
    // Set only once the transfer has started: the failure paths read it to learn which part they
    // are about.
    m_strDownloadingFLV = strName;
}

void COnlineVodPlayer::OrderPageFiles()
{
    if (m_listPageFile.size() <= 1) {
        return;
    }
    // Pages first, latest first; the side files stay behind them.
    std::list<std::string> pages;
    std::list<std::string> sides;
    // With the pages p1, p2 and p3 and the chat file after p1, the result is p3, p2, p1, chat:
    // push_front turns the pages round, while the side files keep their order.
    for (const std::string& name : m_listPageFile) {
        if (name == m_strAnnoFile || name == m_strChatFile) {
            sides.push_back(name);
        } else {
            pages.push_front(name);
        }
    }
    pages.splice(pages.end(), sides);
    m_listPageFile.swap(pages);
}

// Goes through the list until one transfer starts or nothing is left. m_strPageFile names the
// running transfer and is empty when there is none, so callers must find or make it empty first,
// and m_page_request must exist if a file has to be fetched.
void COnlineVodPlayer::StartNextPage()
{
    while (!m_listPageFile.empty()) {
        const std::string name = m_listPageFile.front();
        m_listPageFile.pop_front();
        std::string path;
        if (IsDownloaded(name)) {
            // Another player of the folder may have brought it meanwhile;
            // a name the folder cannot take is never fetched.
            if (SavePathOf(name, path)) {
                MergeSideFile(path);
            } else {
                m_pageTries.GiveUp(name);
            }
            continue;
        }
        // Dropped from the list but not lost: AwaitPageFile asks for it again when its event comes
        // up.
        if (m_pageTries.Resting(name)) {
            continue;
        }
        // A failed transfer is reported, and asked for again here a few times.
        const int rv = TransferPathOf(name, path) ? m_page_request->Init(m_strBaseURL + name, path, this, FALSE, TRUE)
                                                  : RV_ERROR_FAILURE;
        if (RV_SUCCEEDED(rv)) {
            m_strPageFile = name;
            m_pageTries.Asking(name);
            return;
        }
        RV_LOG_WARN_THIS("COnlineVodPlayer, can't start file=" << name);
        m_pageTries.GiveUp(name);
        SayFault(name, StartFault(rv));
    }
}

// Puts a file on the list at most once. One in transfer or waiting for its retry is left alone;
// one already listed is moved to the front or the back. The running transfer is never broken off,
// so even a first place means next, not now.
void COnlineVodPlayer::Ask(const std::string& strName, bool bFirst)
{
    const bool retrying =
        std::find(m_listPageRetry.begin(), m_listPageRetry.end(), strName) != m_listPageRetry.end();
    if (strName == m_strPageFile || retrying) {
        return;
    }
    m_listPageFile.remove(strName);
    if (bFirst) {
        m_listPageFile.push_front(strName);
    } else {
        m_listPageFile.push_back(strName);
    }
    if (!m_page_request.Get()) {
        m_page_request = new CHttpSimpleGet;
    }
    if (m_strPageFile.empty()) {
        StartNextPage();
    }
}

void COnlineVodPlayer::AskForSideFilesAgain()
{
    for (const std::string& name : m_pageTries.RenewSideFiles(m_xmlReader)) {
        Ask(name, false);
    }
}

void COnlineVodPlayer::AskForSideFiles()
{
    for (const std::string& name : CPageFileTries::SideFilesToMerge(m_xmlReader)) {
        Ask(name, false);
    }
}

// Tells whether the event's file is there: RV_OK to go on, RV_ERROR_FAILURE to wait and ask again,
// RV_ERROR_INVALID_ARG to pass the event over. Events are told apart by address, so the caller has
// to hand in the same object on each tick; a copy would be logged, and have the side files
// renewed, as if it were a new event.
int COnlineVodPlayer::AwaitPageFile(const CDataTimeStampPair& dt)
{
    const std::string& name = dt.m_strContent;
    int rv = RV_OK;
    if (!IsDownloaded(name)) {
        m_pageTries.Await(&dt, name);
        rv = m_pageTries.PassOver(&dt) ? RV_ERROR_INVALID_ARG : RV_ERROR_FAILURE;
    }
    if (rv == RV_ERROR_INVALID_ARG) {
        RV_LOG_WARN_THIS("COnlineVodPlayer::DataChange,file cannot be had, its event passed over, file="
                         << name << ", time=" << dt.m_dwStart);
    } else if (rv == RV_ERROR_FAILURE) {
        Ask(name, true);
        // Said once an event, not on every tick it waits.
        if (m_pWaitLogged != &dt) {
            m_pWaitLogged = &dt;
            RV_LOG_INFO_THIS("COnlineVodPlayer::DataChange,waiting file=" << name);
        }
    }
    // Behind the page, once an event.
    if (m_pSidesAskedAt != &dt) {
        m_pSidesAskedAt = &dt;
        AskForSideFilesAgain();
    }
    return rv;
}

// A good start needs nothing here, since OnEnd takes the file when it is complete.
void COnlineVodPlayer::OnInit(int nResult, CHttpSimpleGet* pRequest)
{
    if (RV_FAILED(nResult)) {
        RV_LOG_WARN_THIS("COnlineVodPlayer::OnInit,CAN'T get file=" << AddressForLog(pRequest->GetURL())
                                                                     << ", rv=" << nResult);
        // The request says an answer of an error status so.
        OnRequestFailed(nResult == RV_ERROR_FAILURE ? RV_ERROR_NETWORK_UNKNOWN_STATUS : nResult, pRequest);
    }
}

void COnlineVodPlayer::OnRequestFailed(int nCode, CHttpSimpleGet* pRequest)
{
    // The state is asked before the request, because the index comes over the main request too and
    // would be taken for an FLV part.
    if (m_ps == PS_NONE) {
        OnIndexFailed(nCode);
        return;
    }
    if (pRequest == m_main_request.Get()) {
        OnFlvFailed(m_strDownloadingFLV, nCode, pRequest->GetDownloadSize(), pRequest->Patience());
        return;
    }
    OnPageFailed(nCode);
}

// The name is copied and cleared first, which marks the page request as free. The failed file then
// waits in a list of its own while StartNextPage goes on, so one bad file doesn't hold up the
// rest.
void COnlineVodPlayer::OnPageFailed(int nCode)
{
    const std::string file = m_strPageFile;
    m_strPageFile.clear();
    if (m_pageTries.Failed(file)) {
        m_listPageRetry.push_back(file);
        m_timerPageRetry.Schedule(this, CPageFileTries::RetryPeriod(), 1);
    } else {
        // Its tries are spent: a page resting ahead of its event is not lost
        // yet, it is asked again when its event comes.
        if (!m_pageTries.Resting(file) || file == m_strAnnoFile || file == m_strChatFile) {
            SayFault(file, nCode);
        }
        // The chat file the index named can't be had, so the chat is fetched by its ID instead,
        // unless such a fetch was already begun.
        if (file == m_strChatFile && m_bChatByID && !m_pVodChat.Get()) {
            StartChatFetch();
        }
    }
    StartNextPage();
}

void COnlineVodPlayer::OnPageRetryTimer()
{
    // Retried files go ahead of those not yet tried. If another transfer is running they simply
    // stay in the list until it ends.
    m_listPageFile.splice(m_listPageFile.begin(), m_listPageRetry);
    if (m_page_request.Get() && m_strPageFile.empty()) {
        StartNextPage();
    }
}

void COnlineVodPlayer::OnRetryTimer()
{
    if (m_ps == PS_NONE) {
        const int rv = AskForIndex();
        if (RV_FAILED(rv)) {
            m_ps = PS_INIT;
            FailIndex(StartFault(rv));
        }
        return;
    }
    // The position is cleared before the call, because Download does nothing for the one it
    // already holds.
    const int index = m_nIndex;
    m_nIndex = kNoIndex;
    Download(static_cast<DWORD>(index));
}

// Takes the name by value: callers hand in m_strDownloadingFLV, which the first line clears.
void COnlineVodPlayer::OnFlvFailed(std::string strName, int nCode, DWORD dwHeld, const CFetchPatience& tried)
{
    m_strDownloadingFLV.clear();
    if (strName != m_strFailingFlv) {
        m_strFailingFlv = strName;
        m_flvPace.Reset();
        m_flvPatience = tried;
        m_dwFlvHeld = 0;
    }
    // More bytes than at the last failure count as progress and start the counting afresh. Failing
    // at 1000 bytes and then at 5000 resets the pace; failing at 5000 once more uses up a try.
    if (dwHeld > m_dwFlvHeld) {
        m_flvPace.Reset();
        m_flvPatience = tried;
    }
    m_dwFlvHeld = dwHeld;
    const CTimeValueWrapper wait = m_flvPace.Failed();
    RV_LOG_WARN_THIS("COnlineVodPlayer, FLV transfer failed, file=" << strName << ", code=" << nCode
                                                                      << ", failures=" << m_flvPace.Failures());
    // A fault in the server's answer ends the part once the paced tries are spent; a lost
    // connection goes on being retried until the patience is spent.
    if ((IsServerAnswerFault(nCode) && m_flvPace.Spent()) || m_flvPatience.Spent()) {
        GiveUpFlv(strName, nCode);
        return;
    }
    // The retry timer asks for the remembered position again.
    m_timerRetry.Schedule(this, wait, 1);
}

// Drops a part for now. The position is cleared so that Download will accept it again when play
// gets there. By value, since the names it may be handed are cleared at once.
void COnlineVodPlayer::GiveUpFlv(std::string strName, int nCode)
{
    m_strDownloadingFLV.clear();
    m_strFailingFlv.clear();
    m_nIndex = kNoIndex;
    if (m_main_request.Get()) {
        m_main_request->Destroy();
        m_main_request = nullptr;
    }
    // Play that waits for it would wait for ever.
    if (strName == m_strDownloadFLV) {
        EndForPart(strName, nCode);
        return;
    }
    RV_LOG_WARN_THIS("COnlineVodPlayer, FLV given up until play reaches it, file=" << strName << ", code=" << nCode);
}

// Clearing m_strDownloadFLV ends the wait, so a part that completes later doesn't start play
// again. The sink is told last, when the reader's own state is settled.
void COnlineVodPlayer::EndForPart(std::string strName, int nCode)
{
    SayFault(strName, nCode);
    m_timerWait.Cancel();
    m_timerPlay.Cancel();
    m_strDownloadFLV.clear();
    if (m_pSink) {
        m_pSink->OnStopForFault(nCode, m_dwLastTagTimeStamp);
    }
}

// Reports each pair of file and code once: the same file failing again with the same code is
// silent, but with another code it is reported again.
void COnlineVodPlayer::SayFault(const std::string& strName, int nCode)
{
    if (!m_faultsSaid.emplace(strName, nCode).second) {
        return;
    }
    RV_LOG_ERROR_THIS("COnlineVodPlayer, file cannot be had, file=" << strName << ", code=" << nCode);
    if (m_pSink) {
        m_pSink->OnStatus(nCode);
    }
}

// Takes a finished transfer through its steps in order: the content is checked, the file is moved
// to its lasting name, noted as done, and handed to the stage it belongs to. The check precedes
// Keep, so an answer that can't be the file doesn't take its name in the folder.
void COnlineVodPlayer::OnEnd(int nResult, CHttpSimpleGet* pRequest)
{
    if (RV_FAILED(nResult)) {
        RV_LOG_WARN_THIS("COnlineVodPlayer::OnEnd,CAN'T get file=" << AddressForLog(pRequest->GetURL()));
        OnRequestFailed(nResult, pRequest);
        return;
    }
    if (!CouldBeTheFile(pRequest)) {
        // A page a network answers in place of any file: a failed try,
        // nothing of it kept.
        RV_LOG_WARN_THIS("COnlineVodPlayer, the answer can't be the file, url=" << AddressForLog(pRequest->GetURL()));
        pRequest->CloseFile(TRUE);
        if (m_ps == PS_NONE) {
            OnIndexFailed(RV_ERROR_FAILURE);
        } else if (pRequest == m_main_request.Get()) {
            // Its bytes are none of the part's: no progress.
            OnFlvFailed(m_strDownloadingFLV, RV_ERROR_FAILURE, 0, pRequest->Patience());
        } else {
            OnPageFailed(RV_ERROR_FAILURE);
        }
        return;
    }
    const std::string path = m_transfers.Keep(pRequest->GetSaveFile());
    if (path.empty()) {
        OnFileNotKept(pRequest);
        return;
    }
    // Noted before the file is handed on, because the steps that follow ask IsDownloaded. IsDone
    // compares whole paths, so the entry must have the form SavePathOf builds.
    m_listDoneFile.push_back(path);
    RV_LOG_INFO_THIS("COnlineVodPlayer::OnEnd,strFile=" << path);
    if (m_ps == PS_NONE) {
        GetXML(path);
        return;
    }
    if (pRequest == m_main_request.Get()) {
        OnFlvComplete(path);
        return;
    }
    m_strPageFile.clear();
    MergeSideFile(path);
    StartNextPage();
}

// Picks the check by what the request was fetching. The page's kind is read from m_strPageFile, so
// this has to run before that name is cleared.
bool COnlineVodPlayer::CouldBeTheFile(CHttpSimpleGet* pRequest) const
{
    const std::string& path = pRequest->GetSaveFile();
    if (m_ps == PS_NONE) {
        return FileCouldBe(FileKind::kXml, path);
    }
    if (pRequest == m_main_request.Get()) {
        return CouldBeFlvPart(path, 0);
    }
    return FileCouldBe(KindOfName(m_strPageFile), path);
}

void COnlineVodPlayer::OnFileNotKept(CHttpSimpleGet* pRequest)
{
    // The file came whole: another transfer would meet the same fault of
    // the local files, so the file is one that cannot be had.
    RV_LOG_WARN_THIS("COnlineVodPlayer, file came but can't be kept in the folder, not asked again, url="
                     << AddressForLog(pRequest->GetURL()));
    if (m_ps == PS_NONE) {
        m_ps = PS_INIT;
        FailIndex(RV_ERROR_FILE_OPEN);
        return;
    }
    if (pRequest == m_main_request.Get()) {
        GiveUpFlv(m_strDownloadingFLV, RV_ERROR_FILE_OPEN);
        return;
    }
    const std::string file = m_strPageFile;
    m_strPageFile.clear();
    m_pageTries.GiveUp(file);
    SayFault(file, RV_ERROR_FILE_OPEN);
    StartNextPage();
}

void COnlineVodPlayer::MergeSideFile(const std::string& strPath)
{
    // Its annotations that play has not passed and its chat lines since the
    // seek come in their turn, the held event among them; nothing handed out
    // comes again.
    if (m_xmlReader.IsNotifyFile(strPath)) {
        m_xmlReader.NotifyFileDownload(strPath, PlayedTime(), m_pCurDataItem);
    }
}

void COnlineVodPlayer::OnFlvComplete(const std::string& strSavePath)
{
    m_strFailingFlv.clear();
    if (m_nIndex == 0) {
        Download(1);
    }
    m_strDownloadingFLV.clear();
    // Play isn't waiting for a part, so the new one just stays in the folder until it is needed.
    if ((m_ps != PS_PLAY && m_ps != PS_PAUSE) || m_strDownloadFLV.empty()) {
        return;
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::OnEnd,m_strDownloadFLV=" << m_strDownloadFLV << ",strFlvFile=" << strSavePath
                                                                 << ",m_nIndex" << m_nIndex
                                                                 << ",m_reader=" << m_reader.get());
    if (strSavePath.find(m_strDownloadFLV) == std::string::npos) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::OnEnd,will download waiting,m_nIndex=" << m_nIndex);
        // The part play waits for is still to come, so the remembered position is asked for again,
        // cleared first or Download would ignore it.
        const int index = m_nIndex;
        m_nIndex = kNoIndex;
        Download(static_cast<DWORD>(index));
        return;
    }
    FinishWait(strSavePath);
    RV_LOG_INFO_THIS("COnlineVodPlayer::OnEnd, will download next,m_reader=" << m_reader.get() << m_nIndex);
    // With a record list, Download ignores a position past the end, so the last part needs no test
    // of its own.
    if (m_nIndex != 0) {
        Download(static_cast<DWORD>(m_nIndex + 1));
    }
}

// Reports RV_ERROR_NOT_FOUND for whatever reason the read failed, so callers can't tell a missing
// file from an unreadable one.
int GetPageData(const std::string& strPath, std::string& content)
{
    if (RV_FAILED(ReadWholeFile(strPath, content))) {
        RV_LOG_INFO("can't find the swf file=" << strPath);
        return RV_ERROR_NOT_FOUND;
    }
    return RV_OK;
}
