/*
 * Fetches a recording into one folder: first its index, then the media files on two parallel
 * fetches and the side files one after another on a third, which also fetches the index. Ends of
 * fetches arrive in OnFetchEnd, which books the result and starts the next file in the queue. The
 * names still to be had are kept in m_listDownloadInfo and written to the folder, so that a later
 * Init can go on from them without the index. Media failures settle in m_nStatus, the first lost
 * file in m_nLost, and DownloadPercent makes one answer of both.
 */
#include "playback/download/remote_playback.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "http/http_log_text.h"
#include "playback/download/download_info_list.h"
#include "playback/download/download_progress.h"

namespace {

constexpr DWORD kProxyUrlSize = 128;
constexpr size_t kRedirectPathMax = 255;

// Looks for the ending anywhere in the name, not just at its end; Resume uses it to tell media
// from side files, as the saved list does not say which is which.
bool IsMediaName(const std::string& name)
{
    return name.find(".flv") != std::string::npos || name.find(".grf") != std::string::npos ||
           name.find(".gv") != std::string::npos;
}

bool ReadFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return out && out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool HasBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in && in.peek() != std::ifstream::traits_type::eof();
}

int LostStatus(FetchEnd::Kind kind)
{
    return kind == FetchEnd::NOT_KEPT ? IRemoteSource::STATUS_WRITE_FAILED : IRemoteSource::STATUS_FAILED;
}

const char* LostReason(FetchEnd::Kind kind)
{
    return kind == FetchEnd::NOT_KEPT ? "it cannot be kept in the folder" : "the server does not give it";
}

}  // namespace


CRemotePlayback::~CRemotePlayback()
{
    RV_LOG_INFO_THIS("CRemotePlayback::~CRemotePlayback");
    // The folder belongs to another download: saving or removing the bookkeeping here would
    // destroy that download's list.
    if (m_bFolderRefused)
        return;
    // The fetches stop before the list is written, so that it is written as they left it.
    for (CFileFetch* fetch : {&m_data_request, &m_main_request, &m_sub_request})
        fetch->Stop();
    m_pXmlReader = nullptr;
    m_pVodChat = nullptr;
    // Side files that came in whole were taken off the list in memory only; this brings the list
    // on disk up to date, or removes the bookkeeping when nothing is left.
    SaveDownloadInfo(TRUE, std::string());
}

int CRemotePlayback::Init(const std::string& strXMLURL, const std::string& strSaveXMLFilename,
                          const std::string& strSavePath, BOOL bGetIndex, int nParseMode,
                          const std::string& strChatID)
{
    MakeBaseUrl(strXMLURL);
    RV_LOG_INFO_THIS("CRemotePlayback::Init, strXMLURL=" << AddressForLog(strXMLURL) << ", strSaveXMLFilename="
                                                         << strSaveXMLFilename << ",strSavePath=" << strSavePath
                                                         << ", m_strProxyURL=" << AddressForLog(m_strProxyURL)
                                                         << ",bGetIndex=" << bGetIndex);
    m_strSavePath = strSavePath;
    if (m_strSavePath.empty() || m_strSavePath.back() != '/')
        m_strSavePath += '/';
    m_strSaveXMLFilename = strSaveXMLFilename;
    // Stands until FetchIndex or Resume sets another status, so a refused folder reads as failed.
    m_nStatus = STATUS_FAILED;
    // A lock already held is kept. Only the answer that the folder is in use ends the call here;
    // any other result of Take lets the download go on.
    if (!m_folderLock.Held() && m_folderLock.Take(m_strSavePath) == RV_ERROR_NOT_AVAILABLE) {
        m_bFolderRefused = true;
        return RV_ERROR_NOT_AVAILABLE;
    }
    // The download's own files: no file of the recording takes their names.
    for (const char* name : {kDownloadInfoFile, kDownloadNumFile, kDownloadPathFile})
        m_claims.Reserve(name);
    // Only an index kept inside the folder can clash with a file of the recording. With folder
    // "/rec/" and index "/rec/a.xml", the names "a.xml" and "a.xml.tmp" are reserved.
    if (m_strSaveXMLFilename.compare(0, m_strSavePath.size(), m_strSavePath) == 0) {
        const std::string index = m_strSaveXMLFilename.substr(m_strSavePath.size());
        m_claims.Reserve(index);
        m_claims.Reserve(index + ".tmp");
    }
    m_wDownloadNumMax = 0;
    m_llDownloadTotalSize = 0;
    m_nParseMode = nParseMode;
    m_strChatID = strChatID;
    m_bChatByID = strChatID.empty() ? 0 : 1;
    // TRUE skips the index and goes on from the saved list. m_bGetIndex set means that whatever
    // m_data_request ends from now on is a side file, not the index.
    if (bGetIndex) {
        m_bGetIndex = 1;
        Resume(strXMLURL);
    } else {
        FetchIndex(strXMLURL);
    }
    return RV_OK;
}

