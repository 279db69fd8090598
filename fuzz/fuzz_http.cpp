/*
 * Keeps one queue of started requests and completes them when the harness says so, with no network
 * behind them. Starting a request puts it at the back of the queue through Wait, together with an
 * answer function that holds a reference to it. AnswerOldest calls the function at the front,
 * which gathers the body and hands it to the request's sink; dropping the sink takes the request
 * out through StopWaiting. Two lists of addresses grow beside the queue, one at the start of a
 * request and one at its successful end, and Clear empties all three.
 */
#include "fuzz/fuzz_http.h"

#include <deque>
#include <memory>
#include <utility>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_main_thread.h"
#include "http/http_request.h"

namespace {

// A piece of the body: the request keeps waiting for the rest.
constexpr int kPiece = 1;

// The pointer only identifies the entry and is compared, not followed; what keeps the request
// alive is the reference inside the answer function.
struct CWaiting
{
    const void* request;
    std::string url;
    CFuzzHttp::Answer answer;
};

// The waiting requests, oldest first.
std::deque<CWaiting>& Waiting()
{
    static std::deque<CWaiting> waiting;
    return waiting;
}

bool IsWaiting(const void* request)
{
    for (const CWaiting& waiting : Waiting()) {
        if (waiting.request == request) {
            return true;
        }
    }
    return false;
}

// The addresses asked for since the last Clear.
std::vector<std::string>& AskedUrls()
{
    static std::vector<std::string> asked;
    return asked;
}

// The addresses whose whole answer a listener took since the last Clear.
std::vector<std::string>& DeliveredUrls()
{
    static std::vector<std::string> delivered;
    return delivered;
}

// An address that was asked for twice counts twice, and an empty text matches each address.
size_t CountHolding(const std::vector<std::string>& urls, const std::string& text)
{
    size_t count = 0;
    for (const std::string& url : urls) {
        if (url.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

class CFuzzHttpRequest : public IHttpRequest, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int Get(const std::string& url, IHttpRequestSink* sink, DWORD, DWORD offset, BOOL) override
    {
        return Start(url, sink, offset, false);
    }
    int StreamGet(const std::string& url, IHttpRequestSink* sink, DWORD offset) override
    {
        return Start(url, sink, offset, true);
    }
    int Post(const std::string& url, CDataPackage&, IHttpRequestSink* sink, DWORD, bool) override
    {
        return Start(url, sink, 0, false);
    }
    int Put(const std::string& url, CDataPackage&, IHttpRequestSink* sink, DWORD) override
    {
        return Start(url, sink, 0, false);
    }
    int SetHeader(const std::string& name, const std::string& value) override
    {
        return name.empty() || value.empty() ? RV_ERROR_INVALID_ARG : RV_OK;
    }
    DWORD GetBW() override { return kUnknown; }
    DWORD GetRecvLen(unsigned char withOffset) override
    {
        // With 300 bytes received from offset 1000 this gives 300, or 1300 when the offset is
        // wanted.
        return static_cast<DWORD>(m_received.size()) + (withOffset ? m_offset : 0);
    }
    DWORD GetContentLength(unsigned char) override { return kUnknown; }
    CDataPackage* GetRecvData() override { return m_body ? &m_body->Package() : nullptr; }
    std::string GetURL() override { return m_url; }
    // The harness's unexpected status stands for a missing file.
    int GetResponseStatus() override { return m_status; }
    void SetSink(IHttpRequestSink* sink) override
    {
        m_sink = sink;
        // Without a sink no answer can be delivered, so the entry goes at once. This may let go of
        // the last reference, so no member may be touched after the call.
        if (!sink) {
            CFuzzHttp::StopWaiting(this);
        }
    }

private:
    // false when nobody listens any more.
    bool Answer(int result, const std::string& body)
    {
        IHttpRequestSink* sink = m_sink;
        if (!sink) {
            return false;
        }
        m_received += body;
        // The package only points into m_received, and appending may move those bytes, so it is
        // made anew after each answer. A package taken from GetRecvData earlier does not outlast
        // this line.
        m_body = std::make_unique<CFuzzBytes>(m_received);
        m_status = result == RV_ERROR_NETWORK_UNKNOWN_STATUS ? 404 : 200;
        // Only a streamed request hears of pieces; the others get the
        // whole body at its end.
        if (!m_stream && result == kPiece) {
            return true;
        }
        // For the piece "ab" and then the end "cd", a streamed request's sink gets "ab" and "cd"
        // in two calls, while another sink gets "abcd" in one. A failure also carries the bytes
        // gathered so far.
        CFuzzBytes answer(m_stream ? body : m_received);
        sink->OnRequestEnd(result, this, answer.Package());
        return true;
    }

    int Start(const std::string& url, IHttpRequestSink* sink, DWORD offset, bool stream)
    {
        // A request has one place in the queue at a time. Once its last answer is taken it can
        // start again, which is why the state of the earlier run is reset below.
        if (IsWaiting(this)) {
            return RV_ERROR_INVALID_STATE;
        }
        m_url = url;
        m_sink = sink;
        m_offset = offset;
        m_stream = stream;
        m_received.clear();
        m_body.reset();
        m_status = 0;
        // This reference travels into the queue with the answer function, so the request survives
        // an owner that releases it before the answer comes.
        CSmartPointer<CFuzzHttpRequest> self(this);
        CFuzzHttp::Wait(this, url,
                        [self](int result, const std::string& body) { return self->Answer(result, body); });
        return RV_OK;
    }

    std::string m_url;
    IHttpRequestSink* m_sink = nullptr;
    DWORD m_offset = 0;
    bool m_stream = false;
    std::string m_received;
    std::unique_ptr<CFuzzBytes> m_body;
    int m_status = 0;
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
        // A copy holds the request across the call, in which its owner may
        // drop it, start others or stop it.
        const CWaiting oldest = Waiting().front();
        // The entry leaves before the call, so a sink can start the same request again from inside
        // OnRequestEnd. After a piece it stays in front and gets the next answer too.
        if (result != kPiece) {
            Waiting().pop_front();
        }
        if (oldest.answer(result, body)) {
            if (result == RV_OK) {
                DeliveredUrls().push_back(oldest.url);
            }
            return true;
        }
        // Nobody listened, so the entry goes and the same answer is tried on the next oldest. A
        // piece has not been popped above, and without this the loop would meet it forever.
        StopWaiting(oldest.request);
    }
    return false;
}

bool CFuzzHttp::AnswerWithPart(const std::string& part)
{
    static const int kResults[] = {RV_OK, 1, RV_ERROR_FAILURE, RV_ERROR_NETWORK_UNKNOWN_STATUS};
    PumpFuzzMain();
    // The part "abc" starts with 97, and 97 % 4 is 1, so "bc" goes out as a piece. The cast keeps
    // the index from going negative where char is signed. An empty part is a whole answer with no
    // body.
    const int result = part.empty() ? RV_OK : kResults[static_cast<uint8_t>(part[0]) % 4];
    return AnswerOldest(result, part.empty() ? part : part.substr(1));
}

void CFuzzHttp::AnswerWithParts(const std::vector<std::string>& parts, const std::function<void()>& answered)
{
    for (const std::string& part : parts) {
        if (!AnswerWithPart(part)) {
            break;
        }
        // The default argument makes an empty function, and calling that would throw.
        if (answered) {
            answered();
        }
    }
    PumpFuzzMain();
}

void CFuzzHttp::Clear()
{
    // Taken out first: a request let go here may stop others as it goes.
    std::deque<CWaiting> forgotten;
    forgotten.swap(Waiting());
    AskedUrls().clear();
    DeliveredUrls().clear();
}

size_t CFuzzHttp::Asked(const std::string& text)
{
    return CountHolding(AskedUrls(), text);
}

size_t CFuzzHttp::Delivered(const std::string& text)
{
    return CountHolding(DeliveredUrls(), text);
}

void CFuzzHttp::Wait(const void* request, const std::string& url, Answer answer)
{
    // Noted at the start whatever the outcome, so Asked also counts requests that fail or are
    // never answered.
    AskedUrls().push_back(url);
    Waiting().push_back({request, url, std::move(answer)});
}

void CFuzzHttp::StopWaiting(const void* request)
{
    auto& waiting = Waiting();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->request == request) {
            // The answer function goes after the erase: it may hold the
            // last reference of the request.
            const CWaiting stopped = std::move(*it);
            waiting.erase(it);
            // The erase has made the iterators invalid, so the loop must not go on.
            return;
        }
    }
}
