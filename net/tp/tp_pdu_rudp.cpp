/*
 * Encodes and decodes the reliable-delivery PDUs through CTPByteStream. The data PDUs share
 * EncodeWith and DecodeWith, which handle the sequence number and length, while a lambda adds the
 * fields of the particular type. Decoding covers only the header: the receiver splits the data off
 * afterwards and hands it over with SetData. A NACK is read in two steps, DecodeFixLength for the
 * count and then DecodeOther for the numbers.
 */
#include "net/tp/tp_pdu_rudp.h"

#include <iterator>

CTPPduRUDPData::CTPPduRUDPData(DWORD seq, const CDataPackage& data, BYTE type)
    : CTPPduBase(type),
      m_dwSeq(seq),
      m_wDataLen(static_cast<WORD>(data.GetPackageLength())),
      m_data(data.DuplicatePackage())
{
}

template <class Extra>
int CTPPduRUDPData::EncodeWith(CDataPackage& out, Extra extra)
{
    // A second call also ends here, because the first one gave the chain away with release().
    if (!m_data) {
        return RV_OK;
    }
    CTPByteStream stream(out);
    stream << m_type << m_dwSeq << m_wDataLen;
    extra(stream);
    out.Append(m_data.release());
    return Result(stream);
}

template <class Extra>
int CTPPduRUDPData::DecodeWith(CDataPackage& in, Extra extra)
{
    CTPByteStream stream(in);
    // The type byte is not read here; the receiver has already taken it to choose the PDU class.
    stream >> m_dwSeq >> m_wDataLen;
    extra(stream);
    return Result(stream);
}

int CTPPduRUDPData::Encode(CDataPackage& out)
{
    return EncodeWith(out, [](CTPByteStream&) {});
}

int CTPPduRUDPData::DecodeFixLength(CDataPackage& in)
{
    return DecodeWith(in, [](CTPByteStream&) {});
}

int CTPPduRUDPDataSplitFirst::Encode(CDataPackage& out)
{
    return EncodeWith(out, [this](CTPByteStream& stream) { stream << m_dwTotalLen; });
}

int CTPPduRUDPDataSplitFirst::DecodeFixLength(CDataPackage& in)
{
    return DecodeWith(in, [this](CTPByteStream& stream) { stream >> m_dwTotalLen; });
}

int CTPPduRUDPChannelData::Encode(CDataPackage& out)
{
    return EncodeWith(out, [this](CTPByteStream& stream) { stream << m_byChannelID; });
}

int CTPPduRUDPChannelData::DecodeFixLength(CDataPackage& in)
{
    return DecodeWith(in, [this](CTPByteStream& stream) { stream >> m_byChannelID; });
}

int CTPPduRUDPChannelDataSplitFirst::DecodeFixLength(CDataPackage& in)
{
    return DecodeWith(in, [this](CTPByteStream& stream) { stream >> m_byChannelID >> m_dwTotalLen; });
}

CTPPduNACK::CTPPduNACK(const std::list<DWORD>& seqs, BYTE channel) : CTPPduBase(TP_PDU_NACK), m_byChannelID(channel)
{
    auto first = seqs.begin();
    // With 300 numbers the start moves on by 45, so the last 255 go out and the cast to the count
    // byte loses nothing.
    if (seqs.size() > kMaxSeqs) {
        std::advance(first, seqs.size() - kMaxSeqs);
    }
    m_seqs.assign(first, seqs.end());
    m_byCount = static_cast<BYTE>(m_seqs.size());
}

CTPPduNACK::CTPPduNACK(DWORD lastSN, BYTE force, BYTE channel)
    : CTPPduBase(TP_PDU_ACK), m_dwLastSN(lastSN), m_bForce(force != 0), m_byChannelID(channel)
{
}

int CTPPduNACK::Encode(CDataPackage& out) const
{
    CTPByteStream stream(out);
    stream << m_type << m_byChannelID;
    if (m_type == TP_PDU_ACK) {
        stream << m_dwLastSN << static_cast<BYTE>(m_bForce ? 1 : 0);
        return Result(stream);
    }
    stream << m_byCount;
    for (DWORD seq : m_seqs) {
        stream << seq;
    }
    return Result(stream);
}

int CTPPduNACK::DecodeFixLength(CDataPackage& in)
{
    CTPByteStream stream(in);
    stream >> m_byChannelID;
    // m_type must be right from construction on, since it decides which layout is read.
    if (m_type == TP_PDU_ACK) {
        BYTE force = 0;
        stream >> m_dwLastSN >> force;
        m_bForce = force != 0;
    } else {
        stream >> m_byCount;
    }
    return Result(stream);
}

int CTPPduNACK::DecodeOther(CDataPackage& in)
{
    m_seqs.clear();
    if (m_type != TP_PDU_NACK) {
        return RV_OK;
    }
    CTPByteStream stream(in);
    // Needs m_byCount from DecodeFixLength. A count of 255 still ends the loop, as i stops at 255
    // without wrapping.
    for (BYTE i = 0; i < m_byCount; ++i) {
        DWORD seq = 0;
        stream >> seq;
        m_seqs.push_back(seq);
    }
    return Result(stream);
}
