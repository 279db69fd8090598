/*
 * Turns the pieces of an FLV download into whole tags for a sink. Push chains a duplicate of each
 * piece to the pending bytes, then runs rounds, ParseHeader first and ParseTag after it, until a
 * round lacks bytes or fails, or the sink has asked for a reset. Both rounds take their bytes off
 * the chain through Consumed, which keeps the byte count and the tail pointer in step with it.
 */
#include "live/cdn/http_flv_stream_parser.h"

#include <cstring>

#include "base/log_wrapper.h"

namespace {

constexpr DWORD kHeaderPeek = 13;
constexpr DWORD kMinDataOffset = 9;
constexpr DWORD kTagHeader = 11;
constexpr DWORD kPrevSize = 4;

DWORD Be24(const BYTE* p)
{
    return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
}

DWORD Be32(const BYTE* p)
{
    return (DWORD(p[0]) << 24) | Be24(p + 1);
}

}  // namespace

int CHttpFlvStreamParser::Push(const CDataPackage& piece, ISink* sink)
{
    const DWORD length = piece.GetPackageLength();
    if (length == 0)
        return RV_OK;
    CDataPackage* copy = piece.DuplicatePackage();
    if (!copy)
        return RV_ERROR_OUT_OF_MEMORY;
    if (m_pTail)
        m_pTail->Append(copy);
    else
        m_pending.reset(copy);
    // The duplicate may itself be a chain, so the tail moves on to its last package, starting from
    // the new piece and not from the old bytes.
    for (m_pTail = copy; m_pTail->GetNext(); m_pTail = m_pTail->GetNext()) {
    }
    m_dwPending += length;

    for (;;) {
        const Round round = m_bWaitHeader ? ParseHeader() : ParseTag(sink);
        // Tested before the round's result: a Reset by the sink ends this Push, and what is left
        // of the piece goes with the pending bytes.
        if (m_bResetAsked) {
            m_bResetAsked = false;
            Reset();
            return RV_OK;
        }
        if (round == Round::kWait)
            return RV_OK;
        if (round == Round::kError) {
            Reset();
            return RV_ERROR_PARSE_FAILED;
        }
    }
}

void CHttpFlvStreamParser::Reset()
{
    // While the sink runs inside ParseTag the reset is only noted; Push carries it out after the
    // round.
    if (m_bInSink) {
        m_bResetAsked = true;
        return;
    }
    m_pending.reset();
    m_pTail = nullptr;
    m_dwPending = 0;
    m_bWaitHeader = true;
    m_dwLastAudioTs = 0xFFFFFFFF;
    m_dwLastVideoTs = 0xFFFFFFFF;
}

// Takes ownership of rest. The count must be exact, because the rounds decide by m_dwPending
// whether enough bytes are there.
void CHttpFlvStreamParser::Consumed(DWORD count, CDataPackage* rest)
{
    m_dwPending -= count;
    // Drained packages at the front go, so that no walk meets them again.
    m_pending.reset(rest && m_dwPending > 0 ? rest->ReclaimGarbage() : nullptr);
    if (!m_pending) {
        if (rest)
            rest->DestroyPackage();
        m_pTail = nullptr;
    } else if (!m_pending->GetNext()) {
        // A cut inside the last package leaves a new last package.
        m_pTail = m_pending.get();
    }
}

CHttpFlvStreamParser::Round CHttpFlvStreamParser::ParseHeader()
{
    if (m_dwPending < kHeaderPeek)
        return Round::kWait;
    BYTE head[kHeaderPeek];
    m_pending->Peek(head, kHeaderPeek);
    const DWORD dataOffset = Be32(head + 5);
    if (dataOffset < kMinDataOffset || dataOffset > kMaxDataOffset) {
        RV_LOG_WARN("http flv error data offset " << dataOffset);
        return Round::kError;
    }
    if (m_dwPending < dataOffset + kPrevSize)
        return Round::kWait;
    m_pending->AdvancePackageReadPtr(dataOffset + kPrevSize);
    Consumed(dataOffset + kPrevSize, m_pending.release());
    if (std::memcmp(head, "FLV", 3) != 0) {
        RV_LOG_WARN("http flv error flv header.");
        return Round::kError;
    }
    m_bWaitHeader = false;
    return Round::kNext;
}

CHttpFlvStreamParser::Round CHttpFlvStreamParser::ParseTag(ISink* sink)
{
    const DWORD pending = m_dwPending;
    if (pending < kTagHeader)
        return Round::kWait;
    BYTE head[kTagHeader];
    m_pending->Peek(head, kTagHeader);
    const BYTE type = head[0];
    const DWORD size = Be24(head + 1);
    const DWORD timestamp = Be24(head + 4);
    // A 5-byte body needs 5 + 11 + 4 = 20 bytes. Nothing has been consumed yet, so the next Push
    // starts again at this tag.
    if (pending < size + kTagHeader + kPrevSize)
        return Round::kWait;

    m_pending->AdvancePackageReadPtr(kTagHeader);
    // body | prev-size | rest: the rest stays pending.
    CDataPackagePtr body(m_pending.release());
    CDataPackagePtr prev(body->Disjoint(size));
    Consumed(kTagHeader + size + kPrevSize, prev->Disjoint(kPrevSize));
    BYTE prevBytes[kPrevSize];
    prev->Peek(prevBytes, kPrevSize);
    // For a 5-byte body this field must hold 16; otherwise the stream is out of step and Push
    // resets the parser.
    if (Be32(prevBytes) != size + kTagHeader) {
        RV_LOG_WARN("http flv error tag size 1.");
        return Round::kError;
    }

    DWORD delta = timestamp;
    // Audio and video keep separate last times: video at 1000 and then 1040 gives 40, whatever
    // audio came between. Other types get their own time stamp as delta.
    if (type == 8 || type == 9) {
        DWORD& last = type == 8 ? m_dwLastAudioTs : m_dwLastVideoTs;
        if (last != 0xFFFFFFFF)
            delta = timestamp - last;
        last = timestamp;
    }
    m_bInSink = true;
    sink->OnFlvTag(type, *body, timestamp, delta);
    m_bInSink = false;
    return Round::kNext;
}
