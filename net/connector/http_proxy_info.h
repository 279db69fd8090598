// One proxy server: type, host, port, and the credentials and authentication
// scheme the HTTP client learns for it. The proxy manager, the proxy
// connectors and HTTP clients on other threads share a record, so the count
// and every field are guarded; readers get copies.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class CHttpProxyInfo : public CReferenceControlT<CMutexWrapper>
{
public:
    enum PROXY_TYPE : uint32_t {
        HTTP_PROXY = 1,
        HTTPS_PROXY = 2,
        SOCK4_PROXY = 3,
        SOCK5_PROXY = 4,
    };

    CHttpProxyInfo() = default;

    // "host" or "host:port"; see the next form.
    int Initialize(const std::string& hostAndPort, PROXY_TYPE type);
    // Trims the host; 10008 for an empty host (type, port and scheme kept).
    // A port of 0 takes the type's default (80 for HTTP(S), 1080 for SOCKS).
    int Initialize(const std::string& host, WORD port, PROXY_TYPE type);

    // Same host (case matters) and port; type and credentials not compared.
    BOOL Equal(const CHttpProxyInfo& other) const;
    // "http://host[:port]" and the like; empty for an unknown type.
    std::string GetAsciiSpec() const;

    PROXY_TYPE GetProxyType() const;
    WORD GetPort() const;
    std::string GetHostName() const;
    std::string GetUserName() const;
    std::string GetPasswd() const;
    std::string GetAuthScheme() const;
    void SetUserName(const std::string& text);
    void SetPasswd(const std::string& text);
    void SetAuthScheme(const std::string& text);

private:
    ~CHttpProxyInfo() override = default;

    void SetText(std::string& field, const std::string& text);
    std::string GetText(const std::string& field) const;

    CMutexWrapper m_fieldLock;
    std::string m_userName;
    std::string m_passwd;
    std::string m_authScheme;
    std::string m_hostName;
    WORD m_port = 0;
    PROXY_TYPE m_proxyType = HTTP_PROXY;
};