void CRemotePlayback::MakeBaseUrl(const std::string& strXMLURL)
{
    char proxy[kProxyUrlSize] = {};
    CConfigReader::GetStringParam("general", "ProxyURL", proxy, sizeof(proxy), "");
    m_strProxyURL = proxy;
    if (!m_strProxyURL.empty() && m_strProxyURL.back() != '/')
        m_strProxyURL += '/';
    const std::string::size_type slash = strXMLURL.rfind('/');
    if (slash == std::string::npos) {
        RV_ASSERT_FAILED("nPos != CStringWrapper::npos");
        return;
    }
    // Without a proxy the base is the index's address up to its last slash. With one, the address
    // without its scheme is put behind the proxy: host h and path a/b.xml under proxy P/ give
    // P/h/a/.
    if (m_strProxyURL.empty()) {
        m_strProxyURL = strXMLURL.substr(0, slash + 1);
        return;
    }
    const std::string::size_type scheme = strXMLURL.find("://");
    const std::string::size_type from = scheme == std::string::npos ? 0 : scheme + 3;
    // An address with no slash after its scheme has its last slash inside "://", before from, and
    // adds nothing.
    if (from <= slash)
        m_strProxyURL += strXMLURL.substr(from, slash + 1 - from);
}

void CRemotePlayback::FetchIndex(const std::string& url)
{
    // Tells OnFetchEnd to take the next end of m_data_request as the index, also when a redirect
    // brings a second one.
    m_bGetIndex = 0;
    m_nStatus = STATUS_INDEX;
    m_listDataFiles.clear();
    // Fetched under a temporary name and renamed in TakeIndexFiles, so that the final name does
    // not hold an index that is half fetched or cannot be parsed. "/rec/a.xml" is split into
    // folder "/rec/" and file "a.xml.tmp".
    const std::string tmp = m_strSaveXMLFilename + ".tmp";
    const std::string::size_type slash = tmp.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : tmp.substr(0, slash + 1);
    m_data_request.Start(m_strSaveXMLFilename, FileKind::kXml, url, folder, tmp.substr(folder.size()));
}

void CRemotePlayback::Resume(const std::string& strXMLURL)
{
    std::list<std::string> names;
    if (!RebuildDownloadInfo(names)) {
        // What was left to fetch is not known: the index tells it again,
        // and the files already whole are answered as such.
        FetchIndex(strXMLURL);
        return;
    }
    // Holds if only side files are left, as the media are then whole; DownloadPercent still waits
    // for those through Pending.
    m_nStatus = STATUS_COMPLETE;
    for (const std::string& name : names) {
        if (!IsMediaName(name)) {
            AddSideFile(name);
            continue;
        }
        // Set before AddMediaFile, which may fail the status, and only from complete, so that a
        // later name does not cover an earlier failure.
        if (m_nStatus == STATUS_COMPLETE)
            m_nStatus = STATUS_DOWNLOADING;
        AddMediaFile(name);
    }
    StartDown();
}

bool CRemotePlayback::RebuildDownloadInfo(std::list<std::string>& names)
{
    const std::string listPath = Bookkeeping(kDownloadInfoFile);
    // A missing list counts as nothing left to fetch: names stays empty and Resume ends up
    // complete. Only a list that is there but unreadable returns false.
    std::string data;
    if (!ReadFile(listPath, data))
        return true;
    // The list is never written empty: an empty one was cut short.
    if (data.empty() || !DecodeDownloadInfoList(data, names)) {
        RV_ASSERT_FAILED("is.IsGood()");
        RV_LOG_WARN_THIS("CRemotePlayback::RebuildDownloadInfo, can't rebuild the download file list, filename="
                         << listPath);
        names.clear();
        return false;
    }
    // Read only once the list has proved good. After a failure above, the index is fetched again
    // and StartRedirect appends the folder itself, which would otherwise stand in the base twice.
    std::string redirect;
    if (ReadFile(Bookkeeping(kDownloadPathFile), redirect)) {
        redirect = redirect.substr(0, std::min(redirect.find('\n'), kRedirectPathMax));
        m_strProxyURL += redirect;
    }
    std::string count;
    if (ReadFile(Bookkeeping(kDownloadNumFile), count) && count.size() >= 2)
        m_wDownloadNumMax = static_cast<WORD>(static_cast<BYTE>(count[0]) | static_cast<BYTE>(count[1]) << 8);
    // Without a usable count the number of names left stands in, side files included, so that the
    // progress has a total to go by.
    if (m_wDownloadNumMax == 0)
        m_wDownloadNumMax = static_cast<WORD>(names.size());
    return true;
}

