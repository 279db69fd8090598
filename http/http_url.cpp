/*
 * Splits an address into scheme, host, port and path, and prints it back. Initialize finds the
 * scheme first, because the default port depends on it, then passes the rest to SetNameAndPort and
 * SetPath. The two printed forms are built when first asked for and kept; each setter empties
 * those its part appears in.
 */
#include "http/http_url.h"

#include <strings.h>

#include <cstdio>

#include "http/http_log_text.h"
#include "net/port_text.h"

const char CHttpUrl::s_schemeHttp[] = "http";
const char CHttpUrl::s_schemeHttps[] = "https";
const char CHttpUrl::s_schemeFile[] = "file";

namespace {

constexpr size_t kAsciiSpecReserve = 512;
constexpr size_t kAsciiSpecNoPathReserve = 64;

// The position must not lie beyond the end of the text, or the unsigned subtraction would wrap
// round.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix, size_t length)
{
    return text.size() - at >= length && strncasecmp(text.c_str() + at, prefix, length) == 0;
}

}  // namespace

BOOL CHttpUrl::Initialize(const std::string& address)
{
    const size_t start = address.find_first_not_of(' ');
    if (start == std::string::npos) {
        return FALSE;
    }

    static const struct {
        const char* prefix;
        size_t length;
        const char* scheme;
    } kSchemes[] = {
        {"http://", 7, s_schemeHttp},
        {"https://", 8, s_schemeHttps},
        {"file://", 7, s_schemeFile},
    };
    size_t rest = std::string::npos;
    for (const auto& known : kSchemes) {
        if (StartsWithNoCase(address, start, known.prefix, known.length)) {
            m_scheme = known.scheme;
            rest = start + known.length;
            break;
        }
    }
    if (rest == std::string::npos) {
        RV_LOG_INFO_THIS("WRONG URL=" << AddressForLog(address));
        return FALSE;
    }

    const size_t slash = address.find('/', rest);
    if (m_scheme == s_schemeFile) {
        SetPath(address.substr(slash == std::string::npos ? rest : slash));
        return TRUE;
    }
    if (!SetNameAndPort(address.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest))) {
        return FALSE;
    }
    SetPath(slash == std::string::npos ? std::string() : address.substr(slash));
    return TRUE;
}

BOOL CHttpUrl::SetNameAndPort(const std::string& text)
{
    RV_LOG_INFO_THIS("inAddrAndPort=" << AddressForLog(text));
    if (text.empty()) {
        return FALSE;
    }
    const size_t colon = text.find(':');
    m_hostName = text.substr(0, colon);
    // Without a colon the port is passed as 0, which SetPort turns into the scheme's default.
    SetPort(colon == std::string::npos ? 0 : ReadPortText(text.c_str() + colon + 1));
    if (m_hostName.empty()) {
        return FALSE;
    }
    ForgetPrintedForms();
    return TRUE;
}

void CHttpUrl::SetPort(WORD port)
{
    m_port = port != 0 ? port : GetDefaultPort();
    ForgetPrintedForms();
}

void CHttpUrl::SetPath(const std::string& path)
{
    // The form without the path stays valid, so only the full one is emptied.
    m_path = path.empty() ? "/" : path;
    m_asciiSpec.clear();
}

void CHttpUrl::ForgetPrintedForms()
{
    m_asciiSpec.clear();
    m_asciiSpecNoPath.clear();
}

WORD CHttpUrl::GetDefaultPort() const
{
    if (m_scheme == s_schemeHttp) {
        return 80;
    }
    if (m_scheme == s_schemeHttps) {
        return 443;
    }
    return 0;
}

std::string CHttpUrl::GetNameAndPort(BOOL withPort) const
{
    // With withPort false, "https" on 443 prints "host" and "http" on 8080 prints "host:8080";
    // with it true the port is always printed.
    if (!withPort && m_port == GetDefaultPort()) {
        return m_hostName;
    }
    // The longest text, ":65535", takes seven bytes with its terminator.
    char port[8];
    std::snprintf(port, sizeof(port), ":%hu", m_port);
    return m_hostName + port;
}

bool CHttpUrl::IsSameServer(const CHttpUrl& other) const
{
    return m_scheme == other.m_scheme && strcasecmp(m_hostName.c_str(), other.m_hostName.c_str()) == 0 &&
           m_port == other.m_port;
}

const std::string& CHttpUrl::GetAsciiSpec()
{
    // Empty means not built yet. The caller gets a reference to the member, so a later setter
    // changes the text it sees.
    if (m_asciiSpec.empty()) {
        m_asciiSpec.reserve(kAsciiSpecReserve);
        m_asciiSpec = m_scheme + "://" + GetNameAndPort(FALSE);
        if (m_path.empty() || m_path[0] != '/') {
            m_asciiSpec += '/';
        }
        m_asciiSpec += m_path;
    }
    return m_asciiSpec;
}

const std::string& CHttpUrl::GetAsciiSpecNoPath()
{
    if (m_asciiSpecNoPath.empty()) {
        m_asciiSpecNoPath.reserve(kAsciiSpecNoPathReserve);
        m_asciiSpecNoPath = m_scheme + "://" + GetNameAndPort(FALSE);
    }
    return m_asciiSpecNoPath;
}
