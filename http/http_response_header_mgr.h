// The head of a response: version, status and reason, then the fields. The
// client parses it; the server fills and prints it.
//
//   status-line = "HTTP" [ "/" ( "1.0" / "1.1" ) ] SP status [ SP reason ]
#pragma once

#include <string>

#include "http/http_header_mgr.h"

class CHttpResponseHeaderMgr : public CHttpHeaderMgr
{
public:
    CHttpResponseHeaderMgr() { Clear(); }

    void SetStatus(int status) { m_status = status; }
    int GetStatus() const { return m_status; }
    void SetStatusText(const std::string& text) { m_statusText = text; }
    std::string GetStatusText() const { return m_statusText; }
    void SetVerion(CHttpVersion version) { m_version = version; }
    CHttpVersion GetVersion() const { return m_version; }

    // The status line and the fields, without the blank line that ends the
    // head: the sender adds it.
    std::string Flatten() const;
    using CHttpHeaderMgr::Flatten;
    // 0 for the statuses that never carry a body (204, 205, 304).
    int GetContentLength() const;

    void Clear() override;
    BOOL ParseFirstLine_t(const std::string& line) override;

private:
    CHttpVersion m_version = HTTP_VERSION_NONE;
    int m_status = -1;
    std::string m_statusText;
};
