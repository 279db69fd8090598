// Runs a request object from a test as the product does: made and started
// on a task thread, its OnRequestEnd calls recorded as "RESULT BODY".
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "http/net_http_request.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/pump_main.h"

class RequestRun : public IHttpRequestSink
{
public:
    // Short pauses, so retries and the watchdog show in a test's time.
    static CNetHttpRequest::Intervals ShortIntervals()
    {
        CNetHttpRequest::Intervals intervals;
        intervals.retry = CTimeValueWrapper(0.05);
        intervals.watchdog = CTimeValueWrapper(0.5);
        return intervals;
    }

    explicit RequestRun(const CNetHttpRequest::Intervals& intervals = ShortIntervals())
    {
        Run([&] {
            CNetHttpRequest* request = new CNetHttpRequest();
            request->SetIntervals(intervals);
            m_request = request;
        });
    }
    ~RequestRun()
    {
        Run([this] { m_request = nullptr; });
    }

    // What the sink does after recording a call, on the request's thread.
    std::function<void(int result, IHttpRequest* request)> onEnd;

    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ends.push_back(std::to_string(result) + " " + data.FlattenPackage());
        }
        if (onEnd) {
            onEnd(result, request);
        }
    }

    // Runs work on the request's thread with the request (null once dropped).
    void Run(const std::function<void()>& work) { m_thread.Run(work); }
    int Get(const std::string& url, DWORD tries, DWORD offset = 0, BOOL try404 = FALSE)
    {
        int rv = RV_ERROR_FAILURE;
        Run([&] { rv = m_request->Get(url, this, tries, offset, try404); });
        return rv;
    }
    IHttpRequest* Request() const { return m_request.Get(); }
    void Drop() { m_request = nullptr; }

    std::vector<std::string> Ends() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ends;
    }
    bool WaitEnds(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return PumpMainUntil([&] { return Ends().size() >= count; }, timeout);
    }
    // Lets late callbacks show: pumps for a while and gives the calls seen.
    std::vector<std::string> EndsAfter(std::chrono::milliseconds quiet)
    {
        PumpMainUntil([] { return false; }, quiet);
        return Ends();
    }

private:
    TaskThread m_thread;
    CSmartPointer<IHttpRequest> m_request;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_ends;
};
