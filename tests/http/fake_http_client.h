// An HTTP client that only answers what an authenticator asks of it: its
// URL and its request method. Everything else is refused.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "http/http_client.h"

class FakeHttpClient : public IHttpClient, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    explicit FakeHttpClient(const std::string& address, const std::string& method = "GET") : m_method(method)
    {
        // An empty address leaves m_url null, which is how a test gets a client without a URL:
        // GetUrl then answers RV_ERROR_NOT_INITIALIZED.
        if (!address.empty()) {
            m_url = new CHttpUrl();
            m_url->Initialize(address);
        }
    }

    // The counter's version is named in full because an unqualified call would come back to this
    // override and recurse without end.
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int OpenWithSink(ITransportSink*) override { return RV_ERROR_NOT_IMPLEMENTED; }
    ITransportSink* GetSink() const override { return nullptr; }
    int SendData(CDataPackage&) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int SetOption(unsigned int, void*) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int GetOption(unsigned int, void*) override { return RV_ERROR_NOT_IMPLEMENTED; }
    // Closing succeeds although there is nothing to close, unlike the refused calls around it.
    int Disconnect(int) override { return RV_OK; }

    int AsyncOpen(IHttpClientSink*) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int GetUrl(CHttpUrl*& out) override
    {
        // The output is written before the check, so a caller that gets the error also gets a null
        // pointer, not its old value.
        out = m_url.Get();
        if (!out) {
            return RV_ERROR_NOT_INITIALIZED;
        }
        // The reference added here belongs to the caller, who must release it; m_url keeps its
        // own.
        out->AddReference();
        return RV_OK;
    }
    int SetOrAddRequestHeader(const std::string&, const std::string&) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int SetRequestMethod(const std::string&) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int SetPath(const std::string&) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int GetRequestMethod(std::string& out) override
    {
        // The output is overwritten even on failure. Constructing with an empty method is the way
        // to make this call fail.
        out = m_method;
        return m_method.empty() ? RV_ERROR_FAILURE : RV_OK;
    }
    int GetResponseStatus(int&) override { return RV_ERROR_NOT_IMPLEMENTED; }
    int GetResponseHeader(const std::string&, std::string&) override { return RV_ERROR_NOT_IMPLEMENTED; }

private:
    CSmartPointer<CHttpUrl> m_url;
    std::string m_method;
};
