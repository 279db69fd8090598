/*
 * Reads a status line into version, status and reason, and prints one from the same members; the
 * base class handles the fields. The status stays -1 until a line is parsed or the owner sets one,
 * and GetContentLength depends on it, so the length should be asked for only after that.
 */
#include "http/http_response_header_mgr.h"

#include <strings.h>

#include "base/log_wrapper.h"
#include "http/http_log_text.h"
#include "http/http_version_text.h"

namespace {

constexpr size_t kFlattenReserve = 256;
constexpr char kHttpPrefix[] = "HTTP";
constexpr size_t kHttpPrefixLength = sizeof(kHttpPrefix) - 1;

}  // namespace

std::string CHttpResponseHeaderMgr::Flatten() const
{
    std::string out;
    out.reserve(kFlattenReserve);
    out += "HTTP/";
    AppendHttpVersion(out, m_version);
    out += ' ';
    out += std::to_string(m_status);
    out += ' ';
    out += m_statusText;
    out += s_httpHeaderNewLine;
    CHttpHeaderMgr::Flatten(out);
    return out;
}

int CHttpResponseHeaderMgr::GetContentLength() const
{
    // The status outranks a Content-Length field: a 304 may name the length of a body it does not
    // send, and a reader waiting for those bytes would wait in vain.
    if (m_status == 204 || m_status == 205 || m_status == 304) {
        return 0;
    }
    return CHttpHeaderMgr::GetContentLength();
}

void CHttpResponseHeaderMgr::Clear()
{
    m_status = -1;
    m_version = HTTP_VERSION_NONE;
    m_statusText.clear();
    CHttpHeaderMgr::Clear();
}

BOOL CHttpResponseHeaderMgr::ParseFirstLine_t(const std::string& line)
{
    if (strncasecmp(line.c_str(), kHttpPrefix, kHttpPrefixLength) != 0) {
        RV_LOG_ERROR_THIS("no HTTP ahead. line=" << HttpTextForLog(line));
        return FALSE;
    }
    size_t at = kHttpPrefixLength;
    if (line.compare(at, 1, "/") == 0) {
        const std::string version = line.substr(at + 1, 3);
        if (version == "1.0") {
            m_version = HTTP_VERSION_1_0;
        } else if (version == "1.1") {
            m_version = HTTP_VERSION_1_1;
        } else {
            RV_LOG_ERROR_THIS("unknow HTTP version. line=" << HttpTextForLog(line));
            return FALSE;
        }
        // In "HTTP/1.1 200 OK" this moves from 4 to 9, where "200 OK" begins.
        at += 5;  // "/1.x" and the blank after it
    } else {
        // Without a slash, as in "HTTP 200", the version counts as 1.0 and the status starts at 5.
        m_version = HTTP_VERSION_1_0;
        at += 1;
    }

    // A bare "HTTP" has length 4 but leaves the position at 5, where substr would throw.
    const std::string rest = at < line.size() ? line.substr(at) : std::string();
    m_status = ReadDecimal(rest.c_str());
    const size_t space = rest.find(' ');
    m_statusText = space == std::string::npos ? "OK" : rest.substr(space + 1);
    return TRUE;
}