void CRemotePlayback::OnFetchAnswered(CFileFetch& fetch)
{
    // Only the main fetch moves the status on; until it is answered DownloadPercent says 0.
    if (&fetch == &m_main_request && m_nStatus == STATUS_INDEX)
        m_nStatus = STATUS_DOWNLOADING;
}

void CRemotePlayback::OnFetchEnd(CFileFetch& fetch, const FetchEnd& end)
{
    if (end.kind == FetchEnd::WHOLE)
        m_llDownloadTotalSize += end.bytes;
    // m_data_request serves for the index and for side files, and m_bGetIndex tells which of them
    // has ended.
    if (&fetch != &m_data_request) {
        OnMediaEnd(fetch, end);
    } else if (m_bGetIndex) {
        OnDataEnd(end);
    } else if (end.kind == FetchEnd::WHOLE) {
        OnIndexEnd();
    } else {
        RV_LOG_WARN_THIS("CRemotePlayback::OnInit, can't get xml file");
        Lose(end.name, LostStatus(end.kind), LostReason(end.kind));
        FailStatus(LostStatus(end.kind));
    }
}

void CRemotePlayback::OnIndexEnd()
{
    // Set before parsing, so that the fetches started from the index end as side files; a redirect
    // sets it back through FetchIndex.
    m_bGetIndex = 1;
    m_pXmlReader = new CXmlReader;
    const std::string tmp = m_strSaveXMLFilename + ".tmp";
    const int rv = m_pXmlReader->Parse(tmp, FALSE, m_nParseMode == 2 ? FALSE : TRUE, m_bChatByID);
    if (RV_FAILED(rv)) {
        m_nStatus = STATUS_FAILED;
        std::remove(tmp.c_str());
        RV_LOG_WARN_THIS("CRemotePlayback::OnEnd, analyze xml file wrong, rv=" << rv);
        return;
    }
    // The index may only name another index; that one is then fetched and parsed in its place.
    if (!m_pXmlReader->GetNormalXML().empty()) {
        StartRedirect(m_pXmlReader->GetNormalXML());
        return;
    }
    TakeIndexFiles();
}

// The name is taken by value, since the reader it comes from is dropped in the first line.
void CRemotePlayback::StartRedirect(std::string name)
{
    m_pXmlReader = nullptr;
    std::remove((m_strSaveXMLFilename + ".tmp").c_str());
    const std::string::size_type slash = name.rfind('/');
    // For "sub/b.xml" the base grows by "sub/", which is also saved for RebuildDownloadInfo, and
    // "b.xml" is fetched from there. The recording's files are then looked for under the same
    // folder.
    if (slash != std::string::npos) {
        const std::string folder = name.substr(0, slash + 1);
        m_strProxyURL += folder;
        WriteFile(Bookkeeping(kDownloadPathFile), folder);
        name = name.substr(slash + 1);
    }
    FetchIndex(m_strProxyURL + name);
}

