#include "playback/download/remote_playback.h"

#include <algorithm>
#include <cerrno>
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

// A name from the index or the list, before it becomes a path in the folder.
bool AcceptName(const std::string& name)
{
    if (IsSafeRelativePath(name))
        return true;
    RV_LOG_WARN("CRemotePlayback, unsafe file name refused: " << name);
    return false;
}

}  // namespace

CRemotePlayback::~CRemotePlayback()
{
    RV_LOG_INFO_THIS("CRemotePlayback::~CRemotePlayback");
    for (CSmartPointer<CHttpSimpleGet>* request : {&m_data_request, &m_main_request, &m_sub_request}) {
        if (request->Get()) {
            (*request)->Destroy();
            *request = nullptr;
        }
    }
    m_pXmlReader = nullptr;
    m_pVodChat = nullptr;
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
    m_nStatus = STATUS_FAILED;
    m_wDownloadNumMax = 0;
    m_llDownloadTotalSize = 0;
    m_nParseMode = nParseMode;
    if (bGetIndex) {
        m_bGetIndex = 1;
        Resume();
    } else {
        CSmartPointer<CHttpSimpleGet> request(new CHttpSimpleGet);
        const int rv = request->Init(strXMLURL, m_strSaveXMLFilename + ".tmp", this, TRUE, TRUE);
        if (RV_FAILED(rv)) {
            RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
            return rv;
        }
        m_data_request = request;
        m_bGetIndex = 0;
        m_nStatus = STATUS_INDEX;
        m_listDataFiles.clear();
    }
    m_strChatID = strChatID;
    m_bChatByID = strChatID.empty() ? 0 : 1;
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
    if (m_strProxyURL.empty()) {
        m_strProxyURL = strXMLURL.substr(0, slash + 1);
        return;
    }
    const std::string::size_type scheme = strXMLURL.find("://");
    const std::string::size_type from = scheme == std::string::npos ? 0 : scheme + 3;
    if (from <= slash)
        m_strProxyURL += strXMLURL.substr(from, slash + 1 - from);
}

void CRemotePlayback::Resume()
{
    std::string first;
    std::string second;
    RebuildDownloadInfo(first, second);
    if (!first.empty()) {
        m_main_request = StartGet(first, SavePathOf(first, false), TRUE);
        m_strMainName = first;
        m_nStatus = STATUS_DOWNLOADING;
        if (!m_main_request.Get())
            MediaFailed(STATUS_FAILED);
    } else {
        m_nStatus = STATUS_COMPLETE;
    }
    if (!second.empty()) {
        m_sub_request = StartGet(second, SavePathOf(second, false), TRUE);
        m_strSubName = second;
        if (!m_sub_request.Get())
            MediaFailed(STATUS_FAILED);
    }
    StartDown();
}

void CRemotePlayback::RebuildDownloadInfo(std::string& first, std::string& second)
{
    std::string redirect;
    if (ReadFile(Bookkeeping(kDownloadPathFile), redirect)) {
        redirect = redirect.substr(0, std::min(redirect.find('\n'), kRedirectPathMax));
        m_strProxyURL += redirect;
    }
    const std::string listPath = Bookkeeping(kDownloadInfoFile);
    std::string data;
    if (!ReadFile(listPath, data))
        return;
    if (data.empty()) {
        std::remove(listPath.c_str());
        return;
    }
    std::list<std::string> names;
    if (!DecodeDownloadInfoList(data, names)) {
        RV_ASSERT_FAILED("is.IsGood()");
        RV_LOG_WARN_THIS("CRemotePlayback::RebuildDownloadInfo, can't rebuild the download file list, filename="
                         << listPath);
    }
    for (const std::string& name : names) {
        if (!AcceptName(name))
            continue;
        m_listDownloadInfo.push_back(name);
        if (!IsMediaName(name))
            m_listDataFiles.push_back(name);
        else if (first.empty())
            first = name;
        else if (second.empty())
            second = name;
        else
            m_listFlvFiles.push_back(name);
    }
    std::string count;
    if (ReadFile(Bookkeeping(kDownloadNumFile), count) && count.size() >= 2)
        m_wDownloadNumMax = static_cast<WORD>(static_cast<BYTE>(count[0]) | static_cast<BYTE>(count[1]) << 8);
    if (m_wDownloadNumMax == 0)
        m_wDownloadNumMax = static_cast<WORD>(m_listDownloadInfo.size());
}

