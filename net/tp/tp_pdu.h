// The PDUs of the TP session protocol that run over TCP and UDP alike.
// Little-endian, no padding; the type byte alone gives the fixed length
// (type byte included), which may announce a variable part behind it:
//
//   conn-req     = %x00 id-len:8 id          ; id-len bytes, no terminator
//   conn-resp    = %x01 result:32
//   disconn-req  = %x02 reason:32
//   keepalive    = %x03
//   data         = %x04 len:8 data           ; 1..255 bytes
//   large-data   = %x05 len:32 data          ; 256 bytes and more
//   rtt          = (%x06 / %x07) tick:32     ; 7 echoes the request's tick
//   rtt2         = (%x0C / %x0D) tick:32 total:32
//
// The reliable UDP PDUs (types 8 to 11, 14 and 15) are in tp_pdu_rudp.h.
// DecodeFixLength reads the fixed part behind the type byte, which the
// reader has consumed already; the variable part is left to the session,
// which knows its length from the fixed part.
#pragma once

#include <string>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/data_package_ptr.h"
#include "base/endian_convertor.h"
#include "base/types.h"

typedef CByteStreamT<CDataPackage, CLittleEndianConvertor> CTPByteStream;

enum TPPduType : BYTE {
    TP_PDU_CONN_REQ = 0,
    TP_PDU_CONN_RESP = 1,
    TP_PDU_DISCONN_REQ = 2,
    TP_PDU_KEEPALIVE = 3,
    TP_PDU_DATA = 4,
    TP_PDU_LARGE_DATA = 5,
    TP_PDU_RTT = 6,
    TP_PDU_RTT_RESP = 7,
    TP_PDU_RUDP_DATA = 8,
    TP_PDU_RUDP_DATA_SPLIT_FIRST = 9,
    TP_PDU_NACK = 10,
    TP_PDU_ACK = 11,
    TP_PDU_RTT2 = 12,
    TP_PDU_RTT2_RESP = 13,
    TP_PDU_RUDP_CHANNEL_DATA = 14,
    TP_PDU_RUDP_CHANNEL_DATA_SPLIT_FIRST = 15,
};

class CTPPduBase
{
public:
    virtual ~CTPPduBase() = default;
    CTPPduBase(const CTPPduBase&) = delete;
    CTPPduBase& operator=(const CTPPduBase&) = delete;

    // Fixed length of a PDU of `type`, type byte included; 0 for an unknown type.
    static DWORD GetFixLength(BYTE type);
    BYTE GetType() const { return m_type; }

protected:
    explicit CTPPduBase(BYTE type) : m_type(type) {}

    // Maps the stream's state to a result: 0, or 10001 after a short read
    // or write (the PDU keeps what was read).
    static int Result(const CTPByteStream& stream);

    BYTE m_type;
};

class CTPPduConnReq : public CTPPduBase
{
public:
    CTPPduConnReq() : CTPPduBase(TP_PDU_CONN_REQ) {}
    // An id longer than 255 bytes is cut to 255 on the wire.
    explicit CTPPduConnReq(const std::string& multicastId);

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    BYTE GetMulticastIDLen() const { return m_byMulticastIdLen; }
    // Bytes Encode writes.
    DWORD GetEncodeLen() const { return 2 + m_byMulticastIdLen; }

private:
    std::string m_multicastId;
    BYTE m_byMulticastIdLen = 0;
};

class CTPPduConnResp : public CTPPduBase
{
public:
    explicit CTPPduConnResp(int result = 0) : CTPPduBase(TP_PDU_CONN_RESP), m_result(result) {}

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    int GetResult() const { return m_result; }

private:
    int m_result;
};

class CTPPduDisconnReq : public CTPPduBase
{
public:
    explicit CTPPduDisconnReq(int reason = 0) : CTPPduBase(TP_PDU_DISCONN_REQ), m_reason(reason) {}

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    int GetReason() const { return m_reason; }

private:
    int m_reason;
};

class CTPPduKeepalive : public CTPPduBase
{
public:
    CTPPduKeepalive() : CTPPduBase(TP_PDU_KEEPALIVE) {}

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& /*in*/) { return 0; }
};

// Types 4 and 5. Holds a duplicate of the caller's chain (blocks shared,
// no byte copied) until Encode moves it behind the header.
class CTPPduData : public CTPPduBase
{
public:
    explicit CTPPduData(BYTE type);
    // Type 4 up to 255 bytes, type 5 above; `data` may be null.
    CTPPduData(const CDataPackage* data, DWORD len);

    // Writes the header into `out` and appends the data chain to it.
    int Encode(CDataPackage& out);
    int DecodeFixLength(CDataPackage& in);
    DWORD GetDataLen() const { return m_dwLen; }
    // 2 or 5; 0 for a PDU without data, which is invalid.
    DWORD GetFixLength() const;

private:
    DWORD m_dwLen = 0;
    CDataPackagePtr m_data;
};

// Types 6 and 7.
class CTPPduRTT : public CTPPduBase
{
public:
    explicit CTPPduRTT(BYTE type) : CTPPduBase(type) {}
    explicit CTPPduRTT(DWORD tick) : CTPPduBase(TP_PDU_RTT), m_dwTick(tick) {}

    // The answer to a request carries the request's tick back.
    void SetResponse() { m_type = TP_PDU_RTT_RESP; }
    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    DWORD GetTime() const { return m_dwTick; }

private:
    DWORD m_dwTick = 0;
};

// Types 12 and 13: a request carries the sender's send total, the answer
// the responder's receive total.
class CTPPduRTT2 : public CTPPduBase
{
public:
    explicit CTPPduRTT2(BYTE type) : CTPPduBase(type) {}
    CTPPduRTT2(DWORD tick, DWORD total, BYTE type) : CTPPduBase(type), m_dwTick(tick), m_dwTotal(total) {}

    int Encode(CDataPackage& out) const;
    int DecodeFixLength(CDataPackage& in);
    DWORD GetTime() const { return m_dwTick; }
    DWORD GetTotal() const { return m_dwTotal; }

private:
    DWORD m_dwTick = 0;
    DWORD m_dwTotal = 0;
};

// Encodes `pdu` into a new heap chain: its header in a block of `headerLen`
// bytes, its data (if any) behind. Null when memory or the encoding fails.
template <class Pdu>
CDataPackagePtr EncodeTPPdu(Pdu& pdu, DWORD headerLen)
{
    CDataPackage room(headerLen);
    CDataPackagePtr chain(room.DuplicateTopLevel());
    if (!chain || chain->GetTopLevelSpace() < headerLen || RV_FAILED(pdu.Encode(*chain))) {
        return nullptr;
    }
    return chain;
}
