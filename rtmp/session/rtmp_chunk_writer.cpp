/*
 * Turns a message body into one package of RTMP chunks, with a header compressed against the last
 * one of its chunk stream. Chunk takes the header from ChooseHeader and lays header and pieces out
 * in one block, without changing what is remembered. Commit records the header afterwards; it has
 * to be called in sending order for messages that are sent or queued, since the next header is
 * compressed against that record.
 */
#include "rtmp/session/rtmp_chunk_writer.h"

#include <algorithm>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/session/rtmp_chunk_reader.h"

namespace {

// Chunk streams of the control messages and commands: always a full header.
constexpr DWORD kLastCommandChannel = 4;

// The delta a non-full header carries.
DWORD DeltaOf(DWORD timestamp, DWORD last)
{
    // A plain unsigned subtraction would wrap: 900 after 1000 must give 0, not 4294967196.
    return timestamp > last ? timestamp - last : 0;
}

}  // namespace

CRtmpChunkWriter::CRtmpChunkWriter() : m_dwChunkSize(kDefaultChunkSize)
{
}

int CRtmpChunkWriter::SetChunkSize(DWORD size)
{
    if (size == 0 || size > CRtmpChunkReader::kMaxChunkSize) {
        return RV_ERROR_INVALID_ARG;
    }
    m_dwChunkSize = size;
    return RV_OK;
}

void CRtmpChunkWriter::Reset()
{
    m_dwChunkSize = kDefaultChunkSize;
    m_mapSendHeader.clear();
}

DWORD CRtmpChunkWriter::GetTimeStamp(DWORD channel) const
{
    const auto found = m_mapSendHeader.find(channel);
    return found != m_mapSendHeader.end() ? found->second.m_dwTimeStamp : 0;
}

// Messages of equal type, length and message stream at 0, 40 and 80 on a media chunk stream get
// type 0, then type 2 with delta 40, then type 3, as that delta is repeated.
CRtmpHeader CRtmpChunkWriter::ChooseHeader(RtmpObjectType type, DWORD length, DWORD channel, DWORD timestamp,
                                           DWORD streamId) const
{
    HeaderType headerType = HEADER_TYPE_FULL;
    DWORD delta = 0;
    const auto found = m_mapSendHeader.find(channel);
    if (found != m_mapSendHeader.end() && channel > kLastCommandChannel) {
        const CRtmpHeader& last = found->second.m_header;
        delta = DeltaOf(timestamp, found->second.m_dwTimeStamp);
        if (streamId != last.GetStreamID()) {
            headerType = HEADER_TYPE_FULL;
        } else if (type != last.GetObjectType() || length != last.GetObjectLen()) {
            headerType = HEADER_TYPE_NO_STREAM_ID;
        } else if (last.GetHeaderType() == HEADER_TYPE_FULL || delta != last.GetTimeStamp()) {
            // A type 3 behind a type 0 repeats its absolute timestamp as a
            // delta for some peers and as 0 for others: name the delta.
            headerType = HEADER_TYPE_TIMESTAMP_ONLY;
        } else {
            headerType = HEADER_TYPE_CONTINUATION;
        }
    }
    CRtmpHeader header(headerType, channel);
    header.SetTimeStamp(headerType == HEADER_TYPE_FULL ? timestamp : delta);
    header.SetObjectType(type);
    header.SetObjectLen(length);
    header.SetStreamID(streamId);
    return header;
}

CDataPackagePtr CRtmpChunkWriter::Chunk(RtmpObjectType type, CDataPackage& body, DWORD channel, DWORD timestamp,
                                        DWORD streamId, CRtmpHeader& header)
{
    const DWORD length = body.GetPackageLength();
    header = ChooseHeader(type, length, channel, timestamp, streamId);
    CRtmpHeader continuation(header);
    continuation.SetHeaderType(HEADER_TYPE_CONTINUATION);
    // Rounds up: 300 bytes at chunk size 128 give 299 / 128 + 1 = 3 pieces, 256 give 2. An empty
    // body still needs its header, so it counts as one piece, and length - 1 is not computed for
    // 0.
    const DWORD pieces = length == 0 ? 1 : (length - 1) / m_dwChunkSize + 1;
    const DWORD total = header.GetEncodeLen() + length + (pieces - 1) * continuation.GetEncodeLen();

    CDataPackage block(total);
    CDataPackagePtr out(block.DuplicatePackage());
    if (!out) {
        return nullptr;
    }
    CFlashStream stream(*out, FALSE);
    header.Encode(stream);
    for (DWORD offset = 0; offset < length;) {
        if (offset > 0) {
            continuation.Encode(stream);
        }
        const DWORD piece = std::min(m_dwChunkSize, length - offset);
        body.Peek(stream.GetWritePtr(), piece, offset);
        stream.Forward(piece, FALSE);
        offset += piece;
    }
    RV_ASSERT(stream.Eof(FALSE));
    return out;
}

void CRtmpChunkWriter::Commit(const CRtmpHeader& header, DWORD timestamp)
{
    CSentHeader& sent = m_mapSendHeader[header.GetChannelID()];
    if (header.GetHeaderType() == HEADER_TYPE_FULL) {
        sent.m_dwTimeStamp = timestamp;
    } else {
        // The delta is added instead of storing timestamp, to keep the record equal to what the
        // receiver computes: after 1000, a message at 900 has delta 0 and leaves 1000.
        sent.m_dwTimeStamp += header.GetTimeStamp();
    }
    sent.m_header = header;
}
