// A TP session over a UDP transport. Beside the plain data of every TP
// session it carries reliable in-order data (numbered, acknowledged, sent
// again on request or time-out, split when longer than one segment) and
// reliable channel data (kept briefly by the sender, delivered at once or
// in order within a time bound). Every datagram holds whole PDUs. Loss is
// measured once a minute; a disconnect is sent five times, since datagrams
// get lost. The client and server add the handshake and the timers.
//
// Lives on its session's network thread, as its four buffers and their
// timers do: the settings of options forwarded from a thread proxy's user
// reach them there. Reference counted like every TP session.
#pragma once

#include <string>
#include <vector>

#include "net/tp/send_buffer_ttl.h"
#include "net/tp/tp_base.h"
#include "net/tp/udp_recv_buffer.h"
#include "net/tp/udp_recv_buffer_rtt.h"
#include "net/tp/udp_send_buffer.h"

class CTPUdpBase : public CTPBase
{
public:
    static constexpr WORD kDefaultMaxPackSize = 1360;
    static constexpr WORD kMaxPackSizeCap = 1450;
    // Bytes of unacknowledged in-order data before sends are refused.
    static constexpr DWORD kSendBufferSize = 0x40000;
    // Milliseconds between two loss measurements.
    static constexpr LONGLONG kStatInterval = 60000;
    // Copies of a disconnect request.
    static constexpr int kDisconnCopies = 5;

    CTPUdpBase(CThreadWrapper* bindThread, const std::string& multicastId, BYTE isServer);
    ~CTPUdpBase() override;

    // One datagram of fewer than the maximum packet size bytes; 10015 for
    // an empty one, 10008 for one too long.
    int SendData(CDataPackage& data) override;
    // DF_DATAGRAM or a time to live of 0: a plain datagram; DF_RELIABLE:
    // in order; any other class: on `byChannelID`, which must not be 0.
    int SendDataByUDP(CDataPackage& data, DataFlag flag, int ttl, unsigned char byChannelID) override;
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;

    // One datagram of the lower transport.
    void OnReceive(CDataPackage& data, ITransport* lower) override;
    // Does nothing: the client and server take the lower transport.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    // The lower transport is gone: ends the session and tells the user.
    void OnDisconnect(int reason, ITransport* lower) override;
    void OnTimer(CTimerWrapper* timer) override;

    // For the buffers. Sends an encoded PDU and leaves the package as it
    // was; 10015 when the session has ended, else 0 whatever the lower
    // transport says (loss is mended by sending again).
    int SendPduData(CDataPackage& pdu);
    // Hands received data to the user.
    void DeliverData(CDataPackage& data);
    bool IsConnect() const { return GetStatus() != CS_DISCONNECTED; }
    // A gap stayed open too long: the session ends with `reason`.
    void GiveUp(int reason);

protected:
    void OnRecvDisconn(int reason) override;
    void OnRecvRTT(CTPPduRTT& pdu) override;
    void OnRecvRTT2(CTPPduRTT2& pdu) override;
    // An idle session has lost nothing lately.
    int SendRTT() override;
    // 10001 unless established.
    int SendRTT2() override;
    // Sends the request five times and empties the send buffers; the lower
    // transport stays open. 10015 once the session has ended.
    int SendDisconn(int reason) override;
    // Tells the silent peer (10014) before ending the session.
    void OnPeerSilent() override;
    // The packet size, the channel delivery's callback time and order.
    void ApplySetting(unsigned int code, DWORD value) override;

    // Sends an encoded control PDU, counted; the lower transport's result.
    int SendControl(CDataPackage& pdu);
    // Empties the in-order buffers, as a dropped session does.
    void ClearBuffers();

private:
    // How the receive loop goes on after one PDU.
    enum class RecvStep { Next, Return, Invalid, InvalidSendDisconn };

    int SendReliableData(CDataPackage& data);
    int SendReliableData(CDataPackage& data, int ttl, BYTE channel);
    // Sends one reliable segment and keeps it for sending again.
    template <class Pdu>
    void SendSegment(Pdu& pdu, DWORD headerLen);

    RecvStep HandlePdu();
    // The PDU's fixed part, less the type byte, must be in the datagram.
    bool HasFixedPart() const;
    RecvStep HandleConnReq();
    RecvStep HandleData();
    // Takes `segment` over.
    RecvStep HandleReliableData(CTPPduRUDPData* segment);
    RecvStep HandleChannelData(CTPPduRUDPChannelData& pdu);
    RecvStep HandleNack();
    // Cuts the `len` data bytes of the current PDU off the buffer; null
    // when the datagram holds fewer.
    CDataPackagePtr TakeData(DWORD len);
    // Gives a decoded segment its data; false when the datagram is short.
    bool AttachData(CTPPduRUDPData& pdu);
    // Closes the session and tells the user `reason`.
    void EndSession(int reason);
    void OnInvalidPdu(ITransport* lower, bool sendDisconn);

    LONGLONG m_nextStatTime;
    DWORD m_dwReliableSN = 0;
    WORD m_nMaxPackSize = kDefaultMaxPackSize;
    WORD m_nCallbackTime = 1000;
    std::vector<DWORD> m_channelSN;
    // An in-order send was refused for want of room: OnSend follows.
    bool m_bNeedOnSend = false;

protected:
    CUdpSendBuffer m_send_buffer;
    CUdpRecvBuffer m_recv_buffer;
    CSendBufferTTL m_send_bufferrtt;
    CUdpRecvBufferRTT m_recv_bufferrtt;
};
