// Fetches a recorded session's chat history from the service, page by page
// over HTTP POST, keeps the messages sent between the session's start and
// end, and writes them as a chat file in the form the record index reader
// reads; then tells its sink the file's path, whether or not anything was
// kept.
//
//   request  = <chatHistory live="false" confid userid siteid page/>
//   answer   = <chatHistoryResponse><chatlist more>*(<chat time sender
//              senderId>text</chat>)</chatlist></chatHistoryResponse>
//   file     = <module name="chat">*(<chat timestamp>1*(<ems type="chat"
//              group="1" sender senderId>CDATA</ems>)</chat>)</module>
//
// A page the service fails with a server error is asked again at the retry
// pace, a few times; a page that brings nothing ends the history, whatever
// it says of more, and so does the page limit.
//
// Reference counted; the source that starts it holds it until OnChatGetEnd.
// Everything runs on the thread that called Init; no locks.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "base/export.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "base/xml.h"
#include "http/http_request.h"

// The process-wide chat-history settings: the endpoint and who asks.
class CVodChatInfo
{
public:
    std::string m_strURL;
    LONGLONG m_llSiteID = 0;
    LONGLONG m_llUserID = 0;
};

// Written while a recorded-session player or downloader is made, before any
// source that reads them exists. Returns 0.
STROVIK_EXTERN_C int SetChatDownloadInfo(const std::string& strURL, LONGLONG llSiteID, LONGLONG llUserID);
STROVIK_EXTERN_C const CVodChatInfo* GetChatDownloadInfo();

class IVodChatGetSink
{
public:
    virtual void OnChatGetEnd(const std::string& strChatFile) = 0;

protected:
    ~IVodChatGetSink() = default;
};

class CVodChat : public IHttpRequestSink, public CTimerWrapperSink, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    static constexpr DWORD kTries = 10;
    // Far more pages than any session's chat fills.
    static constexpr int kMaxPages = 1000;

    CVodChat() = default;
    ~CVodChat() override;
    CVodChat(const CVodChat&) = delete;
    CVodChat& operator=(const CVodChat&) = delete;

    // Starts with page 1; the result of sending it. tStart and tEnd bound
    // the messages kept: seconds since the epoch, UTC, as the index reader
    // gives the session's start and end.
    int Init(const std::string& strURL, const std::string& strID, LONGLONG llUserID, LONGLONG llSiteID,
             const std::string& strFile, time_t tStart, time_t tEnd, IVodChatGetSink* pSink);

    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) override;
    // The page asked again after a server error.
    void OnTimer(CTimerWrapper* timer) override;

private:
    int SendRequest();
    // Takes one page's messages; false when the answer is not a chat list.
    bool TakePage(const std::string& answer);
    // A server error: the page is asked again a while later, unless its
    // tries are spent.
    bool AskAgain(IHttpRequest* request, int result);
    void CloseGroup();
    // Saves what was kept and tells the sink; the fetch is over.
    void End();

    std::string m_strURL;
    std::string m_strID;
    std::string m_strChatFile;
    LONGLONG m_llUserID = 0;
    LONGLONG m_llSiteID = 0;
    int m_nPage = 1;
    BYTE m_bFinished = 0;
    time_t m_tStart = 0;
    time_t m_tEnd = 0;
    CSmartPointer<IHttpRequest> m_pRequest;
    MorvexLibrary::TiXmlDocument m_Doc;
    MorvexLibrary::TiXmlElement* m_pModule = nullptr;
    // The chat group being filled and the last time that still joins it
    // without closing it.
    std::unique_ptr<MorvexLibrary::TiXmlElement> m_group;
    time_t m_tGroupLimit = 0;
    IVodChatGetSink* m_pSink = nullptr;
    CRetryPace m_pace;
    CTimerWrapper m_retryTimer;
};
