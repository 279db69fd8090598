// PES packets and H.264 access units of the MPEG-TS reader:
//
//   PES = 00 00 01 stream-id:8 packet-length:16
//         [flags:16 header-length:8 [PTS:40] [DTS:40] ...] payload
//   access unit (Annex B) = *(start-code NAL-unit), start-code = [00] 00 00 01
#include <algorithm>
#include <cstring>
#include <new>

#include "base/log_wrapper.h"
#include "media/ts_reader.h"

namespace {

constexpr int kPesStartSize = 6;
constexpr int kPesFixedHeaderSize = 9;
// The payload size assumed when the PES length field is 0.
constexpr int kMaxPesPayload = 2 * 1024 * 1024;
constexpr int kPesBufferPadding = 8;
// A PES packet's buffer starts this small and doubles as payload arrives: a
// stream of empty-length packets on many PIDs must not reserve 2 MiB each.
constexpr int kInitialPesBuffer = 4096;
constexpr LONGLONG kTagDuration = 33;
constexpr int kPaddingStream = 0xBE;
constexpr int kPtsSize = 5;

// Streams whose PES packets have no header after the length field.
bool HasNoPesHeader(int stream_id)
{
    switch (stream_id) {
        case 0xBC:  // program stream map
        case 0xBF:  // private stream 2
        case 0xF0:  // ECM
        case 0xF1:  // EMM
        case 0xF2:  // DSM-CC
        case 0xF8:  // ITU-T H.222.1 type E
        case 0xFF:  // program stream directory
            return true;
        default:
            return false;
    }
}

// The 33-bit time stamp of a 5-byte PTS or DTS field.
LONGLONG ff_parse_pes_pts(const BYTE* buf)
{
    return static_cast<LONGLONG>(buf[0] & 0x0E) << 29 | static_cast<LONGLONG>(buf[1]) << 22 |
           static_cast<LONGLONG>(buf[2] >> 1) << 15 | static_cast<LONGLONG>(buf[3]) << 7 |
           static_cast<LONGLONG>(buf[4] >> 1);
}

// Copies up to `want` bytes into the PES header; TRUE once it holds them.
bool GatherHeader(BYTE* header, int& data_index, int want, const BYTE*& p, int& len)
{
    const int n = std::min(want - data_index, len);
    memcpy(header + data_index, p, static_cast<size_t>(n));
    data_index += n;
    p += n;
    len -= n;
    return data_index == want;
}

// The length of a start code at buf[i] (3 or 4 bytes), or 0.
int StartCodeAt(const BYTE* buf, int size, int i)
{
    if (i + 3 <= size && buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1) {
        return 3;
    }
    if (i + 4 <= size && buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 0 && buf[i + 3] == 1) {
        return 4;
    }
    return 0;
}

}  // namespace

BOOL CTSReader::new_pes_buffer(PESContext& pes)
{
    pes.buffer_size = std::min(pes.total_size, kInitialPesBuffer);
    pes.buffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(pes.buffer_size) + kPesBufferPadding]);
    return pes.buffer != nullptr;
}

BOOL CTSReader::grow_pes_buffer(PESContext& pes, int size)
{
    if (size <= pes.buffer_size) {
        return TRUE;
    }
    const int grown = std::min(std::max(size, 2 * pes.buffer_size), pes.total_size);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(grown) + kPesBufferPadding]);
    if (!buffer) {
        return FALSE;
    }
    memcpy(buffer.get(), pes.buffer.get(), static_cast<size_t>(pes.data_index));
    pes.buffer = std::move(buffer);
    pes.buffer_size = grown;
    return TRUE;
}

int CTSReader::PESCallback(PESContext& pes, const BYTE* buf, int buf_size, BOOL is_start, TsTagList& tags)
{
    if (is_start) {
        if (pes.state == PES_PAYLOAD && pes.data_index > 0) {
            new_pes_packet(pes, tags);
            m_stop_parse = TRUE;
        }
        pes.state = PES_HEADER;
        pes.data_index = 0;
    }
    const BYTE* p = buf;
    int len = buf_size;
    while (len > 0) {
        switch (pes.state) {
            case PES_HEADER:
                if (!GatherHeader(pes.header, pes.data_index, kPesStartSize, p, len)) {
                    break;
                }
                if (pes.header[0] != 0 || pes.header[1] != 0 || pes.header[2] != 1 ||
                    pes.header[3] == kPaddingStream) {
                    pes.state = PES_SKIP;
                    break;
                }
                pes.total_size = (pes.header[4] << 8) | pes.header[5];
                if (pes.total_size == 0) {
                    pes.total_size = kMaxPesPayload;
                }
                if (!new_pes_buffer(pes)) {
                    return -1;
                }
                if (HasNoPesHeader(pes.header[3])) {
                    pes.pes_header_size = kPesStartSize;
                    pes.state = PES_PAYLOAD;
                    pes.data_index = 0;
                    CompleteWholePacket(pes, tags);
                } else {
                    pes.state = PES_HEADER_FIXED;
                }
                break;
            case PES_HEADER_FIXED:
                if (GatherHeader(pes.header, pes.data_index, kPesFixedHeaderSize, p, len)) {
                    pes.pes_header_size = kPesFixedHeaderSize + pes.header[8];
                    pes.state = PES_HEADER_REST;
                }
                break;
            case PES_HEADER_REST:
                if (GatherHeader(pes.header, pes.data_index, pes.pes_header_size, p, len)) {
                    const int flags = pes.header[7] & 0xC0;
                    const BYTE* r = pes.header + kPesFixedHeaderSize;
                    const int fields = pes.header[8];
                    if (flags == 0x80 && fields >= kPtsSize) {
                        pes.pts = pes.dts = ff_parse_pes_pts(r);
                    } else if (flags == 0xC0 && fields >= 2 * kPtsSize) {
                        pes.pts = ff_parse_pes_pts(r);
                        pes.dts = ff_parse_pes_pts(r + kPtsSize);
                    } else {
                        pes.pts = pes.dts = CTsTag::kNoTimeStamp;
                    }
                    pes.state = PES_PAYLOAD;
                    pes.data_index = 0;
                    CompleteWholePacket(pes, tags);
                }
                break;
            case PES_PAYLOAD: {
                if (pes.buffer) {
                    if (pes.data_index > 0 && pes.data_index + len > pes.total_size) {
                        // More than the packet announced: what came so far is one
                        // packet, the rest goes on as another without a PTS.
                        new_pes_packet(pes, tags);
                        pes.total_size = kMaxPesPayload;
                        if (!new_pes_buffer(pes)) {
                            return -1;
                        }
                        m_stop_parse = TRUE;
                    } else if (pes.data_index == 0 && len > pes.total_size) {
                        len = pes.total_size;
                    }
                    if (!grow_pes_buffer(pes, pes.data_index + len)) {
                        return -1;
                    }
                    memcpy(pes.buffer.get() + pes.data_index, p, static_cast<size_t>(len));
                    pes.data_index += len;
                }
                len = 0;
                CompleteWholePacket(pes, tags);
                break;
            }
            case PES_SKIP:
                len = 0;
                break;
        }
    }
    return 0;
}

