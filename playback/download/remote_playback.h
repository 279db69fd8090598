// Fetches one recorded session from the service into a folder for offline
// play: the record index (following a redirecting index), then the media
// files it names, two at a time, beside its side files, one at a time, each
// tried until it is whole or given up (CFileFetch). Three bookkeeping files
// in the folder let a stopped download resume: ".downloadinfo.lst" (names
// still to fetch), ".downloadnu.max" (the media count, 16-bit LE + 2
// reserved bytes) and ".download.path" (the redirect folder).
//
// The download is done only when every file the recording names is whole
// in the folder; a name refused (one that would leave the folder, is too
// long for the file system, or another file of the recording stands in
// its way) or a file given up fails it, and stays listed, so that a
// resumed download does not end as done without it either. A name the
// recording gives twice is fetched once.
//
// One writer a folder: the download holds the folder's lock
// (CDownloadFolderLock) from Init until it is destroyed; a download of a
// folder another one holds fails at once and writes nothing there.
//
// Runs on the thread that calls Init: the fetches and the chat fetch call
// back there. Reference counted; the destructor stops the fetches and
// saves the list, so partly fetched files are continued next time.
#pragma once

#include <list>
#include <string>
#include <utility>

#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "playback/download/download_folder_lock.h"
#include "playback/download/file_fetch.h"
#include "playback/download/folder_claims.h"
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
                        public IFileFetchSink,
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

    // The folder's lock, taken by the caller before Init: held from here on.
    void HoldFolder(CDownloadFolderLock&& lock) { m_folderLock = std::move(lock); }
    // IRemoteSource. Called once; 0 (a file that cannot be had, the index
    // included, is said by the status), or 10009 with the status failed
    // while another download holds the folder.
    int Init(const std::string& strXMLURL, const std::string& strSaveXMLFilename, const std::string& strSavePath,
             BOOL bGetIndex, int nParseMode, const std::string& strChatID) override;
    int GetStatus() override { return m_nStatus; }
    const std::string& GetXMLFile() override { return m_strSaveXMLFilename; }

    // Bytes of the files completed in this run (a continued file whole).
    LONGLONG GetDownloadTotalSize() const { return static_cast<LONGLONG>(m_llDownloadTotalSize); }
    // 0..99 running, 100 every file whole, 254 a file that cannot be kept,
    // 255 a file that cannot be had.
    BYTE DownloadPercent();
    // 10001 until this run parsed the index.
    virtual int GetRecordInfo(CVodRecordInfo& info);

    void OnFetchAnswered(CFileFetch& fetch) override;
    void OnFetchEnd(CFileFetch& fetch, const FetchEnd& end) override;
    void OnChatGetEnd(const std::string& strChatFile) override;

private:
    // Base URL of every file: the setup's proxy prefix, then the index's folder.
    void MakeBaseUrl(const std::string& strXMLURL);
    void FetchIndex(const std::string& url);
    void Resume(const std::string& strXMLURL);
    // The names the list holds, and the base URL and media count kept
    // beside it; false when the list is damaged: what it held is not known.
    bool RebuildDownloadInfo(std::list<std::string>& names);
    void OnIndexEnd();
    void StartRedirect(std::string name);
    void TakeIndexFiles();
    // Lists a media name and starts it on a free media fetch, else queues it.
    void AddMediaFile(const std::string& name);
    // Lists a side name and queues it.
    void AddSideFile(const std::string& name);
    // A name no folder may hold: the download fails for it.
    void Refuse(const std::string& name);
    // Claims the file's name in the folder: false for a name the recording
    // gave before (one file, fetched once) and for one another file of the
    // recording stands in the way of (the download fails for it).
    bool Claimed(const std::string& name, bool side);
    void OnMediaEnd(CFileFetch& fetch, const FetchEnd& end);
    void OnDataEnd(const FetchEnd& end);
    // What the player of the folder hears: the recording cannot be played.
    void FailStatus(int status);
    // The recording lacks the file: the download fails (the first reason
    // stays), the log names it.
    void Lose(const std::string& name, int status, const char* why);
    // A name the folder can hold as the file it names (a side file or not).
    bool Keepable(const std::string& name, bool side) const;
    void Fetch(CFileFetch& fetch, const std::string& name, bool side);
    void StartDown();
    // awaited: the chat file it stands in for, if any.
    void StartChatFetch(const std::string& awaited);
    bool IsChatFallback(const std::string& name) const;
    void ChatFetchEnded(const std::string& strChatFile);
    // Forgets a completed name (matched whole) and keeps the bookkeeping
    // files in step: deleted when nothing remains, else rewritten on bSave.
    void SaveDownloadInfo(BOOL bSave, const std::string& strRemoveFile);
    void WriteDownloadNum();
    void RemoveBookkeeping();
    std::string SaveNameOf(const std::string& name, bool side) const;
    std::string Bookkeeping(const char* name) const { return m_strSavePath + name; }
    bool Pending() const;

    // First, so that it goes last, once nothing writes the folder.
    CDownloadFolderLock m_folderLock;
    // Another download held the folder: this one wrote nothing there.
    bool m_bFolderRefused = false;
    CFileFetch m_data_request{*this};
    CFileFetch m_main_request{*this};
    CFileFetch m_sub_request{*this};
    CSmartPointer<CXmlReader> m_pXmlReader;
    std::string m_strProxyURL;
    std::string m_strSavePath;
    std::string m_strSaveXMLFilename;
    BYTE m_bGetIndex = 0;
    int m_nStatus = STATUS_FAILED;
    // How the first file lost failed the download (STATUS_FAILED or
    // STATUS_WRITE_FAILED); 0 while none is.
    int m_nLost = 0;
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
    // The chat file the running chat fetch stands in for; empty when it
    // fetches a chat the recording does not name.
    std::string m_strChatAwaited;
    std::string m_strChatID;
    CFolderClaims m_claims;
};