void CRemotePlayback::TakeIndexFiles()
{
    CXmlReader& reader = *m_pXmlReader.Get();
    reader.GetChatFile(m_strChatFile);
    reader.GetAnnoFile(m_strAnnoFile);
    RV_LOG_INFO_THIS("CRemotePlayback::OnEnd ChatFile=" << m_strChatFile << " AnnoInFile=" << m_strAnnoFile);
    // No listed file waits for this chat, hence the empty name: its failure loses nothing, though
    // Pending waits for its end.
    if (m_bChatByID && reader.IsHaveNoChatWithRecord())
        StartChatFetch(std::string());

    if (!reader.GetMainFlvFileName().empty()) {
        m_wDownloadNumMax = 1;
        AddMediaFile(reader.GetMainFlvFileName());
    } else if (reader.IsNewVersion()) {
        std::vector<std::string> files;
        reader.GetMultiMediaFiles(files);
        m_wDownloadNumMax = static_cast<WORD>(files.size());
        for (const std::string& name : files)
            AddMediaFile(name);
    }
    if (!reader.GetSubFileName().empty()) {
        RV_ASSERT(!m_sub_request.Busy());
        ++m_wDownloadNumMax;
        AddMediaFile(reader.GetSubFileName());
    }
    // No media fetch was started, so no OnMediaEnd will come to set this.
    if (!m_main_request.Busy() && !m_sub_request.Busy() && m_nStatus == STATUS_INDEX)
        m_nStatus = STATUS_COMPLETE;

    std::list<std::string> sides;
    reader.GetPageURL(sides);
    for (const std::string& name : sides)
        AddSideFile(name);
    // The reader turned these names down; they are counted as lost, so the download cannot end as
    // done without them.
    for (const std::string& name : reader.GetRefusedSideFiles())
        Refuse(name);
    // On disk before the index gets its final name, because Resume takes a missing list for a
    // finished download.
    SaveDownloadInfo(TRUE, std::string());
    std::rename((m_strSaveXMLFilename + ".tmp").c_str(), m_strSaveXMLFilename.c_str());
    WriteDownloadNum();
    StartDown();
}

void CRemotePlayback::AddMediaFile(const std::string& name)
{
    if (!Keepable(name, false)) {
        Refuse(name);
        // A refused media file fails the download's status as well; a refused side file is only
        // booked as lost.
        FailStatus(STATUS_FAILED);
        return;
    }
    if (!Claimed(name, false))
        return;
    // Listed before the fetch starts, since the end of the fetch looks the name up to take it off.
    // Of three files the first goes to the main fetch, the second to the sub fetch, and the third
    // waits in m_listFlvFiles until either is free.
    m_listDownloadInfo.push_back(name);
    if (!m_main_request.Busy())
        Fetch(m_main_request, name, false);
    else if (!m_sub_request.Busy())
        Fetch(m_sub_request, name, false);
    else
        m_listFlvFiles.push_back(name);
}

void CRemotePlayback::AddSideFile(const std::string& name)
{
    if (!Keepable(name, true)) {
        Refuse(name);
        return;
    }
    if (!Claimed(name, true))
        return;
    m_listDownloadInfo.push_back(name);
    // Only queued here; the caller runs StartDown once the queue is filled.
    m_listDataFiles.push_back(name);
}

bool CRemotePlayback::Claimed(const std::string& name, bool side)
{
    // The claim is made on the name in the folder, so two names that would be saved as the same
    // file clash here. A repeated name is not listed again: SaveDownloadInfo takes off one entry
    // per file, and a second would stay for good.
    switch (m_claims.Claim(SaveNameOf(name, side))) {
    case CFolderClaims::CLAIMED:
        return true;
    case CFolderClaims::TAKEN:
        RV_LOG_INFO_THIS("CRemotePlayback, " << HttpTextForLog(name) << " is named again: fetched once");
        return false;
    case CFolderClaims::BLOCKED:
        break;
    }
    // Kept on the list, so that a later download tries it again.
    m_listDownloadInfo.push_back(name);
    Lose(name, STATUS_FAILED, "another file of the recording stands in the way of its name");
    if (!side)
        FailStatus(STATUS_FAILED);
    return false;
}

void CRemotePlayback::Refuse(const std::string& name)
{
    // Listed, so that no later download ends done without it: cut to what a
    // list entry holds, it is refused again for its length.
    m_listDownloadInfo.push_back(name.substr(0, PATH_MAX));
    Lose(name, STATUS_FAILED, "its name is refused");
}

void CRemotePlayback::OnMediaEnd(CFileFetch& fetch, const FetchEnd& end)
{
    if (end.kind == FetchEnd::WHOLE) {
        RV_LOG_INFO_THIS("CRemotePlayback::OnEnd, flv get ok, flv name=" << end.savePath);
        // Written at once, so that a whole media file is off the list on disk. A failed one stays
        // listed for a later download.
        SaveDownloadInfo(TRUE, end.name);
    } else {
        RV_LOG_INFO_THIS("flv get fail, flv name=" << end.savePath);
        Lose(end.name, LostStatus(end.kind), LostReason(end.kind));
        FailStatus(LostStatus(end.kind));
    }
    // The freed fetch takes the next file even after a failure, so that as much as possible is
    // had.
    if (!m_listFlvFiles.empty()) {
        const std::string next = m_listFlvFiles.front();
        m_listFlvFiles.pop_front();
        Fetch(fetch, next, false);
        return;
    }
    // Complete only once neither media fetch runs any more.
    if (!m_main_request.Busy() && !m_sub_request.Busy() &&
        (m_nStatus == STATUS_INDEX || m_nStatus == STATUS_DOWNLOADING))
        m_nStatus = STATUS_COMPLETE;
}

