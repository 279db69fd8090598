/*
 * Checks in one forward pass that a block of bytes has the shape of an XML document with a single
 * root and matching tags, and can report the root's name. WellFormedXmlRoot puts a Cursor on the
 * bytes, and its Document method takes the prolog, the root element and the trailing matter in
 * turn. The helpers share one position, which each moves past what it recognised, and a required
 * step that fails ends the check. No tree is built and text between tags is not examined. Names
 * are kept as pointers into the input, so the bytes must stay in place during the call.
 */
#include "base/xml_outline.h"

#include <cstring>
#include <utility>
#include <vector>

namespace XmlOutline {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up are accepted undecoded, which lets UTF-8 names through. The unsigned copy is
// needed because a plain char may be negative there.
bool IsNameStart(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

// Digits, '-' and '.' may follow but not begin a name: "a-1" is a name, "1a" is not.
bool IsNameByte(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A cursor over the bytes; every step moves forward only.
class Cursor
{
public:
    Cursor(const char* data, size_t size) : m_at(data), m_end(data + size) {}

    bool Document(std::string* rootName)
    {
        static const char kBom[] = "\xEF\xBB\xBF";
        // The mark is optional, so the result is not looked at.
        Skip(kBom);
        // An XML declaration begins with "<?" and is passed over here like a processing
        // instruction. Comments and blanks may stand on either side of the DOCTYPE, hence the
        // second call below.
        SkipMisc();
        if (Starts("<!DOCTYPE") && !Doctype()) {
            return false;
        }
        SkipMisc();
        const char* name = nullptr;
        size_t length = 0;
        if (!Element(name, length)) {
            return false;
        }
        SkipMisc();
        // A file some writer padded with NULs ends at the first.
        while (m_at < m_end && (*m_at == '\0' || IsSpace(*m_at))) {
            ++m_at;
        }
        // A second element or stray text after the root leaves the cursor short of the end and
        // fails the document.
        if (m_at != m_end) {
            return false;
        }
        // Written only once the whole document has passed; on failure the caller's string keeps
        // its old value.
        if (rootName) {
            rootName->assign(name, length);
        }
        return true;
    }

private:
    bool Starts(const char* text) const
    {
        const size_t length = std::strlen(text);
        // The length is compared first, so memcmp cannot read beyond the end of the data.
        return static_cast<size_t>(m_end - m_at) >= length && std::memcmp(m_at, text, length) == 0;
    }
    // The cursor moves only on a match, so callers can try one token after another from the same
    // place.
    bool Skip(const char* text)
    {
        if (!Starts(text)) {
            return false;
        }
        m_at += std::strlen(text);
        return true;
    }
    // Past the first `text` from here; false when there is none.
    bool SkipPast(const char* text)
    {
        const size_t length = std::strlen(text);
        for (; static_cast<size_t>(m_end - m_at) >= length; ++m_at) {
            if (std::memcmp(m_at, text, length) == 0) {
                m_at += length;
                return true;
            }
        }
        m_at = m_end;
        return false;
    }
    bool SkipSpace()
    {
        const char* from = m_at;
        while (m_at < m_end && IsSpace(*m_at)) {
            ++m_at;
        }
        return m_at != from;
    }
    // A comment or a processing instruction, whole; false when neither
    // begins here or one is not closed (the cursor then stands at the end).
    bool CommentOrPi()
    {
        if (Skip("<!--")) {
            return SkipPast("-->");
        }
        if (Skip("<?")) {
            return SkipPast("?>");
        }
        return false;
    }
    void SkipMisc()
    {
        // Each true result means the cursor has moved, so the loop must end.
        while (SkipSpace() || CommentOrPi()) {
        }
    }
    // "<!DOCTYPE" ... ">", an internal subset in brackets and quoted
    // strings passed over whole.
    bool Doctype()
    {
        // In <!DOCTYPE a [<!ENTITY b ">">]> the first '>' is inside quotes and the second inside
        // the brackets; only the last, with the count back at 0, ends the declaration.
        int brackets = 0;
        char quote = 0;
        for (; m_at < m_end; ++m_at) {
            const char c = *m_at;
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++m_at;
                return true;
            }
        }
        return false;
    }
    bool Name(const char*& name, size_t& length)
    {
        if (m_at >= m_end || !IsNameStart(*m_at)) {
            return false;
        }
        name = m_at;
        while (m_at < m_end && IsNameByte(*m_at)) {
            ++m_at;
        }
        length = static_cast<size_t>(m_at - name);
        return true;
    }
    // After the element's name: its attributes, then ">" (open) or "/>".
    bool TagRest(bool& open)
    {
        for (;;) {
            // A blank is required before an attribute but not before the tag's end: <a b="1"c="2">
            // fails, <a b="1"> passes.
            const bool spaced = SkipSpace();
            if (Skip("/>")) {
                open = false;
                return true;
            }
            if (Skip(">")) {
                open = true;
                return true;
            }
            const char* name = nullptr;
            size_t length = 0;
            if (!spaced || !Name(name, length)) {
                return false;
            }
            SkipSpace();
            if (!Skip("=")) {
                return false;
            }
            SkipSpace();
            if (m_at >= m_end) {
                return false;
            }
            if (*m_at != '"' && *m_at != '\'') {
                // Unquoted, as lenient writers leave a value: up to the
                // next space or the tag's end.
                const char* from = m_at;
                // Only "/>" ends the value, not a lone slash: b=x/y> keeps the slash, while b=c/>
                // closes the element.
                while (m_at < m_end && !IsSpace(*m_at) && *m_at != '>' && !Starts("/>")) {
                    ++m_at;
                }
                if (m_at == from) {
                    return false;
                }
                continue;
            }
            const char quote = *m_at++;
            // Only the quote that opened the value closes it, so '<', '>' and the other quote may
            // stand inside.
            const void* close = std::memchr(m_at, quote, static_cast<size_t>(m_end - m_at));
            if (!close) {
                return false;
            }
            m_at = static_cast<const char*>(close) + 1;
        }
    }
    // The root element and everything inside it; its name.
    bool Element(const char*& rootName, size_t& rootLength)
    {
        if (!Skip("<") || !Name(rootName, rootLength)) {
            return false;
        }
        bool open = false;
        if (!TagRest(open)) {
            return false;
        }
        // The open elements, innermost last. An explicit stack keeps deep nesting off the call
        // stack, and a self-closed root leaves it empty, so the loop does not run.
        std::vector<std::pair<const char*, size_t>> stack;
        if (open) {
            stack.emplace_back(rootName, rootLength);
        }
        while (!stack.empty()) {
            const void* tag = std::memchr(m_at, '<', static_cast<size_t>(m_end - m_at));
            if (!tag) {
                return false;
            }
            m_at = static_cast<const char*>(tag);
            // Starts is used rather than Skip because CommentOrPi consumes the opening characters
            // itself.
            if (Starts("<!--") || Starts("<?")) {
                if (!CommentOrPi()) {
                    return false;
                }
            } else if (Skip("<![CDATA[")) {
                if (!SkipPast("]]>")) {
                    return false;
                }
            } else if (Skip("</")) {
                const char* name = nullptr;
                size_t length = 0;
                // An end tag must name the innermost open element byte for byte: <a><b></a> fails
                // at "</a>" because "b" is on top. Comparing lengths first keeps memcmp within
                // both names.
                if (!Name(name, length) || length != stack.back().second ||
                    std::memcmp(name, stack.back().first, length) != 0) {
                    return false;
                }
                SkipSpace();
                if (!Skip(">")) {
                    return false;
                }
                stack.pop_back();
            } else {
                // What remains must be a start tag; other markup such as "<!X" fails because '!'
                // cannot begin a name.
                ++m_at;
                const char* name = nullptr;
                size_t length = 0;
                if (!Name(name, length) || !TagRest(open)) {
                    return false;
                }
                if (open) {
                    // The root holds one place, so at most kMaxDepth elements are open at once.
                    // Self-closed ones are never pushed and do not count.
                    if (stack.size() >= kMaxDepth) {
                        return false;
                    }
                    stack.emplace_back(name, length);
                }
            }
        }
        return true;
    }

    const char* m_at;
    const char* const m_end;
};

}  // namespace

bool WellFormedXmlRoot(const char* data, size_t size, std::string* rootName)
{
    if (!data) {
        return false;
    }
    return Cursor(data, size).Document(rootName);
}

}  // namespace XmlOutline
