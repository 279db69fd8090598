// Cuts outgoing RTMP messages into chunks:
//   message = header piece *(continuation-header piece)
// Pieces hold at most the chunk size; a continuation header is a type-3
// basic header, followed by the extended timestamp when the message has one.
// The header is compressed against the last one sent on its chunk stream:
//   type 0  first message of the chunk stream, chunk streams 2 to 4
//           (control and commands), or another message stream
//   type 1  another message type or length
//   type 2  another timestamp delta, or the previous header was type 0
//   type 3  nothing changed
// Timestamps are given absolute. A type-0 header carries them as they are,
// the others the delta to the chunk stream's last timestamp (0 for one that
// goes back, which leaves that timestamp where it was).
// Owned by the session, on its thread.
#pragma once

#include <map>

#include "base/data_package_ptr.h"
#include "rtmp/rtmp_header.h"

class CRtmpChunkWriter
{
public:
    static constexpr DWORD kDefaultChunkSize = 128;

    CRtmpChunkWriter();

    // 1 to 0x7FFFFFFF, else 10008 and nothing changes.
    int SetChunkSize(DWORD size);
    DWORD GetChunkSize() const { return m_dwChunkSize; }

    // The chunks of one message as one new package (null when out of
    // memory); header gets the header chosen, for Commit.
    CDataPackagePtr Chunk(RtmpObjectType type, CDataPackage& body, DWORD channel, DWORD timestamp, DWORD streamId,
                          CRtmpHeader& header);
    // Remembers the header of a message that went out, or waits to, with
    // the absolute timestamp it was chunked with.
    void Commit(const CRtmpHeader& header, DWORD timestamp);
    // The chunk stream's last timestamp; 0 before its first message.
    DWORD GetTimeStamp(DWORD channel) const;

    // A new connection: chunk size 128, no chunk stream sent on.
    void Reset();

private:
    struct CSentHeader
    {
        CRtmpHeader m_header;
        DWORD m_dwTimeStamp;
    };

    CRtmpHeader ChooseHeader(RtmpObjectType type, DWORD length, DWORD channel, DWORD timestamp,
                             DWORD streamId) const;

    DWORD m_dwChunkSize;
    std::map<DWORD, CSentHeader> m_mapSendHeader;
};
