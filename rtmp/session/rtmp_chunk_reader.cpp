/*
 * Turns the received byte stream into RTMP messages with a state machine that can stop at any
 * byte. Append queues copies of incoming data, and Parse steps through basic header, message
 * header, extended timestamp and payload of one chunk after another. A phase takes bytes from the
 * queue only when all it needs are there, so a later Parse resumes where the last one stopped.
 * Each chunk stream has one packet in a map, which supplies omitted header fields and collects
 * payloads until the sink gets the whole message.
 */
#include "rtmp/session/rtmp_chunk_reader.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr DWORD kExtendedTimeStampLen = 4;

// Bytes of the basic header its first byte announces.
DWORD BasicHeaderLength(BYTE first)
{
    switch (first & 0x3F) {
    case 0:
        return 2;
    case 1:
        return 3;
    default:
        return 1;
    }
}

}  // namespace

CRtmpChunkReader::CRtmpChunkReader()
    : m_pRecvTail(nullptr),
      m_dwRecvLen(0),
      m_dwChunkSize(kDefaultChunkSize),
      m_phase(kBasicHeader),
      m_dwHeaderLeft(0),
      m_dwNeed(0),
      m_pCurPacket(nullptr)
{
}

CRtmpChunkReader::~CRtmpChunkReader() = default;

void CRtmpChunkReader::Reset()
{
    // The tail points into the buffer and the current packet into the map, so they must be cleared
    // along with them.
    m_pRecvBuffer.reset();
    m_pRecvTail = nullptr;
    m_dwRecvLen = 0;
    m_dwChunkSize = kDefaultChunkSize;
    m_mapRecvPacket.clear();
    Reset4Recv();
}

void CRtmpChunkReader::Reset4Recv()
{
    m_phase = kBasicHeader;
    m_dwHeaderLeft = 0;
    m_dwNeed = 0;
    m_pCurPacket = nullptr;
}

int CRtmpChunkReader::SetChunkSize(DWORD size)
{
    if (size == 0 || size > kMaxChunkSize) {
        return RV_ERROR_INVALID_ARG;
    }
    // Takes effect with the next chunk header; a payload length already worked out in m_dwNeed
    // stays.
    m_dwChunkSize = size;
    return RV_OK;
}

int CRtmpChunkReader::Append(CDataPackage& data)
{
    const DWORD length = data.GetPackageLength();
    if (length == 0) {
        return RV_OK;
    }
    CDataPackage* copy = data.DuplicatePackage();
    if (!copy) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (m_pRecvTail) {
        m_pRecvTail->Append(copy);
    } else {
        m_pRecvBuffer.reset(copy);
    }
    // The copy may itself be a chain, so the tail moves on to its last package.
    for (m_pRecvTail = copy; m_pRecvTail->GetNext(); m_pRecvTail = m_pRecvTail->GetNext()) {
    }
    m_dwRecvLen += length;
    return RV_OK;
}

// For bytes already read from the front package chain; count only brings m_dwRecvLen in line.
// Split is for bytes still unread.
void CRtmpChunkReader::Consumed(DWORD count)
{
    m_dwRecvLen -= count;
    if (!m_pRecvBuffer) {
        return;
    }
    // Drained packages at the front go; the rest stays in place.
    CDataPackage* head = m_pRecvBuffer.release()->ReclaimGarbage();
    m_pRecvBuffer.reset(head);
    if (!head) {
        m_pRecvTail = nullptr;
    }
}

// Callers must check first that count bytes are there. Ownership of the front part passes to the
// caller.
CDataPackagePtr CRtmpChunkReader::Split(DWORD count)
{
    if (count == 0) {
        return nullptr;
    }
    CDataPackagePtr front(m_pRecvBuffer.release());
    CDataPackagePtr rest(front->Disjoint(count));
    m_dwRecvLen -= count;
    if (m_dwRecvLen == 0) {
        rest.reset();
    }
    // A cut inside the last package leaves a new last package behind it.
    if (!rest || !rest->GetNext()) {
        m_pRecvTail = rest.get();
    }
    m_pRecvBuffer = std::move(rest);
    return front;
}

