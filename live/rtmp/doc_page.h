// One page of a live session's document (CDocPage): fetched over HTTP into
// a file of the document cache folder, and held in memory while the player
// shows it. The RTMP player makes, drives and deletes its pages on its own
// thread; each page owns its request and its timer. The cache file
// outlives the object: only a failure deletes it.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/http_request.h"

class CDocPage : public IHttpRequestSink, public CTimerWrapperSink
{
public:
    enum Status : DWORD {
        kFetching = 0,
        kInFile = 2,
        // In its file, and the memory copy read back from it.
        kLoaded = 3,
        kFailed = 4,
    };

    // name: the file name inside folder, which ends in "/".
    CDocPage(std::string url, std::string name, std::string folder);
    virtual ~CDocPage();
    CDocPage(const CDocPage&) = delete;
    CDocPage& operator=(const CDocPage&) = delete;

    // Downloads the page one second from now; a page in its file stays
    // unless bRefetch. 10001 when the timer cannot be set.
    int Fetch(BOOL bRefetch);
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) override;
    void OnTimer(CTimerWrapper* timer) override;

    // Makes the memory copy available (read back from the file when
    // needed); a file that does not read back fails the page.
    int ReadData();
    // Releases the memory copy of a page in its file.
    int WriteData();
    // The memory copy; marks it as handed out.
    const std::string& GetData();
    const std::string& GetName() const { return m_strName; }
    const std::string& GetFullName() const { return m_strFullName; }
    bool IsInFile() const { return m_nStatus == kInFile || m_nStatus == kLoaded; }
    bool IsFetching() const { return m_nStatus == kFetching; }
    bool IsFailed() const { return m_nStatus == kFailed; }
    DWORD GetStatus() const { return m_nStatus; }
    // Drops the memory copy and the file.
    void OnFailed();

private:
    bool HasSafeName() const;
    int Write2File();
    int ReadFromFile();

    std::string m_strName;
    std::string m_strFullName;
    std::string m_strUrl;
    std::string m_strBuf;
    CSmartPointer<IHttpRequest> m_pRequest;
    CTimerWrapper m_timer;
    Status m_nStatus = kFetching;
    bool m_bDataTaken = false;
    // Failed downloads of this page in a row.
    int m_nFetchRetryCount = 0;
};