void CRemotePlayback::OnInit(int rv, CHttpSimpleGet* pRequest)
{
    if (pRequest == m_main_request.Get() || pRequest == m_sub_request.Get()) {
        OnMediaInit(rv, pRequest == m_main_request.Get() ? m_main_request : m_sub_request);
    } else if (pRequest == m_data_request.Get() && pRequest) {
        if (m_bGetIndex) {
            OnDataInit(rv);
        } else if (RV_FAILED(rv)) {
            RV_LOG_WARN_THIS("CRemotePlayback::OnInit, can't get xml file");
            m_data_request = nullptr;
            m_nStatus = STATUS_FAILED;
        }
    }
}

void CRemotePlayback::OnEnd(int rv, CHttpSimpleGet* pRequest)
{
    if (!pRequest)
        return;
    if (RV_SUCCEEDED(rv))
        m_llDownloadTotalSize += pRequest->GetDownloadSize();
    if (pRequest == m_main_request.Get()) {
        OnMediaEnd(rv, m_main_request, m_strMainName);
    } else if (pRequest == m_sub_request.Get()) {
        OnMediaEnd(rv, m_sub_request, m_strSubName);
    } else if (pRequest == m_data_request.Get()) {
        if (m_bGetIndex) {
            OnDataEnd(rv);
        } else if (RV_SUCCEEDED(rv)) {
            OnIndexEnd();
        } else {
            // The index will not come: waiting at 0 would hang the download.
            RV_LOG_WARN_THIS("CRemotePlayback::OnEnd, can't get xml file, rv=" << rv);
            m_data_request = nullptr;
            m_nStatus = STATUS_FAILED;
        }
    }
}

void CRemotePlayback::OnIndexEnd()
{
    m_data_request = nullptr;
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
    if (!m_pXmlReader->GetNormalXML().empty()) {
        StartRedirect(m_pXmlReader->GetNormalXML());
        return;
    }
    TakeIndexFiles();
}

void CRemotePlayback::StartRedirect(std::string name)
{
    m_pXmlReader = nullptr;
    const std::string tmp = m_strSaveXMLFilename + ".tmp";
    std::remove(tmp.c_str());
    const std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = name.substr(0, slash + 1);
        m_strProxyURL += folder;
        WriteFile(Bookkeeping(kDownloadPathFile), folder);
        name = name.substr(slash + 1);
    }
    CSmartPointer<CHttpSimpleGet> request(new CHttpSimpleGet);
    if (RV_FAILED(request->Init(m_strProxyURL + name, tmp, this, FALSE, TRUE))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        m_nStatus = STATUS_FAILED;
        return;
    }
    m_data_request = request;
    m_bGetIndex = 0;
    m_nStatus = STATUS_INDEX;
}

void CRemotePlayback::TakeIndexFiles()
{
    CXmlReader& reader = *m_pXmlReader.Get();
    reader.GetChatFile(m_strChatFile);
    reader.GetAnnoFile(m_strAnnoFile);
    RV_LOG_INFO_THIS("CRemotePlayback::OnEnd ChatFile=" << m_strChatFile << " AnnoInFile=" << m_strAnnoFile);
    if (m_bChatByID && reader.IsHaveNoChatWithRecord())
        StartChatFetch();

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
        RV_ASSERT(!m_sub_request.Get());
        ++m_wDownloadNumMax;
        AddMediaFile(reader.GetSubFileName());
    }
    if (!m_main_request.Get() && !m_sub_request.Get() && m_nStatus != STATUS_FAILED)
        m_nStatus = STATUS_COMPLETE;

    std::list<std::string> sides;
    reader.GetPageURL(sides);
    for (const std::string& name : sides) {
        if (!AcceptName(name))
            continue;
        m_listDataFiles.push_back(name);
        m_listDownloadInfo.push_back(name);
    }
    SaveDownloadInfo(TRUE, std::string());
    std::rename((m_strSaveXMLFilename + ".tmp").c_str(), m_strSaveXMLFilename.c_str());
    WriteDownloadNum();
    StartDown();
}

