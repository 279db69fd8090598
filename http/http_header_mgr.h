// An HTTP message head: an ordered list of fields keyed by interned name,
// with the merge rules for repeated fields, the line-by-line parse of a
// received head and its printing. The request and response stores add the
// first line. A store belongs to one connection and its thread; it is
// cleared and reused for each message.
//
//   head        = first-line CRLF *( field-line CRLF ) CRLF
//   field-line  = name ( ":" / SP / HTAB / "=" ) value
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"
#include "http/http_atom.h"

enum CHttpVersion : int32_t {
    HTTP_VERSION_NONE = 0,
    HTTP_VERSION_1_0 = 10,
    HTTP_VERSION_1_1 = 11,
};

class CHttpHeaderMgr
{
public:
    struct CEntry
    {
        CHttpAtom m_atom;
        std::string m_value;
    };

    // The line end of every printed line.
    static const char s_httpHeaderNewLine[];

    // Content-Length limit of a POST request head unless set otherwise.
    static constexpr DWORD kDefaultMaxContentLength = 0x200000;

    CHttpHeaderMgr() = default;
    virtual ~CHttpHeaderMgr() = default;
    CHttpHeaderMgr(const CHttpHeaderMgr&) = delete;
    CHttpHeaderMgr& operator=(const CHttpHeaderMgr&) = delete;

    // The value is trimmed of blanks; an empty one removes the field. A
    // repeated field is left alone without merge; with merge it is replaced
    // (single-valued names) or joined: by LF for Set-Cookie and the two
    // challenges, by ", " otherwise.
    BOOL SetHeader(const CHttpAtom& atom, const std::string& value, BOOL merge);
    BOOL GetHeader(const CHttpAtom& atom, std::string& out) const;
    BOOL PeekHeader(const CHttpAtom& atom) const;
    // The field with this atom, or null; valid until the next change.
    const CEntry* LookupEntry(const CHttpAtom& atom) const;
    // False for names that take a single value.
    static BOOL CanAppendToHeader(const CHttpAtom& atom);

    // Feeds one head line, its CRLF included; the empty line ends the head.
    BOOL ParseLine(const std::string& line);
    // One field line into the store; atom and value (untrimmed) may be null.
    BOOL ParseHeaderLine(const std::string& line, CHttpAtom* atom, std::string* value);
    // Content-Length read as a decimal number, -1 when absent.
    int GetContentLength() const;
    // Appends "name: value\r\n" for every field, in order.
    void Flatten(std::string& out) const;
    BOOL HaveAllHeaders() const { return m_haveAllHeaders; }

    virtual void Clear();
    virtual BOOL ParseFirstLine_t(const std::string& line);

    void SetMaxContentLength(DWORD length) { m_maxContentLength = length; }
    DWORD GetMaxContentLength() const { return m_maxContentLength; }

protected:
    // The leading decimal number of text, 0 without digits (as atoi reads
    // it); a negative number or one that does not fit 32 bits reads as -1,
    // like an absent field, rather than as some wrapped value.
    static int ReadDecimal(const char* text);

    bool m_haveAllHeaders = false;
    bool m_haveFirstLine = false;
    // Set by a POST request line, for the store's life.
    bool m_checkContentLength = false;
    DWORD m_maxContentLength = kDefaultMaxContentLength;
    std::vector<CEntry> m_entries;
};
