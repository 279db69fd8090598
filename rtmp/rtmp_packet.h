// The receiving side's collector for one chunk stream: it keeps the header
// of the message under way, gathers the payloads of its chunks until the
// message length is reached, then keeps the bytes (audio, video) or turns
// them into one message object (a data message keeps its bytes too).
// A message of one chunk shares the received block; the chunks of a longer
// one are copied into one block that grows by doubling, so the cost stays
// linear in the bytes and chunks, whatever the chunk size.
// The session holds one per chunk stream through CSmartPointer, for the
// life of the connection, and calls ResetData after each complete message.
#pragma once

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "rtmp/pdu/rtmp_pdu_base.h"
#include "rtmp/rtmp_header.h"

class CDataPackage;

class CRtmpPacket : public CReferenceControlT<CMutexWrapper>
{
public:
    CRtmpPacket();
    // type is only checked against the header; pdu, when given, is held.
    CRtmpPacket(const CRtmpHeader& header, RtmpObjectType type, CRtmpPduBase* pdu);
    ~CRtmpPacket() override;

    // A new packet without references, for a header and a message type
    // (RTMP_OBJECT_NONE: the header's own for header types 0 and 1).
    static CRtmpPacket* NewRtmpPacket(CRtmpHeader& header, RtmpObjectType type);

    // The first header of a message also saves its type.
    void SetHeader(const CRtmpHeader& header);
    // restore set: the header takes back the type of the message's first
    // chunk (0: absolute timestamp; 1, 2: a delta).
    CRtmpHeader& GetHeader(BYTE restore);

    // Payload bytes the next chunk carries; 0 once the message is whole.
    DWORD GetNeedDataLen(DWORD chunkSize) const;
    DWORD GetDataLen() const;
    RtmpObjectType GetType() const { return m_header.GetObjectType(); }
    // The collected bytes, still owned by the packet; null when none.
    // Audio, video and decoded data messages keep them until ResetData.
    CDataPackage* GetData() const { return m_pData; }
    CRtmpPduBase* GetPdu() const { return m_pPdu.Get(); }

    // Takes a copy of one chunk's payload (the caller's package is left as
    // it was). 0 when the message is complete (or empty), 10013 while chunks
    // are missing, 10004 for a message type without a class, or the failure
    // of the message's Decode.
    int AddData(CDataPackage& chunk);
    void ResetData();

private:
    // The message object for a message type; null for audio and video and
    // for types without a class.
    static CRtmpPduBase* CreatePdu(RtmpObjectType type, int& rv);
    // Takes a copy of the chunk behind the bytes collected so far.
    int Collect(CDataPackage& chunk);
    void DestroyData();

    CRtmpHeader m_header;
    CSmartPointer<CRtmpPduBase> m_pPdu;
    CDataPackage* m_pData;
    HeaderType m_firstHeaderType;
};
