// The received bytes of an RTMP connection after its handshake, in pieces of
// a size the first byte picks: chunk headers, reassembly across interleaved
// chunk streams, and the chunk size changes the peer announces.
#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "rtmp/pdu/rtmp_control_pdu.h"
#include "rtmp/rtmp_packet.h"
#include "rtmp/session/rtmp_chunk_reader.h"

namespace {

CFuzzReader g_messages("RTMP chunk reader");

class CChunkSizeFollower : public IRtmpChunkReaderSink
{
public:
    explicit CChunkSizeFollower(CRtmpChunkReader& reader) : m_reader(reader) {}

    int OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header) override
    {
        g_messages.Reached();
        if (header.GetObjectType() == RTMP_OBJECT_CHUNK_SIZE) {
            if (const auto* size = dynamic_cast<const CRtmpChunkSize*>(packet.GetPdu())) {
                m_reader.SetChunkSize(size->GetChunkSize());
            }
        } else if (packet.GetData()) {
            packet.GetData()->FlattenPackage();
        }
        return 0;
    }

private:
    CRtmpChunkReader& m_reader;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t piece = 1 + TakeChoice(data, size, 256) * 16;
    CRtmpChunkReader reader;
    CChunkSizeFollower sink(reader);
    for (size_t offset = 0; offset < size; offset += piece) {
        CFuzzBytes bytes(data + offset, std::min(piece, size - offset));
        if (reader.Append(bytes.Package()) != RV_OK) {
            return 0;
        }
        const int rv = reader.Parse(sink);
        if (rv != RV_ERROR_PARTIAL_DATA) {
            return 0;
        }
    }
    return 0;
}