void CRemotePlayback::FailStatus(int status)
{
    // The first failure stays: neither a later one nor completion replaces it.
    if (m_nStatus != STATUS_FAILED && m_nStatus != STATUS_WRITE_FAILED)
        m_nStatus = status;
}

void CRemotePlayback::Lose(const std::string& name, int status, const char* why)
{
    RV_LOG_ERROR_THIS("CRemotePlayback, the download lacks " << HttpTextForLog(name) << ": " << why);
    // Only the first loss is kept; it decides between 255 and 254 in DownloadPercent when the
    // media themselves did not fail.
    if (m_nLost == 0)
        m_nLost = status;
}

void CRemotePlayback::OnDataEnd(const FetchEnd& end)
{
    if (end.kind == FetchEnd::WHOLE) {
        // A resumed download has parsed no index and so has no reader to tell.
        if (m_pXmlReader.Get())
            m_pXmlReader->NotifyFileDownload(end.savePath);
        // Taken off in memory only; the disk follows at the end of the next media file or in the
        // destructor. If it was the last name, the bookkeeping is removed right away.
        SaveDownloadInfo(FALSE, end.name);
    } else if (end.kind == FetchEnd::NOT_HAD && IsChatFallback(end.name)) {
        // The chat history stands in for it: what the fetch left is no part of it.
        std::remove(end.savePath.c_str());
        StartChatFetch(end.name);
    } else {
        Lose(end.name, LostStatus(end.kind), LostReason(end.kind));
    }
    StartDown();
    if (!m_data_request.Busy())
        RV_LOG_INFO_THIS("CRemotePlayback::OnEnd, get all data file");
}

void CRemotePlayback::StartDown()
{
    // One side file at a time: the end of each calls this again, and a call while one runs changes
    // nothing.
    if (m_listDataFiles.empty() || m_data_request.Busy())
        return;
    const std::string name = m_listDataFiles.front();
    m_listDataFiles.pop_front();
    Fetch(m_data_request, name, true);
}

// Needs the parsed index for the start and end time, which both callers make sure of. The name
// awaited is the list entry the chat history is to replace, or empty.
void CRemotePlayback::StartChatFetch(const std::string& awaited)
{
    const CVodChatInfo* settings = GetChatDownloadInfo();
    // Set before Init, as a failing Init goes straight to ChatFetchEnded, which reads it.
    m_strChatAwaited = awaited;
    m_pVodChat = new CVodChat;
    const std::string file = m_strSavePath + "chat.xml";
    if (RV_FAILED(m_pVodChat->Init(settings->m_strURL, m_strChatID, settings->m_llUserID, settings->m_llSiteID, file,
                                   static_cast<time_t>(m_pXmlReader->GetStartTime()),
                                   static_cast<time_t>(m_pXmlReader->GetEndTime()), this)))
        ChatFetchEnded(file);
}

bool CRemotePlayback::IsChatFallback(const std::string& name) const
{
    // After a resume there is no reader and so no times to ask the history for; a chat file the
    // server lacks is then lost.
    if (!m_pXmlReader.Get() || !m_bChatByID)
        return false;
    // Compared without its folder: "data/c.xml" matches the chat file "c.xml".
    const std::string::size_type slash = name.rfind('/');
    return (slash == std::string::npos ? name : name.substr(slash + 1)) == m_strChatFile;
}

void CRemotePlayback::OnChatGetEnd(const std::string& strChatFile)
{
    RV_LOG_INFO_THIS("CRemotePlayback::OnChatGetEnd,strChatFile=" << strChatFile);
    if (m_pXmlReader.Get())
        m_pXmlReader->NotifyFileDownload(strChatFile);
    ChatFetchEnded(strChatFile);
}

void CRemotePlayback::ChatFetchEnded(const std::string& strChatFile)
{
    // Dropped on success and failure alike, since Pending counts the download as running while it
    // is set.
    m_pVodChat = nullptr;
    const std::string awaited = m_strChatAwaited;
    m_strChatAwaited.clear();
    if (awaited.empty())
        return;
    // A chat file without a byte does not count as had, and the awaited name then stays listed as
    // lost.
    if (HasBytes(strChatFile))
        SaveDownloadInfo(FALSE, awaited);
    else
        Lose(awaited, STATUS_FAILED, "neither the server nor the chat history gives it");
}

