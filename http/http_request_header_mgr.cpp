/*
 * Splits a request line into method, target and version, and prints the three back in the same
 * order; the fields are left to the base class. Parsing and setting write the same three members
 * that Flatten prints, and Clear resets them before it lets the base clear its fields. A line that
 * fails to parse can leave the method already changed, so the members count only after TRUE.
 */
#include "http/http_request_header_mgr.h"

#include <strings.h>

#include "base/log_wrapper.h"
#include "http/http_atom_list.h"
#include "http/http_log_text.h"
#include "http/http_version_text.h"

namespace {

constexpr size_t kFlattenReserve = 256;

}  // namespace

BOOL CHttpRequestHeaderMgr::SetMethod(const CHttpAtom& method)
{
    static const CHttpAtom* const kMethods[] = {
        &CHttpAtomList::Options, &CHttpAtomList::Head, &CHttpAtomList::Post, &CHttpAtomList::Put,
        &CHttpAtomList::Get, &CHttpAtomList::Index, &CHttpAtomList::Delete, &CHttpAtomList::Trace,
        &CHttpAtomList::Connect, &CHttpAtomList::M_Post,
    };
    for (const CHttpAtom* known : kMethods) {
        if (*known == method) {
            m_method = method;
            return TRUE;
        }
    }
    return FALSE;
}

std::string CHttpRequestHeaderMgr::Flatten() const
{
    std::string out;
    out.reserve(kFlattenReserve);
    // Appending a null char pointer is undefined, so without a method the line simply starts with
    // the space.
    if (m_method.get() != nullptr) {
        out += m_method.get();
    }
    out += ' ';
    out += m_requestURI;
    out += " HTTP/";
    AppendHttpVersion(out, m_version);
    out += s_httpHeaderNewLine;
    CHttpHeaderMgr::Flatten(out);
    return out;
}

void CHttpRequestHeaderMgr::Clear()
{
    m_method = CHttpAtom();
    m_version = HTTP_VERSION_NONE;
    m_requestURI.clear();
    CHttpHeaderMgr::Clear();
}

BOOL CHttpRequestHeaderMgr::ParseFirstLine_t(const std::string& line)
{
    const size_t firstSpace = line.find(' ');
    if (firstSpace == std::string::npos || firstSpace == 0) {
        RV_LOG_ERROR_THIS("unknow method. line=" << HttpTextForLog(line));
        return FALSE;
    }
    // Any word is taken as a method: the server decides what it serves.
    m_method = CHttpAtomList::Instance()->ResolveAtom(line.substr(0, firstSpace), TRUE);
    // Only a POST line raises this flag of the base; other methods leave it as it was.
    if (m_method == CHttpAtomList::Post) {
        m_checkContentLength = true;
    }

    // Searching from the end keeps spaces inside the target: "GET /a b HTTP/1.1" has its outer
    // spaces at 3 and 8, so the target is the 4 characters "/a b". A line with one space has no
    // version and is refused.
    const size_t lastSpace = line.rfind(' ');
    if (lastSpace == firstSpace) {
        RV_LOG_ERROR_THIS("unknow method. line=" << HttpTextForLog(line));
        return FALSE;
    }
    m_requestURI = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);

    const std::string version = line.substr(lastSpace + 1);
    if (strcasecmp(version.c_str(), "HTTP/1.1") == 0) {
        m_version = HTTP_VERSION_1_1;
        return TRUE;
    }
    // An unknown version is logged but not refused: the request goes on as 1.0.
    m_version = HTTP_VERSION_1_0;
    if (strcasecmp(version.c_str(), "HTTP/1.0") != 0) {
        RV_LOG_ERROR_THIS("unknow HTTP version. line=" << HttpTextForLog(line));
    }
    return TRUE;
}
