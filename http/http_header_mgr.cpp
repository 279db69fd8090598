/*
 * Keeps a message head as a list of fields in the order their names first came, filled one line at
 * a time. ParseLine cuts off the line end, gives the first line to the virtual ParseFirstLine_t
 * and later ones to ParseHeaderLine, which resolves the name to an atom and stores the value
 * through SetHeader. The empty line closes the head, after which no more lines are taken until
 * Clear. SetHeader looks a name up before adding it, so a name has at most one entry.
 */
#include "http/http_header_mgr.h"

#include <cstdint>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/trim_string.h"
#include "http/http_atom_list.h"
#include "http/http_log_text.h"

const char CHttpHeaderMgr::s_httpHeaderNewLine[] = "\r\n";

namespace {

// The class declares the array without a size, so sizeof works only below the definition above.
// Less the ending zero it gives 2.
constexpr size_t kNewLineLength = sizeof(CHttpHeaderMgr::s_httpHeaderNewLine) - 1;

bool EndsWithNewLine(const std::string& line)
{
    return line.size() >= kNewLineLength &&
           line.compare(line.size() - kNewLineLength, kNewLineLength, CHttpHeaderMgr::s_httpHeaderNewLine) == 0;
}

// Fields whose further values are joined by a line feed: each value may
// itself hold commas.
bool JoinsByLineFeed(const CHttpAtom& atom)
{
    return atom == CHttpAtomList::Set_Cookie || atom == CHttpAtomList::WWW_Authenticate ||
           atom == CHttpAtomList::Proxy_Authenticate;
}

}  // namespace

BOOL CHttpHeaderMgr::SetHeader(const CHttpAtom& atom, const std::string& value, BOOL merge)
{
    RV_ASSERT_RETURN(atom.get(), FALSE);
    std::string trimmed(value);
    TrimString(CIsSpace(), trimmed);

    auto entry = m_entries.begin();
    while (entry != m_entries.end() && entry->m_atom != atom) {
        ++entry;
    }
    // This comes before merge is looked at, so a received field line with a blank value also drops
    // what an earlier line stored under that name.
    if (trimmed.empty()) {
        if (entry != m_entries.end()) {
            m_entries.erase(entry);
        }
        return TRUE;
    }
    if (entry == m_entries.end()) {
        m_entries.push_back(CEntry{atom, trimmed});
        return TRUE;
    }
    // TRUE here as well: the result does not tell whether the value was stored.
    if (!merge) {
        return TRUE;
    }
    if (!CanAppendToHeader(atom)) {
        entry->m_value = trimmed;
    } else {
        // "a" followed by "b" is kept as "a, b", or as "a", a line feed and "b".
        entry->m_value += JoinsByLineFeed(atom) ? "\n" : ", ";
        entry->m_value += trimmed;
    }
    return TRUE;
}

BOOL CHttpHeaderMgr::GetHeader(const CHttpAtom& atom, std::string& out) const
{
    const CEntry* entry = LookupEntry(atom);
    if (entry == nullptr) {
        return FALSE;
    }
    out = entry->m_value;
    return TRUE;
}

BOOL CHttpHeaderMgr::PeekHeader(const CHttpAtom& atom) const
{
    return LookupEntry(atom) != nullptr;
}

const CHttpHeaderMgr::CEntry* CHttpHeaderMgr::LookupEntry(const CHttpAtom& atom) const
{
    for (const CEntry& entry : m_entries) {
        if (entry.m_atom == atom) {
            return &entry;
        }
    }
    return nullptr;
}

