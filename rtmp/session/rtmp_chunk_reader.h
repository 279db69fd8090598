// Reassembles the messages of an RTMP connection from its received bytes:
//   chunk = basic-header message-header [extended-timestamp] payload
// A message's chunks carry at most the peer's chunk size of payload each and
// may interleave with other chunk streams' chunks. Headers of types 1 to 3
// take what they omit from the previous header of their chunk stream; a
// type-3 chunk of a message with an extended timestamp repeats it.
// Received packages are chained by duplication (shared blocks) and each
// chunk's bytes are split off the front; every chunk costs the same whatever
// the chunk size, so reassembly stays linear in the chunks.
// Owned by the session, on its thread; the packets (one per chunk stream
// seen) live until Reset.
#pragma once

#include <map>

#include "base/data_package_ptr.h"
#include "base/smart_pointer.h"
#include "rtmp/rtmp_header.h"
#include "rtmp/rtmp_packet.h"

class CFlashStream;

class IRtmpChunkReaderSink
{
public:
    // One complete message, with the header restored to its first chunk's
    // type (0: absolute timestamp; 1 to 3: a delta). A non-zero result ends
    // the parsing and is what Parse returns.
    virtual int OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header) = 0;

protected:
    ~IRtmpChunkReaderSink() = default;
};

class CRtmpChunkReader
{
public:
    static constexpr DWORD kDefaultChunkSize = 128;
    // The largest chunk size the protocol can announce (31 bits).
    static constexpr DWORD kMaxChunkSize = 0x7FFFFFFF;

    CRtmpChunkReader();
    ~CRtmpChunkReader();
    CRtmpChunkReader(const CRtmpChunkReader&) = delete;
    CRtmpChunkReader& operator=(const CRtmpChunkReader&) = delete;

    // Keeps a duplicate of the received bytes (shared blocks) behind the
    // bytes not parsed yet.
    int Append(CDataPackage& data);
    DWORD GetLength() const { return m_dwRecvLen; }
    // Drops count bytes from the front (the handshake); first gets the first
    // of them. 10013 when fewer are there.
    int Skip(DWORD count, BYTE& first);

    // Parses every complete chunk and hands each complete message to sink.
    // 10013 once it waits for more bytes; any other result is a failure of
    // the stream (a header it cannot read or place) or the sink's.
    int Parse(IRtmpChunkReaderSink& sink);

    // The peer's chunk size for the chunks that follow: 1 to kMaxChunkSize,
    // else 10008 and nothing changes.
    int SetChunkSize(DWORD size);
    DWORD GetChunkSize() const { return m_dwChunkSize; }

    // Back to a new connection's start: no bytes, no chunk streams, chunk
    // size 128.
    void Reset();

private:
    enum Phase
    {
        kBasicHeader,
        kMessageHeader,
        kExtendedTimeStamp,
        kPayload,
    };

    int ReadBasicHeader();
    int BeginChunk(DWORD channel, HeaderType type);
    // Reads a header part of length bytes once they are all there.
    int DecodeFront(DWORD length, int (CRtmpHeader::*decode)(CFlashStream&));
    int ReadMessageHeader();
    int ReadExtendedTimeStamp();
    int FinishHeader();
    int ReadPayload(IRtmpChunkReaderSink& sink);
    // Back to waiting for a basic header.
    void Reset4Recv();
    // Bookkeeping after bytes were read off the front of the buffer.
    void Consumed(DWORD count);
    // The first count bytes, split off the front (null for 0 bytes).
    CDataPackagePtr Split(DWORD count);

    CDataPackagePtr m_pRecvBuffer;
    // The buffer's last package, where the next bytes are linked.
    CDataPackage* m_pRecvTail;
    DWORD m_dwRecvLen;
    DWORD m_dwChunkSize;
    std::map<DWORD, CSmartPointer<CRtmpPacket>> m_mapRecvPacket;

    // The chunk being parsed.
    Phase m_phase;
    CRtmpHeader m_header;
    DWORD m_dwHeaderLeft;
    DWORD m_dwNeed;
    CRtmpPacket* m_pCurPacket;
};
