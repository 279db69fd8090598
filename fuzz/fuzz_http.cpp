#include "fuzz/fuzz_http.h"

#include <deque>
#include <memory>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_main_thread.h"
#include "http/http_request.h"

namespace {

class CFuzzHttpRequest;

// The waiting requests, each held by one reference while it waits.
std::deque<CSmartPointer<CFuzzHttpRequest>>& Waiting()
{
    static std::deque<CSmartPointer<CFuzzHttpRequest>> waiting;
    return waiting;
}

class CFuzzHttpRequest : public IHttpRequest, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int Get(const std::string& url, IHttpRequestSink* sink, DWORD, DWORD offset, BOOL) override
    {
        return Start(url, sink, offset);
    }
    int StreamGet(const std::string& url, IHttpRequestSink* sink, DWORD offset) override
    {
        return Start(url, sink, offset);
    }
    int Post(const std::string& url, CDataPackage&, IHttpRequestSink* sink, DWORD, bool) override
    {
        return Start(url, sink, 0);
    }
    int Put(const std::string& url, CDataPackage&, IHttpRequestSink* sink, DWORD) override
    {
        return Start(url, sink, 0);
    }
    int SetHeader(const std::string& name, const std::string& value) override
    {
        return name.empty() || value.empty() ? RV_ERROR_INVALID_ARG : RV_OK;
    }
    DWORD GetBW() override { return kUnknown; }
    DWORD GetRecvLen(unsigned char withOffset) override
    {
        return static_cast<DWORD>(m_received.size()) + (withOffset ? m_offset : 0);
    }
    DWORD GetContentLength(unsigned char) override { return kUnknown; }
    CDataPackage* GetRecvData() override { return m_body ? &m_body->Package() : nullptr; }
    std::string GetURL() override { return m_url; }
    void SetSink(IHttpRequestSink* sink) override
    {
        m_sink = sink;
        if (!sink) {
            Forget();
        }
    }

    // false when nobody listens any more; the request then waits no longer.
    bool Answer(int result, const std::string& body)
    {
        IHttpRequestSink* sink = m_sink;
        if (!sink || result != 1) {
            Forget();
        }
        if (!sink) {
            return false;
        }
        m_received += body;
        m_body = std::make_unique<CFuzzBytes>(m_received);
        CFuzzBytes piece(body);
        sink->OnRequestEnd(result, this, piece.Package());
        return true;
    }

    void Forget()
    {
        if (!m_waiting) {
            return;
        }
        m_waiting = false;
        auto& waiting = Waiting();
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->Get() == this) {
                // The list's reference goes after the erase.
                CSmartPointer<CFuzzHttpRequest> self = *it;
                waiting.erase(it);
                return;
            }
        }
    }

private:
    int Start(const std::string& url, IHttpRequestSink* sink, DWORD offset)
    {
        if (m_waiting) {
            return RV_ERROR_INVALID_STATE;
        }
        m_url = url;
        m_sink = sink;
        m_offset = offset;
        m_received.clear();
        m_body.reset();
        m_waiting = true;
        Waiting().push_back(CSmartPointer<CFuzzHttpRequest>(this));
        return RV_OK;
    }

    std::string m_url;
    IHttpRequestSink* m_sink = nullptr;
    DWORD m_offset = 0;
    bool m_waiting = false;
    std::string m_received;
    std::unique_ptr<CFuzzBytes> m_body;
};

}  // namespace

IHttpRequest* CreateHttpRequest()
{
    return new CFuzzHttpRequest();
}

size_t CFuzzHttp::Pending()
{
    return Waiting().size();
}

bool CFuzzHttp::AnswerOldest(int result, const std::string& body)
{
    while (!Waiting().empty()) {
        // Held across the call: the sink may drop its own reference inside.
        CSmartPointer<CFuzzHttpRequest> request = Waiting().front();
        if (request->Answer(result, body)) {
            return true;
        }
    }
    return false;
}

bool CFuzzHttp::AnswerWithPart(const std::string& part)
{
    static const int kResults[] = {RV_OK, 1, RV_ERROR_FAILURE, RV_ERROR_NETWORK_UNKNOWN_STATUS};
    PumpFuzzMain();
    const int result = part.empty() ? RV_OK : kResults[static_cast<uint8_t>(part[0]) % 4];
    return AnswerOldest(result, part.empty() ? part : part.substr(1));
}

void CFuzzHttp::AnswerWithParts(const std::vector<std::string>& parts)
{
    for (const std::string& part : parts) {
        if (!AnswerWithPart(part)) {
            break;
        }
    }
    PumpFuzzMain();
}

void CFuzzHttp::Clear()
{
    while (!Waiting().empty()) {
        CSmartPointer<CFuzzHttpRequest> request = Waiting().front();
        request->Forget();
    }
}
