/*
 * Builds and reads single WebSocket frames, using the same members for both directions. To send,
 * the payload or close body and the mask are set first, and Encode hands out header and payload as
 * one package chain. To receive, Decode adds bytes to m_recv_data and RunDecoder moves through the
 * stages of header, length, mask key and payload, each waiting for m_need_len bytes. The decoded
 * payload is left in m_frame_rawdata; the owner uses it, then calls Continue to go on with bytes
 * already buffered.
 */
#include "http/web_socket_frame.h"

#include <cstdint>
#include <cstring>

#include "base/endian_convertor.h"
#include "base/log_wrapper.h"
#include "base/system_random.h"

namespace {

constexpr unsigned char kFinBit = 0x80;
constexpr unsigned char kRsv1Bit = 0x40;
constexpr unsigned char kRsv2Bit = 0x20;
constexpr unsigned char kRsv3Bit = 0x10;
constexpr unsigned char kOpcodeBits = 0x0F;
constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kLength7Bits = 0x7F;
constexpr unsigned char kLength16Marker = 126;
constexpr unsigned char kLength64Marker = 127;
constexpr unsigned int kMaxControlPayload = 125;
constexpr unsigned int kMaskKeyLength = 4;
// Two fixed bytes, an eight-byte length and the key.
constexpr unsigned int kMaxHeaderLength = 2 + 8 + kMaskKeyLength;

struct CloseReason
{
    int code;
    const char* text;
};

constexpr CloseReason kCloseReasons[] = {
    {1000, "Normal connection closure"},
    {1001, "Remote peer is going away"},
    {1002, "Protocol error"},
    {1003, "Unprocessable input"},
    {1004, "Reserved"},
    {1005, "Reason not provided"},
    {1006, "Abnormal closure, no further detail available"},
    {1007, "Invalid data received"},
    {1008, "Policy violation"},
    {1009, "Message too big"},
    {1010, "Extension requested by client is required"},
    {1011, "Internal Server Error"},
    {1015, "TLS Handshake Failed"},
};

// A heap package holding a copy of len bytes; null when out of memory.
CDataPackage* PackageOfBytes(const void* bytes, DWORD len)
{
    CDataPackage window(len, static_cast<LPCSTR>(bytes), 0, len);
    return window.DuplicateTopLevel();
}

}  // namespace

CWebSocketFrame::CWebSocketFrame() = default;

CWebSocketFrame::CWebSocketFrame(unsigned char type, unsigned char mask, CDataPackage* payload, unsigned char fin)
    : m_fin(fin), m_opcode(type)
{
    if (payload) {
        SetPalyload(*payload);
    }
    if (mask) {
        SetMask();
    }
}

CWebSocketFrame::~CWebSocketFrame()
{
    DestroyChain(m_recv_data);
    DestroyChain(m_frame_rawdata);
}

void CWebSocketFrame::SetMask()
{
    m_mask = 1;
    if (!SystemRandomBytes(m_mask_key, sizeof(m_mask_key))) {
        RV_LOG_ERROR_THIS("CWebSocketFrame::SetMask, no random masking key");
    }
}

// Repeated calls add to one payload. The data is duplicated, so the frame owns its chain and the
// caller's package is left to the caller.
void CWebSocketFrame::SetPalyload(CDataPackage& data)
{
    CDataPackage* copy = data.DuplicatePackage();
    if (!copy) {
        RV_LOG_ERROR_THIS("CWebSocketFrame::SetPalyload, out of memory, len=" << data.GetPackageLength());
        return;
    }
    if (m_frame_rawdata) {
        m_frame_rawdata->Append(copy);
    } else {
        m_frame_rawdata = copy;
    }
}

// A close body is the code in network byte order and then the reason text: 1000 is sent as 0x03
// 0xE8. It has to be the frame's only payload.
void CWebSocketFrame::SetClose(WORD code, const std::string& reason)
{
    m_opcode = OPCODE_CLOSE;
    m_close_code = code;
    RV_ASSERT(!m_frame_rawdata);
    DestroyChain(m_frame_rawdata);

    std::string body(sizeof(code), '\0');
    CBigEndianConvertor::Swap2(&code, &body[0]);
    body += reason;
    m_frame_rawdata = PackageOfBytes(body.data(), static_cast<DWORD>(body.size()));
}

