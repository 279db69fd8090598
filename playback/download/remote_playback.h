// Fetches one recorded session from the service into a folder for offline
// play: the record index (following a redirecting index), then the media
// files it names, two at a time, beside its side files, one at a time. Three
// bookkeeping files in the folder let a stopped download resume:
// ".downloadinfo.lst" (names still to fetch), ".downloadnu.max" (the media
// count, 16-bit LE + 2 reserved bytes) and ".download.path" (the redirect
// folder). Names from the index and from the list are used only when they
// stay inside the folder.
//
// Runs on the thread that calls Init: the requests and the chat fetch call
// back there. Reference counted; the destructor stops the requests and
// saves the list, so partly fetched files are continued next time.
#pragma once

#include <list>
#include <string>

#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "http/http_simple_get.h"
#include "playback/index/vod_chat.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/remote_source.h"

// A recording's facts as its index gives them.
class CVodRecordInfo
{
public:
    std::string strStarttime;
    std::string strDuration;
    std::string strStorage;
};

class CRemotePlayback : public IRemoteSource,
                        public IHttpSimpleGetSink,
                        public IVodChatGetSink,
                        public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    static constexpr const char* kDownloadInfoFile = ".downloadinfo.lst";
    static constexpr const char* kDownloadNumFile = ".downloadnu.max";
    static constexpr const char* kDownloadPathFile = ".download.path";

    CRemotePlayback() = default;
    ~CRemotePlayback() override;
    CRemotePlayback(const CRemotePlayback&) = delete;
    CRemotePlayback& operator=(const CRemotePlayback&) = delete;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    // IRemoteSource. Called once.
    int Init(const std::string& strXMLURL, const std::string& strSaveXMLFilename, const std::string& strSavePath,
             BOOL bGetIndex, int nParseMode, const std::string& strChatID) override;
    int GetStatus() override { return m_nStatus; }
    const std::string& GetXMLFile() override { return m_strSaveXMLFilename; }

    // Bytes of the files completed in this run (a continued file whole).
    LONGLONG GetDownloadTotalSize() const { return static_cast<LONGLONG>(m_llDownloadTotalSize); }
    // 0..99 running, 100 done, 254 a media file not written whole, 255 failed.
    BYTE DownloadPercent();
    // 10001 until this run parsed the index.
    virtual int GetRecordInfo(CVodRecordInfo& info);

    void OnInit(int rv, CHttpSimpleGet* pRequest) override;
    void OnEnd(int rv, CHttpSimpleGet* pRequest) override;
    void OnChatGetEnd(const std::string& strChatFile) override;

private:
    // Base URL of every file: the setup's proxy prefix, then the index's folder.
    void MakeBaseUrl(const std::string& strXMLURL);
    void Resume();
    void RebuildDownloadInfo(std::string& first, std::string& second);
    void OnIndexEnd();
    void StartRedirect(std::string name);
    void TakeIndexFiles();
    // Queues a media name: onto a free media request, else behind them.
    void AddMediaFile(const std::string& name);
    void OnMediaInit(int rv, CSmartPointer<CHttpSimpleGet>& request);
    void OnMediaEnd(int rv, CSmartPointer<CHttpSimpleGet>& request, std::string& name);
    void OnDataInit(int rv);
    void OnDataEnd(int rv);
    void MediaFailed(int status);
    void StartDown();
    void StartChatFetch();
    void CheckChatFallback(const std::string& failedName);
    // Forgets a completed name (matched whole) and keeps the bookkeeping
    // files in step: deleted when nothing remains, else rewritten on bSave.
    void SaveDownloadInfo(BOOL bSave, const std::string& strRemoveFile);
    void WriteDownloadNum();
    void RemoveBookkeeping();
    // A new request on base + name into the folder, the folders the name
    // holds made; null when it cannot start.
    CSmartPointer<CHttpSimpleGet> StartGet(const std::string& name, const std::string& savePath, BOOL bForce);
    std::string SavePathOf(const std::string& name, bool side) const;
    std::string Bookkeeping(const char* name) const { return m_strSavePath + name; }
    bool Pending() const;

    CSmartPointer<CHttpSimpleGet> m_data_request;
    CSmartPointer<CHttpSimpleGet> m_main_request;
    CSmartPointer<CHttpSimpleGet> m_sub_request;
    // The names the three requests are fetching.
    std::string m_strDataName;
    std::string m_strMainName;
    std::string m_strSubName;
    CSmartPointer<CXmlReader> m_pXmlReader;
    std::string m_strProxyURL;
    std::string m_strSavePath;
    std::string m_strSaveXMLFilename;
    BYTE m_bGetIndex = 0;
    int m_nStatus = STATUS_FAILED;
    WORD m_wDownloadNumMax = 0;
    std::list<std::string> m_listDataFiles;
    std::list<std::string> m_listDownloadInfo;
    std::list<std::string> m_listFlvFiles;
    unsigned long long m_llDownloadTotalSize = 0;
    int m_nParseMode = 0;
    std::string m_strAnnoFile;
    std::string m_strChatFile;
    BYTE m_bChatByID = 0;
    CSmartPointer<CVodChat> m_pVodChat;
    std::string m_strChatID;
};