int CRtmpChunkReader::Skip(DWORD count, BYTE& first)
{
    if (m_dwRecvLen < count) {
        return RV_ERROR_PARTIAL_DATA;
    }
    m_pRecvBuffer->Peek(&first, 1);
    Split(count);
    return RV_OK;
}

// Leaves the loop only on a result other than RV_OK, so RV_ERROR_PARTIAL_DATA is the normal end,
// meaning that more data is needed.
int CRtmpChunkReader::Parse(IRtmpChunkReaderSink& sink)
{
    for (;;) {
        int rv = RV_OK;
        switch (m_phase) {
        case kBasicHeader:
            rv = ReadBasicHeader();
            break;
        case kMessageHeader:
            rv = ReadMessageHeader();
            break;
        case kExtendedTimeStamp:
            rv = ReadExtendedTimeStamp();
            break;
        case kPayload:
            rv = ReadPayload(sink);
            break;
        }
        if (rv != RV_OK) {
            return rv;
        }
    }
}

int CRtmpChunkReader::ReadBasicHeader()
{
    if (m_dwRecvLen == 0) {
        return RV_ERROR_PARTIAL_DATA;
    }
    BYTE first = 0;
    m_pRecvBuffer->Peek(&first, 1);
    // A short last chunk is read as soon as its own header bytes are there.
    if (m_dwRecvLen < BasicHeaderLength(first)) {
        return RV_ERROR_PARTIAL_DATA;
    }
    DWORD channel = 0;
    HeaderType type = HEADER_TYPE_NONE;
    WORD used = 0;
    const int rv = CRtmpHeader::GetChannelID(*m_pRecvBuffer, channel, type, used);
    Consumed(used);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("CRtmpClientSession::GetHeaderType,can't get the channelid");
        return rv;
    }
    return BeginChunk(channel, type);
}

int CRtmpChunkReader::BeginChunk(DWORD channel, HeaderType type)
{
    const auto found = m_mapRecvPacket.find(channel);
    m_pCurPacket = found != m_mapRecvPacket.end() ? found->second.Get() : nullptr;
    // Types 2 and 3 lack the message length and type, so they need an earlier header on the same
    // chunk stream; type 1 may open one.
    if (!m_pCurPacket && type >= HEADER_TYPE_TIMESTAMP_ONLY) {
        RV_LOG_WARN_THIS("CRtmpClientSession::GetHeaderType can't find the last header, nChannel="
                         << channel << ",m_byHeaderType=" << static_cast<int>(type));
        return RV_ERROR_INVALID_STATE;
    }
    if (m_pCurPacket && type != HEADER_TYPE_CONTINUATION && m_pCurPacket->GetDataLen() > 0) {
        // Only type-3 chunks continue a message: the unfinished one is lost.
        RV_LOG_WARN_THIS("new message on chunk stream " << channel << " drops an unfinished one of "
                                                        << m_pCurPacket->GetDataLen() << " bytes");
        m_pCurPacket->ResetData();
    }
    if (type == HEADER_TYPE_FULL || !m_pCurPacket) {
        m_header = CRtmpHeader(type, channel);
    } else {
        // Whatever this type omits comes from the chunk stream's last header,
        // the timestamp (and its extended form) included for type 3.
        m_header = m_pCurPacket->GetHeader(0);
        m_header.SetHeaderType(type);
    }
    // The byte subtracted belongs to the basic header, which is already consumed. RTMP leaves 11,
    // 7 or 3 bytes for types 0 to 2 and none for type 3.
    m_dwHeaderLeft = m_header.GetHeaderLen() - 1U;
    if (type != HEADER_TYPE_CONTINUATION) {
        m_phase = kMessageHeader;
        return RV_OK;
    }
    if (m_header.HasExTS()) {
        m_phase = kExtendedTimeStamp;
        return RV_OK;
    }
    return FinishHeader();
}