// Works once per payload: on success the chain moves into out, which the caller then owns, and
// m_frame_rawdata is null.
int CWebSocketFrame::Encode(CDataPackage*& out)
{
    out = nullptr;
    unsigned char header[kMaxHeaderLength];
    unsigned int headerLen = 0;
    header[headerLen++] = (m_fin ? kFinBit : 0) | (m_rsv1 ? kRsv1Bit : 0) | (m_rsv2 ? kRsv2Bit : 0) |
                          (m_rsv3 ? kRsv3Bit : 0) | (m_opcode & kOpcodeBits);
    const unsigned char maskBit = m_mask ? kMaskBit : 0;
    const DWORD len = m_frame_rawdata ? m_frame_rawdata->GetPackageLength() : 0;
    // The shortest of three forms is used: up to 125 in the byte itself, up to 65535 after marker
    // 126, more after marker 127. A length of 300 becomes 126, 0x01, 0x2C.
    if (len <= kMaxControlPayload) {
        header[headerLen++] = maskBit | static_cast<unsigned char>(len);
    } else if (len <= 0xFFFF) {
        header[headerLen++] = maskBit | kLength16Marker;
        const unsigned short len16 = static_cast<unsigned short>(len);
        CBigEndianConvertor::Swap2(&len16, header + headerLen);
        headerLen += sizeof(len16);
    } else {
        header[headerLen++] = maskBit | kLength64Marker;
        const long long len64 = len;
        CBigEndianConvertor::Swap8(&len64, header + headerLen);
        headerLen += sizeof(len64);
    }
    if (m_mask) {
        std::memcpy(header + headerLen, m_mask_key, kMaskKeyLength);
        headerLen += kMaskKeyLength;
    }

    if (m_mask && len > 0) {
        CDataPackage* masked = MaskedCopy(*m_frame_rawdata);
        if (!masked) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        DestroyChain(m_frame_rawdata);
        m_frame_rawdata = masked;
    }
    out = PackageOfBytes(header, headerLen);
    if (!out) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (m_frame_rawdata) {
        out->Append(m_frame_rawdata);
        m_frame_rawdata = nullptr;
    }
    return RV_OK;
}

// RV_ERROR_PARTIAL_DATA is no failure here: the bytes are kept and decoding resumes at the same
// stage on the next call. RV_OK means that one whole frame is ready.
int CWebSocketFrame::Decode(CDataPackage& data)
{
    if (data.GetPackageLength() > 0) {
        CDataPackage* copy = data.DuplicatePackage();
        if (!copy) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        if (m_recv_data) {
            m_recv_data->Append(copy);
        } else {
            m_recv_data = copy;
        }
    }
    return RunDecoder();
}

// Needed after every complete frame, because the stage stays at payload until it is reset and the
// following bytes would be taken for more payload. It also destroys the decoded payload, which
// must be used first.
int CWebSocketFrame::Continue()
{
    DestroyChain(m_frame_rawdata);
    SetStage(STAGE_HEADER, 2);
    return RunDecoder();
}

std::string CWebSocketFrame::GetReason(int code)
{
    for (const CloseReason& reason : kCloseReasons) {
        if (reason.code == code) {
            return reason.text;
        }
    }
    RV_ASSERT_FAILED("no reason text for close code " << code);
    return std::string();
}

// XOR undoes itself, so the same call masks and unmasks.
int CWebSocketFrame::Xor(unsigned char* data, unsigned int len) const
{
    // A word at a time through memcpy: the data need not be aligned.
    std::uint32_t key;
    std::memcpy(&key, m_mask_key, sizeof(key));
    const unsigned int bulk = len & ~3u;
    for (unsigned int i = 0; i < bulk; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, data + i, sizeof(word));
        word ^= key;
        std::memcpy(data + i, &word, sizeof(word));
    }
    for (unsigned int i = bulk; i < len; ++i) {
        // bulk is a multiple of 4, so the key starts over here: with len 7, bytes 4, 5 and 6 use
        // key bytes 0, 1 and 2.
        data[i] ^= m_mask_key[i - bulk];
    }
    return 1;
}

