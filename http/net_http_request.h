// The request object: runs one GET, POST or PUT at a time over one HTTP
// client from the factory (an "http" address may fall back on the proxies),
// retries lost connections one second apart while tries remain, and watches
// a silent server for 60 seconds and a body that stops coming for the stall
// bound of CFetchPatience.
//
// Lives on the thread that starts its requests: the client and the timer
// call back there. The lock guards the sink and every call of it; it is
// recursive and the object holds a reference to itself across each call,
// so a sink may start the next request, or drop the object, from inside
// OnRequestEnd. Reference counted from zero; the last release deletes it.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/time_value_wrapper.h"
#include "base/timer_wrapper.h"
#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_url.h"

class CNetHttpRequest : public IHttpRequest,
                        public CReferenceControlT<CSingleThreadMutexWrapper>,
                        public IHttpClientSink,
                        public CTimerWrapperSink
{
public:
    // The pause before a new attempt, and how long a written request may go
    // without an answer.
    struct Intervals
    {
        CTimeValueWrapper retry{1L};
        CTimeValueWrapper watchdog{60L};
    };
    // Answers above this many bytes measure the bandwidth.
    static constexpr DWORD kMinBandwidthBytes = 0x5000;

    CNetHttpRequest() = default;
    ~CNetHttpRequest() override;
    CNetHttpRequest(const CNetHttpRequest&) = delete;
    CNetHttpRequest& operator=(const CNetHttpRequest&) = delete;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int Get(const std::string& url, IHttpRequestSink* pSink, DWORD dwTryNum, DWORD dwOffset, BOOL b404Try) override;
    int StreamGet(const std::string& url, IHttpRequestSink* pSink, DWORD dwOffset) override;
    int Post(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum,
             bool bJson) override;
    int Put(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum) override;
    int SetHeader(const std::string& strHeader, const std::string& strHeaderInfo) override;
    DWORD GetBW() override { return m_bandwidth; }
    DWORD GetRecvLen(unsigned char withOffset) override;
    DWORD GetContentLength(unsigned char withOffset) override;
    CDataPackage* GetRecvData() override { return m_recvBody; }
    std::string GetURL() override { return m_urlText; }
    void SetSink(IHttpRequestSink* pSink) override;
    int GetResponseStatus() override { return m_status; }

    void OnConnect(int result, IHttpClient* client) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnTimer(CTimerWrapper* timer) override;

    // Tests shorten the pauses; set before the first request.
    void SetIntervals(const Intervals& intervals) { m_intervals = intervals; }

private:
    enum Method { METHOD_GET = 0, METHOD_POST = 1, METHOD_PUT = 2 };

    class CHeader
    {
    public:
        std::string name;
        std::string value;
    };

    int StartGet(const std::string& url, IHttpRequestSink* pSink, DWORD dwTryNum, DWORD dwOffset, BOOL b404Try,
                 BOOL stream);
    int StartWithBody(Method method, const std::string& url, CDataPackage& data, IHttpRequestSink* pSink,
                      DWORD dwTryNum, bool bJson);
    // Parses url into m_url; false (10001) when it is refused.
    bool ParseUrl(const std::string& url);
    // Starts the method on a new client, or on the one kept from the last
    // request.
    int Start(Method method);
    // Whether the kept client's connection is to m_url's server (a redirect
    // may have moved it to another).
    bool KeptClientServes();
    int Connect();
    void OnConnectFailed();
    // Writes the request and watches for its answer; a kept client is told
    // the new path.
    int Send(BOOL keptClient);
    void OnBody(CDataPackage& data, BYTE keepAlive);
    void DropClient();
    // Ends the running request: the client is dropped unless keepClient,
    // and the sink hears result with data.
    void EndRequest(int result, CDataPackage& data, BOOL keepClient);
    void CallSink(int result, CDataPackage& data);
    // The received body goes, unless a sink call still holds it as its data.
    void DropRecvBody();
    void Schedule(const CTimeValueWrapper& interval);
    // Watches the answer from now: checked every while until it ends.
    void Watch();
    // A byte came since the last look (then the wait starts again); false
    // once none came for the watchdog, or after a byte for the stall bound.
    bool Silent();
    BOOL CountTry();
    void MeasureBandwidth();

    CSmartPointer<CHttpUrl> m_url;
    CSmartPointer<IHttpClient> m_http_get;
    std::string m_urlText;
    DWORD m_tryNum = 0;
    CTimerWrapper m_timer;
    BOOL m_watching = FALSE;
    // Since when the answer brought no byte, the body bytes read by then,
    // and whether any came (the stall bound holds then, else the watchdog).
    DWORD m_lastByteTick = 0;
    DWORD m_seenBytes = 0;
    BOOL m_heard = FALSE;
    CDataPackage* m_data = nullptr;
    Method m_method = METHOD_GET;
    DWORD m_dwLength = kUnknown;
    // The answer named its length (m_dwLength is 0 when it did not).
    BOOL m_hasLength = FALSE;
    CDataPackage* m_recvBody = nullptr;
    BOOL m_stream = FALSE;
    DWORD m_dwRecvLen = 0;
    DWORD m_startTick = 0;
    DWORD m_bandwidth = kUnknown;
    DWORD m_dwOffset = 0;
    BOOL m_404Try = FALSE;
    int m_status = 0;
    std::list<CHeader> m_headers;
    bool m_json = false;
    CRecursiveMutexWrapper m_lock;
    IHttpRequestSink* m_pSink = nullptr;
    // Sink calls under way, and bodies they may still be reading.
    int m_sinkCalls = 0;
    std::vector<CDataPackage*> m_retiredBodies;
    Intervals m_intervals;
};