void CRemotePlayback::AddMediaFile(const std::string& name)
{
    if (!AcceptName(name))
        return;
    m_listDownloadInfo.push_back(name);
    CSmartPointer<CHttpSimpleGet>* request = nullptr;
    std::string* current = nullptr;
    if (!m_main_request.Get()) {
        request = &m_main_request;
        current = &m_strMainName;
    } else if (!m_sub_request.Get()) {
        request = &m_sub_request;
        current = &m_strSubName;
    } else {
        m_listFlvFiles.push_back(name);
        return;
    }
    *request = StartGet(name, SavePathOf(name, false), TRUE);
    *current = name;
    if (!request->Get())
        MediaFailed(STATUS_FAILED);
}

void CRemotePlayback::OnMediaInit(int rv, CSmartPointer<CHttpSimpleGet>& request)
{
    if (RV_SUCCEEDED(rv)) {
        if (&request == &m_main_request && m_nStatus == STATUS_INDEX)
            m_nStatus = STATUS_DOWNLOADING;
        return;
    }
    if (&request == &m_main_request)
        RV_LOG_WARN_THIS("CRemotePlayback::OnInit, can't get main flv file");
    else
        RV_LOG_WARN_THIS("CRemotePlayback::OnInit, can't init http get, rv=" << rv << ", pRequest="
                                                                           << static_cast<void*>(request.Get()));
    request = nullptr;
    // A media file that cannot be fetched fails the download: it would
    // otherwise sit at 99 % for ever, or end as complete without the file.
    MediaFailed(STATUS_FAILED);
}

void CRemotePlayback::OnMediaEnd(int rv, CSmartPointer<CHttpSimpleGet>& request, std::string& name)
{
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("flv get fail, flv name=" << request->GetSaveFile() << ", rv=" << rv);
        request = nullptr;
        MediaFailed(rv == RV_ERROR_PARSE_FAILED ? STATUS_WRITE_FAILED : STATUS_FAILED);
        return;
    }
    RV_LOG_INFO_THIS("CRemotePlayback::OnEnd, flv get ok, flv name=" << request->GetSaveFile());
    SaveDownloadInfo(TRUE, name);
    request = nullptr;
    name.clear();
    if (!m_listFlvFiles.empty()) {
        name = m_listFlvFiles.front();
        m_listFlvFiles.pop_front();
        request = StartGet(name, SavePathOf(name, false), TRUE);
        if (!request.Get())
            MediaFailed(STATUS_FAILED);
        return;
    }
    // Complete only once neither media request runs any more.
    if (!m_main_request.Get() && !m_sub_request.Get() &&
        (m_nStatus == STATUS_INDEX || m_nStatus == STATUS_DOWNLOADING))
        m_nStatus = STATUS_COMPLETE;
}

void CRemotePlayback::MediaFailed(int status)
{
    if (m_nStatus != STATUS_FAILED && m_nStatus != STATUS_WRITE_FAILED)
        m_nStatus = status;
}

void CRemotePlayback::OnDataInit(int rv)
{
    if (RV_SUCCEEDED(rv))
        return;
    RV_LOG_WARN_THIS("CRemotePlayback::OnInit, can't init http get, rv=" << rv << ", pRequest="
                                                                       << static_cast<void*>(m_data_request.Get()));
    CheckChatFallback(m_strDataName);
    m_data_request = nullptr;
    StartDown();
}

void CRemotePlayback::OnDataEnd(int rv)
{
    if (RV_FAILED(rv)) {
        if (rv != RV_ERROR_PARSE_FAILED)
            CheckChatFallback(m_strDataName);
        // It stays listed for the next download; the files behind it go on.
        m_data_request = nullptr;
        StartDown();
        return;
    }
    if (m_pXmlReader.Get())
        m_pXmlReader->NotifyFileDownload(m_data_request->GetSaveFile());
    SaveDownloadInfo(FALSE, m_strDataName);
    m_data_request = nullptr;
    StartDown();
    if (!m_data_request.Get())
        RV_LOG_INFO_THIS("CRemotePlayback::OnEnd, get all data file");
}

void CRemotePlayback::StartDown()
{
    while (!m_listDataFiles.empty() && !m_data_request.Get()) {
        m_strDataName = m_listDataFiles.front();
        m_listDataFiles.pop_front();
        m_data_request = StartGet(m_strDataName, SavePathOf(m_strDataName, true), TRUE);
        if (!m_data_request.Get())
            RV_LOG_WARN_THIS("CRemotePlayback::StartDown, can't init request, url="
                             << AddressForLog(m_strProxyURL + m_strDataName));
    }
}