void CTSReader::CompleteWholePacket(PESContext& pes, TsTagList& tags)
{
    if (!m_stop_parse && pes.buffer && pes.total_size < kMaxPesPayload &&
        pes.pes_header_size + pes.data_index == pes.total_size + kPesStartSize) {
        new_pes_packet(pes, tags);
        m_stop_parse = TRUE;
    }
}

void CTSReader::new_pes_packet(PESContext& pes, TsTagList& tags)
{
    const BYTE* data = pes.buffer.get();
    const int size = data ? pes.data_index : 0;
    if (pes.kind == MEDIA_VIDEO) {
        // Only H.264 is cut into NAL units; a stream seen before its program
        // table is taken to be H.264, one the table leaves untyped is not.
        if (pes.codec == CODEC_H264 || pes.stream_type < 0) {
            HandleVideo(data, size, pes.pts, tags);
        }
    } else if (pes.kind == MEDIA_AUDIO) {
        if (pes.codec != CODEC_AAC && pes.codec != CODEC_MPEG_AUDIO) {
            RV_ASSERT(FALSE);
        } else if (size >= 3 && data[0] == 0 && data[1] == 0) {
            RV_LOG_WARN_THIS("aac data was invalid, drop it");
        } else {
            CDataPackage payload(static_cast<DWORD>(size), reinterpret_cast<LPCSTR>(data), CDataPackage::DONT_DELETE,
                                 static_cast<DWORD>(size));
            const TsTagType type = pes.codec == CODEC_AAC ? TS_TAG_AAC : TS_TAG_MPEG_AUDIO;
            tags.push_back(CSmartPointer<CTsTag>(new CTsTag(type, pes.pts, kTagDuration, payload)));
        }
    }
    pes.buffer.reset();
    pes.pts = pes.dts = CTsTag::kNoTimeStamp;
    pes.data_index = 0;
}

void CTSReader::HandleVideo(const BYTE* buf, int size, LONGLONG pts, TsTagList& tags)
{
    // Units begin after a start code; bytes before the first one belong to
    // none. Trailing zero bytes before a start code are not part of a unit.
    int begin = -1;
    CTsTag* prev = nullptr;
    for (int i = 0; i + 3 <= size;) {
        // Every start code begins with a zero byte: jump to the next one.
        const void* zero = memchr(buf + i, 0, static_cast<size_t>(size - 2 - i));
        if (!zero) {
            break;
        }
        i = static_cast<int>(static_cast<const BYTE*>(zero) - buf);
        const int code = StartCodeAt(buf, size, i);
        if (code == 0) {
            ++i;
            continue;
        }
        if (begin >= 0) {
            int end = i;
            while (end > begin && buf[end - 1] == 0) {
                --end;
            }
            ProcessVideo(buf + begin, end - begin, pts, prev, tags);
        }
        i += code;
        begin = i;
    }
    if (begin < 0) {
        begin = 0;  // no start code: the payload is one unit
    }
    if (begin < size) {
        ProcessVideo(buf + begin, size - begin, pts, prev, tags);
    }
}

void CTSReader::ProcessVideo(const BYTE* buf, int size, LONGLONG pts, CTsTag*& prev, TsTagList& tags)
{
    if (!buf || size <= 0) {
        RV_ASSERT_FAILED("buf && size");
        prev = nullptr;
        return;
    }
    const TsTagType type = static_cast<TsTagType>(buf[0] & 0x1F);
    if (type == TS_TAG_NALU_AUD) {
        return;  // delimiters carry nothing the players use
    }
    CDataPackage unit(static_cast<DWORD>(size), reinterpret_cast<LPCSTR>(buf), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(size));
    if (prev && prev->GetType() == type) {
        // A link of its own: the slices of a picture keep their boundaries.
        prev->AppendData(unit);
        return;
    }
    CTsTag* tag = new CTsTag(type, pts, kTagDuration, unit);
    tags.push_back(CSmartPointer<CTsTag>(tag));
    prev = tag;
}
