// Turns the byte stream of one HTTP connection into one message at a time:
// cuts the head into lines for the header store, then collects the body by
// Content-Length, by chunked coding, or, for a response that states
// neither, until the connection closes. The owner hears OnResponseFinished
// when a message is complete and pulls the body with GetContent. A plain
// member of its owner (the client or the server connection), on the
// owner's thread; the owner keeps both header stores.
#pragma once

#include <strings.h>

#include <cstdint>
#include <new>
#include <string>

#include "base/data_package.h"
#include "base/data_package_ptr.h"
#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "http/http_atom_list.h"
#include "http/http_chunked_data_decoder.h"
#include "http/http_limits.h"
#include "http/http_log_text.h"
#include "http/http_request_header_mgr.h"
#include "http/http_response_header_mgr.h"

// Whether a message with neither Content-Length nor chunked coding has a
// body that runs until the connection closes: a request has none, nor has
// an interim (1xx) response; 204, 205 and 304 already read as length 0.
inline bool HttpBodyRunsToClose(const CHttpRequestHeaderMgr&)
{
    return false;
}

inline bool HttpBodyRunsToClose(const CHttpResponseHeaderMgr& header)
{
    return header.GetStatus() >= 200;
}

template <class HeadType, class HandleType>
class CHttpParserT
{
public:
    typedef CHttpChunkedDataDecoder<CHttpParserT> DecoderType;

    CHttpParserT(HeadType& header, HandleType* owner) : m_Header(header), m_pOwner(owner) { Clear(); }
    CHttpParserT(const CHttpParserT&) = delete;
    CHttpParserT& operator=(const CHttpParserT&) = delete;

    // Consumes what it uses of one received package: 0 when a message is
    // complete (bytes behind it stay in input) or, in part mode, when body
    // bytes may be taken; 10013 when more is needed; 10001 for a malformed
    // message; 10007 without memory.
    int Analyse(CDataPackage& input)
    {
        if (!m_Header.HaveAllHeaders()) {
            const int rv = ParseHead(input);
            if (rv != RV_OK) {
                return rv;
            }
            if (!m_Header.HaveAllHeaders()) {
                return RV_ERROR_PARTIAL_DATA;
            }
        }
        return HandleContent(input);
    }

    // Feeds whole head lines to the store; leaves input at the first body
    // byte once the head is complete, else consumes it all.
    int ParseHead(CDataPackage& input)
    {
        RV_ASSERT(!m_Header.HaveAllHeaders());
        const std::string text = input.FlattenPackage();
        size_t pos = 0;
        for (;;) {
            const size_t lf = text.find('\n', pos);
            const size_t end = lf == std::string::npos ? text.size() : lf + 1;
            if (!HeadWithinLimits(end - pos, lf != std::string::npos)) {
                return RV_ERROR_FAILURE;
            }
            if (lf == std::string::npos) {
                m_lineBuffer.append(text, pos, std::string::npos);
                input.AdvancePackageReadPtr(static_cast<DWORD>(text.size()));
                return RV_OK;
            }
            const char beforeLf = lf > 0 ? text[lf - 1] : (m_lineBuffer.empty() ? '\0' : m_lineBuffer.back());
            if (beforeLf != '\r') {
                RV_LOG_ERROR_THIS("not \"\\r\\n\"!,pszBuf=" << HttpTextForLog(text.substr(pos)));
                return RV_ERROR_FAILURE;
            }
            m_lineBuffer.append(text, pos, end - pos);
            const BOOL accepted = m_Header.ParseLine(m_lineBuffer);
            m_lineBuffer.clear();
            if (!accepted) {
                return RV_ERROR_FAILURE;
            }
            pos = end;
            if (m_Header.HaveAllHeaders()) {
                input.AdvancePackageReadPtr(static_cast<DWORD>(pos));
                return RV_OK;
            }
        }
    }

