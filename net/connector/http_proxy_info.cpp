/*
 * Fills, compares and prints one proxy record, with its fields read and written under m_fieldLock.
 * Both Initialize forms end in the second, which settles host, type, port and scheme together in
 * one locked step. The text accessors all go through SetText and GetText, so no reference to a
 * guarded string outlives the lock.
 */
#include "net/connector/http_proxy_info.h"

#include "base/trim_string.h"
#include "net/port_text.h"

namespace {

constexpr WORD kHttpProxyDefaultPort = 80;
constexpr WORD kSocksProxyDefaultPort = 1080;

}  // namespace

// Splits at the first colon: "proxy:8080" gives the host "proxy" and the port text "8080". Without
// a colon, substr takes the whole text and port 0 asks for the default.
int CHttpProxyInfo::Initialize(const std::string& hostAndPort, PROXY_TYPE type)
{
    const size_t colon = hostAndPort.find(':');
    const WORD port = colon == std::string::npos ? 0 : ReadPortText(hostAndPort.c_str() + colon + 1);
    return Initialize(hostAndPort.substr(0, colon), port, type);
}

int CHttpProxyInfo::Initialize(const std::string& host, WORD port, PROXY_TYPE type)
{
    std::string trimmed(host);
    TrimString(CIsSpace(), trimmed);

    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    // Stored before the check, so a call refused for an empty host still wipes the former host.
    m_hostName = trimmed;
    if (m_hostName.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    m_proxyType = type;
    if (port == 0) {
        // Relies on the enum's order: HTTP and HTTPS are 1 and 2, the SOCKS types 3 and 4.
        port = type <= HTTPS_PROXY ? kHttpProxyDefaultPort : kSocksProxyDefaultPort;
    }
    m_port = port;
    // The scheme was learned for the former proxy; user name and password stay as they were.
    m_authScheme.clear();
    return RV_OK;
}

BOOL CHttpProxyInfo::Equal(const CHttpProxyInfo& other) const
{
    if (&other == this) {
        return TRUE;
    }
    // One lock at a time: two records compared both ways never deadlock.
    const std::string otherHost = other.GetHostName();
    const WORD otherPort = other.GetPort();
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    return m_hostName == otherHost && m_port == otherPort;
}

std::string CHttpProxyInfo::GetAsciiSpec() const
{
    const char* scheme = nullptr;
    WORD defaultPort = 0;
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    switch (m_proxyType) {
    case HTTP_PROXY:
        scheme = "http://";
        defaultPort = 80;
        break;
    case HTTPS_PROXY:
        scheme = "https://";
        defaultPort = 443;
        break;
    case SOCK4_PROXY:
    case SOCK5_PROXY:
        scheme = "socks://";
        defaultPort = kSocksProxyDefaultPort;
        break;
    default:
        return std::string();
    }
    std::string spec = scheme + m_hostName;
    if (m_port != defaultPort) {
        spec += ':' + std::to_string(m_port);
    }
    return spec;
}

CHttpProxyInfo::PROXY_TYPE CHttpProxyInfo::GetProxyType() const
{
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    return m_proxyType;
}

WORD CHttpProxyInfo::GetPort() const
{
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    return m_port;
}

// These pass the field by reference without touching its text; it is read or written only once the
// helper holds the lock.
std::string CHttpProxyInfo::GetHostName() const { return GetText(m_hostName); }
std::string CHttpProxyInfo::GetUserName() const { return GetText(m_userName); }
std::string CHttpProxyInfo::GetPasswd() const { return GetText(m_passwd); }
std::string CHttpProxyInfo::GetAuthScheme() const { return GetText(m_authScheme); }
void CHttpProxyInfo::SetUserName(const std::string& text) { SetText(m_userName, text); }
void CHttpProxyInfo::SetPasswd(const std::string& text) { SetText(m_passwd, text); }
void CHttpProxyInfo::SetAuthScheme(const std::string& text) { SetText(m_authScheme, text); }

void CHttpProxyInfo::SetText(std::string& field, const std::string& text)
{
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    field = text;
}

std::string CHttpProxyInfo::GetText(const std::string& field) const
{
    CLockObjT<CMutexWrapper> lock(m_fieldLock);
    return field;
}