BOOL CHttpHeaderMgr::CanAppendToHeader(const CHttpAtom& atom)
{
    // The table holds addresses, so the atoms are read at each comparison and not copied when the
    // table is built.
    static const CHttpAtom* const kSingleValued[] = {
        &CHttpAtomList::Accept_Charset, &CHttpAtomList::Content_Type,
        &CHttpAtomList::Content_Length, &CHttpAtomList::User_Agent,
        &CHttpAtomList::Referer, &CHttpAtomList::Host,
        &CHttpAtomList::Authorization, &CHttpAtomList::Proxy_Authorization,
        &CHttpAtomList::If_Modified_Since, &CHttpAtomList::If_Unmodified_Since,
        &CHttpAtomList::From, &CHttpAtomList::Location,
        &CHttpAtomList::Max_Forwards, &CHttpAtomList::Last_Modified,
        &CHttpAtomList::ETag, &CHttpAtomList::Expires,
    };
    for (const CHttpAtom* single : kSingleValued) {
        if (*single == atom) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CHttpHeaderMgr::ParseLine(const std::string& inLine)
{
    RV_ASSERT_RETURN(!m_haveAllHeaders, TRUE);
    if (inLine.size() < kNewLineLength) {
        RV_LOG_ERROR_THIS("not a line. line=" << HttpTextForLog(inLine));
        return FALSE;
    }
    std::string line(inLine);
    if (EndsWithNewLine(line)) {
        line.resize(line.size() - kNewLineLength);
    } else {
        RV_LOG_ERROR_THIS("not a line. line=" << HttpTextForLog(inLine));
    }

    if (line.empty()) {
        if (!m_haveFirstLine) {
            RV_LOG_ERROR_THIS("no first line!,inLine=" << HttpTextForLog(inLine));
            return FALSE;
        }
        // An absent length reads as 4294967295 here: a POST must state one.
        const DWORD length = static_cast<DWORD>(CHttpHeaderMgr::GetContentLength());
        // A length equal to the limit passes: with the default, 2097152 is accepted and 2097153
        // fails the head.
        if (m_checkContentLength && length > m_maxContentLength) {
            RV_LOG_WARN_THIS("content too long! length=" << length << " max=" << m_maxContentLength);
            return FALSE;
        }
        // Set only after the length check, so a refused head never counts as complete.
        m_haveAllHeaders = true;
        return TRUE;
    }
    if (!m_haveFirstLine) {
        if (!ParseFirstLine_t(line)) {
            return FALSE;
        }
        m_haveFirstLine = true;
        return TRUE;
    }
    return ParseHeaderLine(line, nullptr, nullptr);
}

BOOL CHttpHeaderMgr::ParseHeaderLine(const std::string& line, CHttpAtom* atom, std::string* value)
{
    size_t separator = std::string::npos;
    // The separators are tried by rank, not by position: a colon anywhere wins over an earlier
    // blank or "=". "a=b:c" is cut into "a=b" and "c".
    for (const char candidate : {':', ' ', '\t', '='}) {
        separator = line.find(candidate);
        if (separator != std::string::npos) {
            break;
        }
    }
    // A line without a name is skipped and does not fail the head; atom and value are then left
    // untouched.
    if (separator == std::string::npos || separator == 0) {
        return TRUE;
    }
    const CHttpAtom name = CHttpAtomList::Instance()->ResolveAtom(line.substr(0, separator), TRUE);
    const std::string rest = line.substr(separator + 1);
    // A name that resolves to no atom is not stored, but the caller still gets the value.
    if (name.get() != nullptr) {
        SetHeader(name, rest, TRUE);
    }
    if (atom != nullptr) {
        *atom = name;
    }
    if (value != nullptr) {
        *value = rest;
    }
    return TRUE;
}

int CHttpHeaderMgr::GetContentLength() const
{
    const CEntry* entry = LookupEntry(CHttpAtomList::Content_Length);
    // -1 also covers a value ReadDecimal turns down, so callers cannot tell it from an absent
    // field.
    return entry == nullptr ? -1 : ReadDecimal(entry->m_value.c_str());
}

int CHttpHeaderMgr::ReadDecimal(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    // strtoll stops at its largest value on overflow, so an overlong number is caught here too.
    // UINT32_MAX itself is refused because its 32-bit pattern is the -1 that means absent.
    // 3000000000 passes, returns as -1294967296 and reads as 3000000000 again once cast to DWORD.
    if (value < 0 || value >= UINT32_MAX) {
        return -1;
    }
    // 2 to 4 GiB lengths travel as their 32-bit pattern.
    return static_cast<int>(static_cast<DWORD>(value));
}

// The blank line that ends a head is not written here.
void CHttpHeaderMgr::Flatten(std::string& out) const
{
    for (const CEntry& entry : m_entries) {
        out += entry.m_atom.get();
        out += ": ";
        out += entry.m_value;
        out += s_httpHeaderNewLine;
    }
}

// The length limit and the flag that turns it on are kept for the next message.
void CHttpHeaderMgr::Clear()
{
    m_haveAllHeaders = false;
    m_haveFirstLine = false;
    m_entries.clear();
}

BOOL CHttpHeaderMgr::ParseFirstLine_t(const std::string&)
{
    // The negated literal is false, so the assertion fails and a store that parses heads must
    // override this method.
    RV_ASSERT_RETURN(!"CHttpHeaderMgr::ParseFirstLine_t", FALSE);
}
