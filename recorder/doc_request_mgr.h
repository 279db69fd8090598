// Fetches one document of a followed live session for the relay client: its
// description ("<handle>.xml"), then every page ("<handle>_<page>.swf") one
// after another from the session's page server into the relay's save
// folder, handing the page the relay waits for (or, with the relay's cache
// setting, every page) back to it. Pages already in the folder are answered
// from there and never fetched again.
//
// No thread of its own: made, called and deleted on the relay client's
// thread, where its request and timer call back. Owned by the relay client,
// which it reports to.
#pragma once

#include <list>
#include <map>
#include <string>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "base/time_value_wrapper.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/http_request.h"

class CLiveCast;

class CDocRequestMgr : public IHttpRequestSink, public CTimerWrapperSink
{
public:
    static constexpr DWORD OS_NONE = 0xFFFFFFFF;
    // Rounds a page may fail in the background before it is left until
    // asked for again.
    static constexpr int kMaxPageFailures = 5;

    // Starts fetching the description at once. The URL and the folder end
    // with '/'; file names are appended to them.
    CDocRequestMgr(DWORD dwFileHandle, int nDocType, const std::string& strBaseURL, const std::string& strSavePath,
                   CLiveCast* pLiveCast);
    ~CDocRequestMgr() override;
    CDocRequestMgr(const CDocRequestMgr&) = delete;
    CDocRequestMgr& operator=(const CDocRequestMgr&) = delete;

    // The wait before the description is asked for again (2 s).
    void SetRetryInterval(const CTimeValueWrapper& interval) { m_retry = interval; }

    BOOL HaveGetDocInfo() const { return m_bHaveDocInfo; }
    // One page: 0 with the page in pData (the caller destroys it) when it is
    // stored, 0 without one when it comes later through the relay's
    // OnGetPage; 10008 for a page outside the document.
    int GetBlockata(DWORD dwBlockID, CDataPackage*& pData);
    // Handed back with the waited-for page.
    void SetCurrentPageInfo(DWORD dwWidth, DWORD dwHeight);

    void OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data) override;
    void OnTimer(CTimerWrapper* timer) override;

private:
    void RequestDocInfo();
    void OnDocInfoEnd(int nResult, CDataPackage& data);
    void OnPageEnd(int nResult, CDataPackage& data);
    int ParseDoc(const std::string& strXml);
    void GetPageData();
    int Readdata(DWORD dwBlockID, CDataPackage*& pData);
    void StorePage(DWORD dwBlockID, const std::string& strPage);
    void Move2First(DWORD dwBlockID);
    void Save2Failed(DWORD dwBlockID);
    void Notify2Cache();
    std::string PagePath(DWORD dwBlockID) const;
    std::string PageName(DWORD dwBlockID) const;

    CLiveCast* m_pLiveCast;
    int m_nDocType;
    CSmartPointer<IHttpRequest> m_pRequest;
    std::string m_strBaseURL;
    std::string m_strSavePath;
    DWORD m_dwFileHandle;
    bool m_bHaveDocInfo = false;
    // No page is known until a description lists some.
    DWORD m_dwBeginID = OS_NONE;
    DWORD m_dwEndID = OS_NONE;
    DWORD m_dwCurrentID = OS_NONE;
    DWORD m_dwRequestedID = OS_NONE;
    DWORD m_dwCurWidth = 0;
    DWORD m_dwCurHeight = 0;
    std::list<DWORD> m_listRequest;
    std::list<DWORD> m_listFailed;
    std::map<DWORD, int> m_failures;
    CTimerWrapper m_timer;
    CTimeValueWrapper m_retry{2L};
};