    // Collects body bytes from input and finishes the message at its end.
    int HandleContent(CDataPackage& input)
    {
        if (!m_bodyPrepared) {
            const int rv = PrepareBody();
            if (rv != RV_OK) {
                return rv;
            }
        }
        if (m_noBody) {
            // What follows the head is not this message's.
            m_finished = true;
            OnParseFinished();
            return RV_OK;
        }
        for (CDataPackage* block = &input; block != nullptr; block = block->GetNext()) {
            const DWORD length = block->GetTopLevelLength();
            if (m_pChunkedDecoder.Get() != nullptr) {
                std::string decoded;
                DWORD consumed = 0;
                if (!m_pChunkedDecoder->HandleChunkedContent(block->GetTopLevelReadPtr(), length, decoded, consumed)) {
                    return RV_ERROR_FAILURE;
                }
                block->AdvanceTopLevelReadPtr(consumed);
                const int rv = KeepCopy(decoded.data(), static_cast<DWORD>(decoded.size()));
                if (rv != RV_OK) {
                    return rv;
                }
                if (m_pChunkedDecoder->ReachedEOF()) {
                    break;
                }
                continue;
            }
            const uint64_t read = static_cast<uint64_t>(m_contentRead) + length;
            if (m_contentLength != 0 && read > m_contentLength) {
                RV_LOG_WARN_THIS("m_contentRead=" << read << " ,m_contentLength=" << m_contentLength);
                // The bytes behind belong to the next message: these go as a copy.
                const DWORD rest = m_contentLength - m_contentRead;
                const int rv = KeepCopy(block->GetTopLevelReadPtr(), rest);
                if (rv != RV_OK) {
                    return rv;
                }
                block->AdvanceTopLevelReadPtr(rest);
                m_contentRead = m_contentLength;
                break;
            }
            m_contentRead = static_cast<DWORD>(read);
            const int rv = KeepReceived(*block);
            if (rv != RV_OK) {
                return rv;
            }
        }
        return FinishContent();
    }

    // A new package (the caller's, to DestroyPackage) with the body so far,
    // or null when there is none. In part mode the bytes are handed out once.
    int GetContent(CDataPackage*& out)
    {
        RV_ASSERT_RETURN(m_finished || m_bPartCallback, RV_ERROR_NOT_INITIALIZED);
        out = nullptr;
        if (!m_body) {
            return RV_OK;
        }
        if (m_bPartCallback) {
            out = m_body.release();
            return RV_OK;
        }
        out = m_body->DuplicatePackage();
        return out != nullptr ? RV_OK : RV_ERROR_OUT_OF_MEMORY;
    }

    BOOL IsFinished() const { return m_finished; }
    // Body bytes of the current message read so far (of a stated length).
    DWORD ContentRead() const { return m_contentRead; }

    // Body bytes are held of a message that stated no length: the owner
    // takes them when the connection closes.
    BOOL HaveRecvData() const
    {
        return m_body && m_contentLength == 0 && m_pChunkedDecoder.Get() == nullptr;
    }

    // Ready for a new message; the option flags stay.
    void Clear()
    {
        m_Header.Clear();
        m_lineBuffer.clear();
        m_headSize = 0;
        m_headLines = 0;
        m_bodyPrepared = false;
        m_finished = false;
        m_body.reset();
        m_contentLength = 0;
        m_contentRead = 0;
        m_runsToClose = false;
        m_pChunkedDecoder = nullptr;
    }

    void OnParseFinished()
    {
        if (m_pOwner != nullptr) {
            m_pOwner->OnResponseFinished();
        }
    }

    // Option HTTP_OPT_NO_BODY: every message ends with its head.
    void SetNoBody(BOOL noBody) { m_noBody = noBody != FALSE; }
    BOOL GetNoBody() const { return m_noBody; }
    // Option HTTP_OPT_PART_CALLBACK: body bytes are handed out as they come.
    void SetPartCallback(BOOL partCallback) { m_bPartCallback = partCallback != FALSE; }
    BOOL GetPartCallback() const { return m_bPartCallback; }
    void SetMaxContentLength(DWORD length) { m_Header.SetMaxContentLength(length); }

private:
    static constexpr DWORD kChunkedLength = 0xFFFFFFFF;