int CWebSocketFrame::RunDecoder()
{
    // Each stage sets the next one and its byte count, so the loop runs until bytes run short, a
    // stage fails or the payload stage returns.
    for (;;) {
        const long long buffered = m_recv_data ? m_recv_data->GetPackageLength() : 0;
        if (buffered < m_need_len) {
            return RV_ERROR_PARTIAL_DATA;
        }
        int rv = RV_OK;
        switch (m_decode_stage) {
        case STAGE_HEADER:
            rv = DecodeHeader();
            break;
        case STAGE_LENGTH16:
            rv = DecodeLength(2);
            break;
        case STAGE_LENGTH64:
            rv = DecodeLength(8);
            break;
        case STAGE_MASK_KEY:
            DecodeMaskKey();
            break;
        case STAGE_PAYLOAD:
            return DecodePayload();
        default:
            RV_ASSERT_FAILED("unknown decode stage " << m_decode_stage);
            return RV_ERROR_FAILURE;
        }
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
}

int CWebSocketFrame::DecodeHeader()
{
    unsigned char bytes[2];
    ReadReceived(bytes, sizeof(bytes));
    m_fin = bytes[0] & kFinBit;
    m_rsv1 = bytes[0] & kRsv1Bit;
    m_rsv2 = bytes[0] & kRsv2Bit;
    m_rsv3 = bytes[0] & kRsv3Bit;
    // No extension is ever negotiated.
    if (m_rsv1 || m_rsv2 || m_rsv3) {
        return CLOSE_PROTOCOL_ERROR;
    }
    m_opcode = bytes[0] & kOpcodeBits;
    m_mask = bytes[1] & kMaskBit;
    const unsigned char len7 = bytes[1] & kLength7Bits;
    // Opcodes from OPCODE_CLOSE up are control frames. They must be short and whole, and the two
    // longer length forms are refused as well, since markers 126 and 127 exceed 125.
    if (m_opcode >= OPCODE_CLOSE) {
        if (len7 > kMaxControlPayload) {
            RV_LOG_WARN_THIS("illegal control frame longer than 125 bytes");
            return CLOSE_PROTOCOL_ERROR;
        }
        if (!m_fin) {
            RV_LOG_WARN_THIS("Control frames must not be fragmented.");
            return CLOSE_PROTOCOL_ERROR;
        }
    }
    if (len7 == kLength16Marker) {
        SetStage(STAGE_LENGTH16, 2);
    } else if (len7 == kLength64Marker) {
        SetStage(STAGE_LENGTH64, 8);
    } else {
        m_payload_len = len7;
        // Without a mask the key stage needs 0 bytes and is passed at once.
        SetStage(STAGE_MASK_KEY, m_mask ? kMaskKeyLength : 0);
    }
    return RV_OK;
}

int CWebSocketFrame::DecodeLength(unsigned int width)
{
    if (width == 2) {
        unsigned short len16 = 0;
        ReadReceived(&len16, sizeof(len16));
        CBigEndianConvertor::Swap(len16);
        m_payload_len = len16;
    } else {
        long long len64 = 0;
        ReadReceived(&len64, sizeof(len64));
        CBigEndianConvertor::Swap(len64);
        // The protocol requires the top bit to be zero; in a signed value it shows as a negative
        // length.
        if (len64 < 0) {
            RV_LOG_WARN_THIS("CWebSocketFrame::DecodeLength, length with its top bit set");
            return CLOSE_PROTOCOL_ERROR;
        }
        m_payload_len = len64;
    }
    // Checked as soon as the length is known, so a frame that is too big is refused without
    // waiting for its payload.
    if (m_payload_len > kMaxPayloadLength) {
        RV_LOG_WARN_THIS("CWebSocketFrame::DecodeLength, payload too big, len=" << m_payload_len);
        return CLOSE_MESSAGE_TOO_BIG;
    }
    SetStage(STAGE_MASK_KEY, m_mask ? kMaskKeyLength : 0);
    return RV_OK;
}

void CWebSocketFrame::DecodeMaskKey()
{
    if (m_mask) {
        ReadReceived(m_mask_key, kMaskKeyLength);
    }
    SetStage(STAGE_PAYLOAD, m_payload_len);
}

int CWebSocketFrame::DecodePayload()
{
    // A frame the owner did not Continue from is dropped, not leaked.
    DestroyChain(m_frame_rawdata);
    if (m_payload_len == 0) {
        return RV_OK;
    }
    CDataPackage* payload = m_recv_data;
    // Splits the buffer: the first m_payload_len bytes stay with payload, and the rest, perhaps
    // the start of the next frame, remains buffered.
    m_recv_data = payload->Disjoint(static_cast<DWORD>(m_payload_len));
    if (m_recv_data && m_recv_data->GetPackageLength() == 0) {
        DestroyChain(m_recv_data);
    }
    if (m_mask) {
        CDataPackage* clear = MaskedCopy(*payload);
        payload->DestroyPackage();
        if (!clear) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        payload = clear;
    }
    m_frame_rawdata = payload;
    return RV_OK;
}

// RunDecoder has already checked that len bytes are there, so m_recv_data is not null. Reclaiming
// may change the head of the chain, so the member must take the returned one.
void CWebSocketFrame::ReadReceived(void* out, unsigned int len)
{
    m_recv_data->Read(out, len);
    m_recv_data = m_recv_data->ReclaimGarbage();
}

// The chain is flattened first because the key runs on across its packages: after a first piece of
// 3 bytes, the next must begin with key byte 3. Null when there is no memory for the copy.
CDataPackage* CWebSocketFrame::MaskedCopy(CDataPackage& chain) const
{
    const DWORD len = chain.GetPackageLength();
    CDataPackage flat(len);
    if (flat.GetTopLevelSpace() < len) {
        return nullptr;
    }
    unsigned char* bytes = reinterpret_cast<unsigned char*>(flat.GetTopLevelWritePtr());
    chain.Read(bytes, len, nullptr, FALSE);
    Xor(bytes, len);
    flat.AdvanceTopLevelWritePtr(len);
    return flat.DuplicateTopLevel();
}

void CWebSocketFrame::SetStage(int stage, long long needLen)
{
    m_decode_stage = stage;
    m_need_len = needLen;
}

// Takes the pointer by reference so that the member itself becomes null and a second call does
// nothing.
void CWebSocketFrame::DestroyChain(CDataPackage*& chain)
{
    if (chain) {
        chain->DestroyPackage();
        chain = nullptr;
    }
}
