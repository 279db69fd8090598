// Decodes a body in chunked transfer coding for the parser that made it.
// Input bytes wait in a pending buffer until they make a whole line or a
// whole chunk; a chunk reaches the body in one piece. Lives on the parser's
// thread; the parser holds the only reference, and the last release deletes
// it from that thread's next timer pass.
//
//   chunked-body = *( chunk-size [ ";" ext ] CRLF chunk-data CRLF )
//                  "0" [ ";" ext ] CRLF *( trailer-field CRLF ) CRLF
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/trim_string.h"
#include "base/types.h"
#include "http/http_header_mgr.h"
#include "http/http_limits.h"
#include "http/http_log_text.h"

template <class ParserT>
class CHttpChunkedDataDecoder : public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    explicit CHttpChunkedDataDecoder(ParserT* parser) : m_pParser(parser)
    {
        m_line.reserve(kLineReserve);
        m_pending.reserve(kPendingReserve);
    }

    // Decodes inBuf, appending whole chunks to out. consumed is what was
    // taken: all of it, except bytes behind the end of the body, which stay
    // with the caller. False for malformed or oversized input.
    BOOL HandleChunkedContent(LPCSTR inBuf, DWORD length, std::string& out, DWORD& consumed)
    {
        consumed = 0;
        if (length == 0 || m_state == STATE_EOF) {
            return TRUE;
        }
        RV_ASSERT_RETURN(inBuf, FALSE);

        m_pending.append(inBuf, length);
        size_t pos = 0;
        BOOL ok = TRUE;
        while (ok && m_state != STATE_EOF && pos < m_pending.size()) {
            bool wait = false;
            switch (m_state) {
            case STATE_SIZE:
            case STATE_TRAILER:
                ok = TakeLine(pos, wait);
                if (ok && !wait) {
                    ok = m_state == STATE_SIZE ? OnSizeLine() : OnTrailerLine();
                }
                break;
            case STATE_DATA:
                ok = TakeChunkData(pos, out, wait);
                break;
            default:
                break;
            }
            if (wait) {
                break;
            }
        }
        if (!ok) {
            return FALSE;
        }
        const size_t unused = m_state == STATE_EOF ? m_pending.size() - pos : 0;
        consumed = length - static_cast<DWORD>(unused);
        m_pending.erase(0, m_state == STATE_EOF ? m_pending.size() : pos);
        return TRUE;
    }

    BOOL ReachedEOF() const { return m_state == STATE_EOF; }

private:
    enum State { STATE_SIZE = 0, STATE_DATA = 1, STATE_TRAILER = 2, STATE_EOF = 4 };
    static constexpr size_t kLineReserve = 2024;
    static constexpr size_t kPendingReserve = 16200;

    // Moves the next line, less its line end, into m_line. Without a line
    // feed the bytes move over and wait sets; a CR at their end stays
    // pending, so that CR LF split over two inputs is still one line end.
    BOOL TakeLine(size_t& pos, bool& wait)
    {
        const size_t lf = m_pending.find('\n', pos);
        size_t end = lf == std::string::npos ? m_pending.size() : lf;
        if (end > pos && m_pending[end - 1] == '\r') {
            --end;
        }
        m_line.append(m_pending, pos, end - pos);
        if (m_line.size() > kHttpMaxLineLength) {
            RV_LOG_ERROR_THIS("chunk line too long, length=" << static_cast<DWORD>(m_line.size()));
            return FALSE;
        }
        wait = lf == std::string::npos;
        pos = wait ? end : lf + 1;
        LTrimString(CIsSpace(), m_line);
        return TRUE;
    }

    BOOL OnSizeLine()
    {
        const std::string sizeText = m_line.substr(0, m_line.find(';'));
        uint64_t size = 0;
        if (!ReadChunkSize(sizeText.c_str(), size)) {
            RV_LOG_ERROR_THIS("CHttpChunkedDataDecoder::HandleChunkedContent, sscanf() failed! str="
                              << HttpTextForLog(m_line));
            return FALSE;
        }
        if (size > UINT32_MAX) {
            RV_LOG_ERROR_THIS("chunk size too large. str=" << HttpTextForLog(m_line));
            return FALSE;
        }
        m_line.clear();
        m_crSeen = false;
        m_remaining = static_cast<DWORD>(size);
        if (m_remaining > 0) {
            m_state = STATE_DATA;
            return TRUE;
        }
        m_state = STATE_TRAILER;
        m_pParser->OnParseFinished();
        return TRUE;
    }

    BOOL OnTrailerLine()
    {
        if (m_line.empty()) {
            m_state = STATE_EOF;
            return TRUE;
        }
        if (++m_trailerLines > kHttpMaxHeadLines) {
            RV_LOG_ERROR_THIS("too many trailer lines");
            return FALSE;
        }
        const BOOL rv = m_trailer.ParseHeaderLine(m_line, nullptr, nullptr);
        RV_ASSERT(rv);
        m_line.clear();
        return TRUE;
    }

    // The chunk's bytes once all are there, then its CR LF.
    BOOL TakeChunkData(size_t& pos, std::string& out, bool& wait)
    {
        if (m_remaining > 0) {
            if (m_pending.size() - pos < m_remaining) {
                wait = true;
                return TRUE;
            }
            out.append(m_pending, pos, m_remaining);
            pos += m_remaining;
            m_remaining = 0;
        }
        if (!m_crSeen) {
            if (pos == m_pending.size()) {
                wait = true;
                return TRUE;
            }
            if (!ExpectByte(pos, '\r')) {
                return FALSE;
            }
            m_crSeen = true;
        }
        if (pos == m_pending.size()) {
            wait = true;
            return TRUE;
        }
        if (!ExpectByte(pos, '\n')) {
            return FALSE;
        }
        m_state = STATE_SIZE;
        return TRUE;
    }

    BOOL ExpectByte(size_t& pos, char expected)
    {
        if (m_pending[pos] != expected) {
            const char expectedText[] = {expected, '\0'};
            RV_LOG_ERROR_THIS("*inBuf != '" << expectedText << "', inBuf=" << HttpTextForLog(m_pending.substr(pos)));
            return FALSE;
        }
        ++pos;
        return TRUE;
    }

    // A hexadecimal size as "%x" reads it: leading white space and a "0x"
    // skipped; blanks only read as 0. No sign, and no more than 64 bits.
    static bool ReadChunkSize(const char* text, uint64_t& size)
    {
        while (std::isspace(static_cast<unsigned char>(*text))) {
            ++text;
        }
        if (*text == '\0') {
            size = 0;
            return true;
        }
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2]))) {
            text += 2;
        }
        if (!std::isxdigit(static_cast<unsigned char>(*text))) {
            return false;
        }
        size = 0;
        for (; std::isxdigit(static_cast<unsigned char>(*text)) && size <= UINT32_MAX; ++text) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
            size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return true;
    }

    int m_state = STATE_SIZE;
    std::string m_line;
    DWORD m_remaining = 0;
    bool m_crSeen = false;
    CHttpHeaderMgr m_trailer;
    size_t m_trailerLines = 0;
    std::string m_pending;
    ParserT* m_pParser;
};
