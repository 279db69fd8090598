/*
 * Turns the session's PDUs into bytes and back through a little-endian stream over a package
 * chain. Encoding writes the type byte and then the fixed fields; decoding starts behind that byte
 * and reads the same fields in the same order, since nothing on the wire names them. Stream
 * failures are looked at once, after the last field, so a failed call may leave a PDU partly
 * written or read.
 */
#include "net/tp/tp_pdu.h"

#include "base/log_wrapper.h"

namespace {

// Indexed by the type byte, so the entries must stay in the order of TPPduType. Each counts that
// byte too: rtt2 is 1 + 4 + 4 = 9.
const DWORD kFixLengths[] = {
    2,  // TP_PDU_CONN_REQ
    5,  // TP_PDU_CONN_RESP
    5,  // TP_PDU_DISCONN_REQ
    1,  // TP_PDU_KEEPALIVE
    2,  // TP_PDU_DATA
    5,  // TP_PDU_LARGE_DATA
    5,  // TP_PDU_RTT
    5,  // TP_PDU_RTT_RESP
    7,  // TP_PDU_RUDP_DATA
    11, // TP_PDU_RUDP_DATA_SPLIT_FIRST
    3,  // TP_PDU_NACK
    7,  // TP_PDU_ACK
    9,  // TP_PDU_RTT2
    9,  // TP_PDU_RTT2_RESP
    8,  // TP_PDU_RUDP_CHANNEL_DATA
    12, // TP_PDU_RUDP_CHANNEL_DATA_SPLIT_FIRST
};

const DWORD kMaxMulticastIdLen = 0xFF;
const DWORD kMaxSmallDataLen = 0xFF;

} // namespace

DWORD CTPPduBase::GetFixLength(BYTE type)
{
    return type < sizeof(kFixLengths) / sizeof(kFixLengths[0]) ? kFixLengths[type] : 0;
}

int CTPPduBase::Result(const CTPByteStream& stream)
{
    return stream.IsGood() ? RV_OK : RV_ERROR_FAILURE;
}

CTPPduConnReq::CTPPduConnReq(const std::string& multicastId)
    : CTPPduBase(TP_PDU_CONN_REQ), m_multicastId(multicastId)
{
    RV_ASSERT(m_multicastId.length() <= 0xFF);
    RV_ASSERT(m_multicastId.empty() || static_cast<unsigned char>(m_multicastId.at(0)) >= 0x20);
    // Cut before the length narrows to a byte: 256 would become 0, and Encode would then send no
    // id.
    if (m_multicastId.length() > kMaxMulticastIdLen) {
        m_multicastId.resize(kMaxMulticastIdLen);
    }
    m_byMulticastIdLen = static_cast<BYTE>(m_multicastId.length());
}

int CTPPduConnReq::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_byMulticastIdLen;
    if (m_byMulticastIdLen > 0) {
        stream.Write(m_multicastId.data(), m_byMulticastIdLen);
    }
    return Result(stream);
}

int CTPPduConnReq::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    stream >> m_byMulticastIdLen;
    return Result(stream);
}

int CTPPduConnResp::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_result;
    return Result(stream);
}

int CTPPduConnResp::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    stream >> m_result;
    return Result(stream);
}

int CTPPduDisconnReq::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_reason;
    return Result(stream);
}

int CTPPduDisconnReq::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    stream >> m_reason;
    return Result(stream);
}

int CTPPduKeepalive::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type;
    return Result(stream);
}

CTPPduData::CTPPduData(BYTE type) : CTPPduBase(type)
{
    RV_ASSERT(m_type == TP_PDU_DATA || m_type == TP_PDU_LARGE_DATA);
}

// The length alone picks the type: 255 gives the 2-byte header, 256 the 5-byte one.
CTPPduData::CTPPduData(const CDataPackage* data, DWORD len)
    : CTPPduBase(len > kMaxSmallDataLen ? TP_PDU_LARGE_DATA : TP_PDU_DATA),
      m_dwLen(len),
      m_data(data != nullptr ? data->DuplicatePackage() : nullptr)
{
}

DWORD CTPPduData::GetFixLength() const
{
    if (m_dwLen == 0) {
        RV_ASSERT_FAILED("m_dwLen > 0");
        return 0;
    }
    return CTPPduBase::GetFixLength(m_type);
}

int CTPPduData::Encode(CDataPackage& out)
{
    CTPByteStream stream(out);
    stream << m_type;
    if (m_type == TP_PDU_DATA) {
        RV_ASSERT(m_dwLen <= 0xFF);
        // The cast sets the width on the wire: one byte here, four in the other branch.
        stream << static_cast<BYTE>(m_dwLen);
    } else {
        stream << m_dwLen;
    }
    // Goes behind the header just written. release() leaves m_data empty, so a PDU can be encoded
    // with its data only once.
    out.Append(m_data.release());
    return Result(stream);
}

int CTPPduData::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    if (m_type == TP_PDU_DATA) {
        // Read through a BYTE, because streaming into the DWORD member would take four bytes and
        // swallow the start of the data.
        BYTE len = 0;
        stream >> len;
        m_dwLen = len;
    } else {
        stream >> m_dwLen;
    }
    return Result(stream);
}

int CTPPduRTT::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_dwTick;
    return Result(stream);
}

int CTPPduRTT::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    stream >> m_dwTick;
    return Result(stream);
}

int CTPPduRTT2::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_dwTick << m_dwTotal;
    return Result(stream);
}

int CTPPduRTT2::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    // Eight bytes, tick first, as Encode wrote them; swapping the two would still decode without
    // an error.
    stream >> m_dwTick >> m_dwTotal;
    return Result(stream);
}
