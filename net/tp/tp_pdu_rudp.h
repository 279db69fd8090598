// The PDUs of reliable delivery over UDP (types 8 to 11, 14 and 15; the
// others are in tp_pdu.h). Little-endian, no padding:
//
//   rudp-data            = %x08 seq:32 len:16 data
//   rudp-split-first     = %x09 seq:32 len:16 total:32 data
//   nack                 = %x0A channel:8 count:8 count*seq:32
//   ack                  = %x0B channel:8 last-seq:32 force:8
//   channel-data         = %x0E seq:32 len:16 channel:8 data
//   channel-split-first  = %x0F seq:32 len:16 channel:8 total:32 data
//
// `total` is the length of the whole message a split-first segment begins;
// channel sequence numbers count per channel.
#pragma once

#include <list>

#include "net/tp/tp_pdu.h"

// Type 8 and the base of the other data segments. Holds its data chain
// until Encode moves it behind the header; a segment without data encodes
// to nothing.
class CTPPduRUDPData : public CTPPduBase
{
public:
    explicit CTPPduRUDPData(BYTE type) : CTPPduBase(type) {}
    // Duplicates `data` (blocks shared); the length is its unread length.
    CTPPduRUDPData(DWORD seq, const CDataPackage& data, BYTE type = TP_PDU_RUDP_DATA);

    int Encode(CDataPackage& out);
    int DecodeFixLength(CDataPackage& in);
    // Takes the chain over, replacing any held one.
    void SetData(CDataPackagePtr data) { m_data = std::move(data); }
    DWORD GetSeq() const { return m_dwSeq; }
    WORD GetDataLen() const { return m_wDataLen; }
    CDataPackage* GetData() const { return m_data.get(); }

protected:
    // Writes the common fields, then `extra`'s, then moves the data behind.
    template <class Extra>
    int EncodeWith(CDataPackage& out, Extra extra);
    template <class Extra>
    int DecodeWith(CDataPackage& in, Extra extra);

private:
    DWORD m_dwSeq = 0;
    WORD m_wDataLen = 0;
    CDataPackagePtr m_data;
};

// Type 9: the first segment of a message longer than one segment.
class CTPPduRUDPDataSplitFirst : public CTPPduRUDPData
{
public:
    CTPPduRUDPDataSplitFirst() : CTPPduRUDPData(TP_PDU_RUDP_DATA_SPLIT_FIRST) {}
    CTPPduRUDPDataSplitFirst(DWORD totalLen, DWORD seq, const CDataPackage& data)
        : CTPPduRUDPData(seq, data, TP_PDU_RUDP_DATA_SPLIT_FIRST), m_dwTotalLen(totalLen)
    {
    }

    int Encode(CDataPackage& out);
    int DecodeFixLength(CDataPackage& in);
    DWORD GetTotalLen() const { return m_dwTotalLen; }

private:
    DWORD m_dwTotalLen = 0;
};

// Type 14, and the base of type 15.
class CTPPduRUDPChannelData : public CTPPduRUDPData
{
public:
    explicit CTPPduRUDPChannelData(BYTE type) : CTPPduRUDPData(type) {}
    CTPPduRUDPChannelData(DWORD seq, BYTE channel, const CDataPackage& data, BYTE type = TP_PDU_RUDP_CHANNEL_DATA)
        : CTPPduRUDPData(seq, data, type), m_byChannelID(channel)
    {
    }

    int Encode(CDataPackage& out);
    int DecodeFixLength(CDataPackage& in);
    BYTE GetChannelID() const { return m_byChannelID; }

protected:
    BYTE m_byChannelID = 0;
};

// Type 15. Only received: channel sends are never split.
class CTPPduRUDPChannelDataSplitFirst : public CTPPduRUDPChannelData
{
public:
    CTPPduRUDPChannelDataSplitFirst() : CTPPduRUDPChannelData(TP_PDU_RUDP_CHANNEL_DATA_SPLIT_FIRST) {}

    int DecodeFixLength(CDataPackage& in);
    DWORD GetTotalLen() const { return m_dwTotalLen; }

private:
    DWORD m_dwTotalLen = 0;
};

// Type 10 asks for the listed sequence numbers again; type 11 acknowledges
// everything below its last sequence number.
class CTPPduNACK : public CTPPduBase
{
public:
    static constexpr size_t kMaxSeqs = 0xFF;

    explicit CTPPduNACK(BYTE type) : CTPPduBase(type) {}
    // Type 10. Only the last kMaxSeqs numbers of a longer list fit the count
    // byte; they are kept in list order.
    CTPPduNACK(const std::list<DWORD>& seqs, BYTE channel);
    // Type 11.
    CTPPduNACK(DWORD lastSN, BYTE force, BYTE channel);

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    // Reads the count sequence numbers of a type 10 PDU.
    int DecodeOther(CDataPackage& in);
    // Bytes Encode writes.
    DWORD GetEncodeLen() const { return m_type == TP_PDU_NACK ? 3 + GetDataLen() : 7; }
    // Bytes of the sequence numbers that follow the fixed part.
    DWORD GetDataLen() const { return 4 * static_cast<DWORD>(m_byCount); }
    std::list<DWORD>& GetSeqs() { return m_seqs; }
    DWORD GetLastSN() const { return m_dwLastSN; }
    bool IsForceACK() const { return m_bForce; }
    BYTE GetChannelID() const { return m_byChannelID; }

private:
    std::list<DWORD> m_seqs;
    DWORD m_dwLastSN = 0;
    BYTE m_byCount = 0;
    bool m_bForce = false;
    BYTE m_byChannelID = 0;
};
