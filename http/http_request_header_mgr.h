// The head of a request: method, target and version, then the fields. The
// client fills and prints it; the server parses it.
//
//   request-line = method SP request-target SP HTTP-version
#pragma once

#include <string>

#include "http/http_header_mgr.h"

class CHttpRequestHeaderMgr : public CHttpHeaderMgr
{
public:
    CHttpRequestHeaderMgr() { Clear(); }

    // True only for the ten method atoms; anything else leaves the method.
    BOOL SetMethod(const CHttpAtom& method);
    const CHttpAtom& GetMethod() const { return m_method; }
    void SetRequestURI(const std::string& target) { m_requestURI = target; }
    const std::string& GetRequestURI() const { return m_requestURI; }
    void SetVersion(CHttpVersion version) { m_version = version; }
    CHttpVersion GetVersion() const { return m_version; }

    // The request line and the fields, without the blank line that ends the
    // head: the sender adds it.
    std::string Flatten() const;
    using CHttpHeaderMgr::Flatten;

    void Clear() override;
    BOOL ParseFirstLine_t(const std::string& line) override;

private:
    CHttpAtom m_method;
    CHttpVersion m_version = HTTP_VERSION_NONE;
    std::string m_requestURI;
};