// Waits for all length bytes, so a decode never starts on a partial header and needs no undo.
int CRtmpChunkReader::DecodeFront(DWORD length, int (CRtmpHeader::*decode)(CFlashStream&))
{
    if (m_dwRecvLen < length) {
        return RV_ERROR_PARTIAL_DATA;
    }
    int rv = RV_OK;
    {
        // The inner scope ends the stream before Consumed can free the packages it reads from.
        CFlashStream stream(*m_pRecvBuffer, FALSE);
        rv = (m_header.*decode)(stream);
    }
    Consumed(length);
    return rv;
}

int CRtmpChunkReader::ReadMessageHeader()
{
    const int rv = DecodeFront(m_dwHeaderLeft, &CRtmpHeader::Decode);
    if (rv != RV_OK) {
        return rv;
    }
    // Only the decoded timestamp field tells whether an extended one follows.
    if (m_header.HasExTS()) {
        m_phase = kExtendedTimeStamp;
        return RV_OK;
    }
    return FinishHeader();
}

int CRtmpChunkReader::ReadExtendedTimeStamp()
{
    const int rv = DecodeFront(kExtendedTimeStampLen, &CRtmpHeader::DecodeExTS);
    return rv != RV_OK ? rv : FinishHeader();
}

int CRtmpChunkReader::FinishHeader()
{
    if (m_pCurPacket) {
        m_pCurPacket->SetHeader(m_header);
    } else {
        m_pCurPacket = CRtmpPacket::NewRtmpPacket(m_header, RTMP_OBJECT_NONE);
        // The map entry holds the reference that keeps a new packet alive for later chunks.
        m_mapRecvPacket[m_header.GetChannelID()] = m_pCurPacket;
    }
    // Needs the header set above for the message length: 300 bytes at chunk size 128 arrive as
    // 128, 128 and 44.
    m_dwNeed = m_pCurPacket->GetNeedDataLen(m_dwChunkSize);
    m_phase = kPayload;
    return RV_OK;
}

int CRtmpChunkReader::ReadPayload(IRtmpChunkReaderSink& sink)
{
    if (m_dwRecvLen < m_dwNeed) {
        return RV_ERROR_PARTIAL_DATA;
    }
    CDataPackagePtr chunk = Split(m_dwNeed);
    CDataPackage empty;
    // The sink may reset this reader; the packet stays alive for the call.
    CSmartPointer<CRtmpPacket> packet(m_pCurPacket);
    // The reader must stand at a chunk boundary before the sink runs, since the sink may change
    // the chunk size or reset it.
    Reset4Recv();
    const int rv = packet->AddData(chunk ? *chunk : empty);
    chunk.reset();
    if (rv == RV_ERROR_PARTIAL_DATA) {
        return RV_OK;
    }
    if (RV_FAILED(rv)) {
        const CRtmpHeader& header = packet->GetHeader(0);
        RV_LOG_INFO_THIS("rv=" << rv << " TYPE=" << static_cast<unsigned int>(header.GetObjectType())
                               << ", len=" << header.GetObjectLen() << ", channelid=" << header.GetChannelID());
        // A message that cannot be decoded is dropped without ending the session: its bytes are
        // already taken, so the next chunk header follows in the queue.
        packet->ResetData();
        return RV_OK;
    }
    // The last chunk is often type 3, so the first chunk's type is restored to tell an absolute
    // timestamp from a delta.
    const int result = sink.OnRtmpMessage(*packet.Get(), packet->GetHeader(1));
    packet->ResetData();
    // Any result but RV_OK from the sink stops Parse, with the unread bytes still queued unless
    // the sink reset the reader.
    return result;
}