void CRemotePlayback::SaveDownloadInfo(BOOL bSave, const std::string& strRemoveFile)
{
    if (!strRemoveFile.empty()) {
        auto entry = std::find(m_listDownloadInfo.begin(), m_listDownloadInfo.end(), strRemoveFile);
        if (entry == m_listDownloadInfo.end())
            RV_LOG_WARN_THIS("CRemotePlayback::SaveDownloadInfo, can't find the file, strRemoveFile="
                             << strRemoveFile);
        else
            m_listDownloadInfo.erase(entry);
    }
    // Done whatever bSave says: a list that has run empty is shown by its absence, never by an
    // empty file.
    if (m_listDownloadInfo.empty()) {
        RemoveBookkeeping();
        return;
    }
    if (bSave && !WriteFile(Bookkeeping(kDownloadInfoFile), EncodeDownloadInfoList(m_listDownloadInfo)))
        RV_ASSERT_FAILED("fp");
}

void CRemotePlayback::WriteDownloadNum()
{
    // Low byte first, then two zero bytes: 300 is stored as 2C 01 00 00, and RebuildDownloadInfo
    // puts the first two together again.
    const char count[4] = {static_cast<char>(m_wDownloadNumMax & 0xFF), static_cast<char>(m_wDownloadNumMax >> 8),
                           0, 0};
    WriteFile(Bookkeeping(kDownloadNumFile), std::string(count, sizeof(count)));
}

void CRemotePlayback::RemoveBookkeeping()
{
    for (const char* name : {kDownloadInfoFile, kDownloadNumFile, kDownloadPathFile})
        std::remove(Bookkeeping(name).c_str());
}

bool CRemotePlayback::Keepable(const std::string& name, bool side) const
{
    // Checks the name the file gets on disk, with any added ".1", not the one it has on the
    // server.
    return IsSafeNameIn(m_strSavePath, SaveNameOf(name, side));
}

void CRemotePlayback::Fetch(CFileFetch& fetch, const std::string& name, bool side)
{
    // The address uses the name as the index gives it, the folder the name from SaveNameOf; ends
    // are reported under the former, which is also the list entry.
    fetch.Start(name, KindOfName(name), m_strProxyURL + name, m_strSavePath, SaveNameOf(name, side));
}

std::string CRemotePlayback::SaveNameOf(const std::string& name, bool side) const
{
    // Pictures are stored apart from their names: the player reads ".png.1".
    if (side && name.find(".png") != std::string::npos)
        return name + ".1";
    return name;
}

bool CRemotePlayback::Pending() const
{
    // Files waiting, files being fetched and a running chat history all count, so that 100 is not
    // said before the last of them has ended.
    return !m_listDataFiles.empty() || !m_listFlvFiles.empty() || m_data_request.Busy() || m_main_request.Busy() ||
           m_sub_request.Busy() || m_pVodChat.Get();
}

BYTE CRemotePlayback::DownloadPercent()
{
    // A media failure goes before a lost file. With all media whole and one side file not given by
    // the server, the answer is still 255, even while other files are being fetched.
    const bool mediaFailed = m_nStatus == STATUS_FAILED || m_nStatus == STATUS_WRITE_FAILED;
    const int failed = mediaFailed ? m_nStatus : m_nLost;
    if (failed == STATUS_FAILED) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,failure");
        return 255;
    }
    if (failed == STATUS_WRITE_FAILED) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,write flv failure");
        return 254;
    }
    // Still at the index, so there is no count of files to reckon with.
    if (m_nStatus != STATUS_DOWNLOADING && m_nStatus != STATUS_COMPLETE)
        return 0;
    if (!Pending()) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,finished");
        return 100;
    }
    return RunningDownloadPercent(m_wDownloadNumMax, m_listFlvFiles.size(), m_listDataFiles.size(),
                                  m_main_request.Percent());
}

int CRemotePlayback::GetRecordInfo(CVodRecordInfo& info)
{
    // There is nothing to tell before the index is parsed, nor after a resume that did not fetch
    // it again.
    if (!m_pXmlReader.Get())
        return RV_ERROR_FAILURE;
    info.strStarttime = m_pXmlReader->GetStrStarttime();
    info.strDuration = m_pXmlReader->GetStrDuration();
    info.strStorage = m_pXmlReader->GetStrStorage();
    return RV_OK;
}

CSmartPointer<IRemoteSource> CreateRemoteSource()
{
    return CSmartPointer<IRemoteSource>(new CRemotePlayback);
}