    // Counts bytes of the head, which end a line when lineEnds is set;
    // false past a limit.
    bool HeadWithinLimits(size_t bytes, bool lineEnds)
    {
        m_headSize += bytes;
        if (m_lineBuffer.size() + bytes > kHttpMaxLineLength) {
            RV_LOG_ERROR_THIS("head line too long, length=" << static_cast<DWORD>(m_lineBuffer.size() + bytes));
            return false;
        }
        if (m_headSize > kHttpMaxHeadSize) {
            RV_LOG_ERROR_THIS("head too large, size=" << static_cast<DWORD>(m_headSize));
            return false;
        }
        if (lineEnds && ++m_headLines > kHttpMaxHeadLines) {
            RV_LOG_ERROR_THIS("too many head lines");
            return false;
        }
        return true;
    }

    // Works out once per message how its body is delimited.
    int PrepareBody()
    {
        m_bodyPrepared = true;
        if (m_noBody) {
            m_contentLength = 0;
            return RV_OK;
        }
        const int length = m_Header.GetContentLength();
        std::string coding;
        m_Header.GetHeader(CHttpAtomList::Transfer_Encoding, coding);
        if (strcasecmp(coding.c_str(), "chunked") != 0) {
            m_contentLength = length == -1 ? 0 : static_cast<DWORD>(length);
            m_runsToClose = length == -1 && HttpBodyRunsToClose(m_Header);
            return RV_OK;
        }
        RV_ASSERT(!m_pChunkedDecoder);
        m_pChunkedDecoder = new (std::nothrow) DecoderType(this);
        if (m_pChunkedDecoder.Get() == nullptr) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        m_contentLength = kChunkedLength;
        return RV_OK;
    }

    int FinishContent()
    {
        if (IsBodyComplete()) {
            m_finished = true;
            OnParseFinished();
            return RV_OK;
        }
        return m_bPartCallback ? RV_OK : RV_ERROR_PARTIAL_DATA;
    }

    // Takes the unread bytes of block into the body, sharing its storage
    // where it has any.
    int KeepReceived(CDataPackage& block)
    {
        if (block.GetTopLevelLength() == 0) {
            return RV_OK;
        }
        CDataPackage* piece = block.DuplicateTopLevel();
        if (piece == nullptr) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        KeepPiece(piece);
        block.AdvanceTopLevelReadPtr(block.GetTopLevelLength());
        return RV_OK;
    }

    int KeepCopy(LPCSTR bytes, DWORD length)
    {
        if (length == 0) {
            return RV_OK;
        }
        CDataPackage wrapper(length, bytes, CDataPackage::DONT_DELETE, length);
        CDataPackage* piece = wrapper.DuplicateTopLevel();
        if (piece == nullptr) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        KeepPiece(piece);
        return RV_OK;
    }

    void KeepPiece(CDataPackage* piece)
    {
        if (m_body) {
            m_body->Append(piece);
        } else {
            m_body.reset(piece);
        }
    }

    bool IsBodyComplete() const
    {
        if (m_pChunkedDecoder.Get() != nullptr) {
            return m_pChunkedDecoder->ReachedEOF();
        }
        return !m_runsToClose && (m_contentRead == m_contentLength || m_contentLength == 0);
    }

    HeadType& m_Header;
    std::string m_lineBuffer;
    size_t m_headSize = 0;
    size_t m_headLines = 0;
    CSmartPointer<DecoderType> m_pChunkedDecoder;
    bool m_bodyPrepared = false;
    bool m_finished = false;
    // Pieces of the received packages, or decoded chunks; null when empty.
    CDataPackagePtr m_body;
    DWORD m_contentLength = 0;
    DWORD m_contentRead = 0;
    // No length and not chunked: the connection's close ends the body.
    bool m_runsToClose = false;
    bool m_noBody = false;
    bool m_bPartCallback = false;
    HandleType* m_pOwner;
};
