// The request object through which the product logic speaks HTTP: one GET,
// POST or PUT at a time on a reusable object, retried on connection
// failures, ending with exactly one OnRequestEnd (or, for StreamGet, one per
// piece of the body).
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/export.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class IHttpRequest;

class IHttpRequestSink
{
public:
    // result: 0 done (body, last piece, or an empty package for 416); 1 a
    // piece with more to come; 10001 no connection or connection lost;
    // 20014 an unexpected status, with the body that came with it. data is
    // the request's, valid during the call. The sink may start the next
    // request or release the object from inside the call.
    virtual void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) = 0;

protected:
    ~IHttpRequestSink() = default;
};

class IHttpRequest : public IReferenceControl
{
public:
    // Without a limit on tries.
    static constexpr DWORD kTryForever = 0xFFFFFFFF;
    // What the length and bandwidth queries give while nothing is known.
    static constexpr DWORD kUnknown = 0xFFFFFFFF;

    // 0 started; 10015 a request is running; 10001 an address the URL
    // parser refuses; the factory's code when no client can be made.
    // dwOffset non-zero asks for the bytes from there on (Range).
    virtual int Get(const std::string& url, IHttpRequestSink* pSink, DWORD dwTryNum, DWORD dwOffset,
                    BOOL b404Try) = 0;
    // The body comes piece by piece, each as one OnRequestEnd.
    virtual int StreamGet(const std::string& url, IHttpRequestSink* pSink, DWORD dwOffset) = 0;
    // The body is copied; bJson picks the content type.
    virtual int Post(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum,
                     bool bJson) = 0;
    virtual int Put(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum) = 0;
    // A field sent with every later request of this object; 10008 when the
    // name or the value is empty.
    virtual int SetHeader(const std::string& strHeader, const std::string& strHeaderInfo) = 0;
    // Bits per second of the last answer above 20480 bytes; kUnknown if none.
    virtual DWORD GetBW() = 0;
    virtual DWORD GetRecvLen(unsigned char withOffset) = 0;
    virtual DWORD GetContentLength(unsigned char withOffset) = 0;
    // The collected body of the last request (not in stream mode), or null;
    // owned by the request until its next request starts.
    virtual CDataPackage* GetRecvData() = 0;
    virtual std::string GetURL() = 0;
    // Any thread: once it returns, the old sink hears nothing more.
    virtual void SetSink(IHttpRequestSink* pSink) = 0;
    // The status code the last request was answered with (the one a 20014
    // came with, say); 0 while no answer came to it.
    virtual int GetResponseStatus() = 0;

protected:
    virtual ~IHttpRequest() = default;
};

// A new request object with no reference: the caller's smart pointer takes
// the first one.
STROVIK_EXTERN_C IHttpRequest* CreateHttpRequest();

// A status that says nothing of the file asked for: the server cannot
// answer for now (5xx), or it sent a redirect that could not be followed
// (3xx, past the hops allowed or to no address). The same request may get
// its answer later, or from another server: a failed try.
inline bool IsServerError(int status)
{
    return (status >= 500 && status <= 599) || (status >= 300 && status <= 399);
}

// Drops the holder's reference after silencing the request, so that an
// answer still under way reaches nobody.
inline void ReleaseRequest(CSmartPointer<IHttpRequest>& request)
{
    if (request.Get()) {
        request->SetSink(nullptr);
    }
    request = nullptr;
}