void CRemotePlayback::StartChatFetch()
{
    const CVodChatInfo* settings = GetChatDownloadInfo();
    m_pVodChat = new CVodChat;
    m_pVodChat->Init(settings->m_strURL, m_strChatID, settings->m_llUserID, settings->m_llSiteID,
                     m_strSavePath + "chat.xml", static_cast<time_t>(m_pXmlReader->GetStartTime()),
                     static_cast<time_t>(m_pXmlReader->GetEndTime()), this);
}

void CRemotePlayback::CheckChatFallback(const std::string& failedName)
{
    if (!m_pXmlReader.Get() || !m_bChatByID)
        return;
    const std::string::size_type slash = failedName.rfind('/');
    const std::string base = slash == std::string::npos ? failedName : failedName.substr(slash + 1);
    if (base == m_strChatFile)
        StartChatFetch();
}

void CRemotePlayback::OnChatGetEnd(const std::string& strChatFile)
{
    RV_LOG_INFO_THIS("CRemotePlayback::OnChatGetEnd,strChatFile=" << strChatFile);
    if (m_pXmlReader.Get())
        m_pXmlReader->NotifyFileDownload(strChatFile);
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
    if (m_listDownloadInfo.empty()) {
        RemoveBookkeeping();
        return;
    }
    if (bSave && !WriteFile(Bookkeeping(kDownloadInfoFile), EncodeDownloadInfoList(m_listDownloadInfo)))
        RV_ASSERT_FAILED("fp");
}

void CRemotePlayback::WriteDownloadNum()
{
    const char count[4] = {static_cast<char>(m_wDownloadNumMax & 0xFF), static_cast<char>(m_wDownloadNumMax >> 8),
                           0, 0};
    WriteFile(Bookkeeping(kDownloadNumFile), std::string(count, sizeof(count)));
}

void CRemotePlayback::RemoveBookkeeping()
{
    for (const char* name : {kDownloadInfoFile, kDownloadNumFile, kDownloadPathFile})
        std::remove(Bookkeeping(name).c_str());
}

CSmartPointer<CHttpSimpleGet> CRemotePlayback::StartGet(const std::string& name, const std::string& savePath,
                                                        BOOL bForce)
{
    // The transfer makes one missing level only: the name's own are made here.
    if (!MakeFoldersOf(m_strSavePath, name)) {
        RV_LOG_WARN_THIS("CRemotePlayback, can't make the folders of " << name << " in " << m_strSavePath
                                                                       << ", errno=" << errno);
        return nullptr;
    }
    CSmartPointer<CHttpSimpleGet> request(new CHttpSimpleGet);
    if (RV_FAILED(request->Init(m_strProxyURL + name, savePath, this, bForce, TRUE)))
        return nullptr;
    return request;
}

std::string CRemotePlayback::SavePathOf(const std::string& name, bool side) const
{
    // Pictures are stored apart from their names: the player reads ".png.1".
    if (side && name.find(".png") != std::string::npos)
        return m_strSavePath + name + ".1";
    return m_strSavePath + name;
}

bool CRemotePlayback::Pending() const
{
    return !m_listDataFiles.empty() || !m_listFlvFiles.empty() || m_data_request.Get() || m_main_request.Get() ||
           m_sub_request.Get();
}

BYTE CRemotePlayback::DownloadPercent()
{
    if (m_nStatus == STATUS_FAILED) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,failure");
        return 255;
    }
    if (m_nStatus == STATUS_WRITE_FAILED) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,write flv failure");
        return 254;
    }
    if (m_nStatus != STATUS_DOWNLOADING && m_nStatus != STATUS_COMPLETE)
        return 0;
    if (!Pending()) {
        RV_LOG_INFO_THIS("CRemotePlayback::DownloadPercent,finished");
        return 100;
    }
    return RunningDownloadPercent(m_wDownloadNumMax, m_listFlvFiles.size(), m_listDataFiles.size(),
                                  m_main_request.Get() ? static_cast<int>(m_main_request->GetDownloadPercent()) : -1);
}

int CRemotePlayback::GetRecordInfo(CVodRecordInfo& info)
{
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
