/*
 * Assembles one message from its chunks and turns the finished body into a message object.
 * SetHeader supplies the message length, GetNeedDataLen says how much the next chunk holds, and
 * AddData collects it, answering RV_ERROR_PARTIAL_DATA until the body is complete and then
 * decoding it. ResetData prepares the packet for the next message on the same header. The packet
 * owns its collected data and releases it when destroyed.
 */
#include "rtmp/rtmp_packet.h"

#include <algorithm>

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/pdu/rtmp_control_pdu.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"

namespace {

// The first block of a message of several chunks; later ones double.
constexpr DWORD kMinBlock = 1024;

// Header types 0 and 1 name the message type; 2 and 3 inherit it.
void CheckObjectType(const CRtmpHeader& header, RtmpObjectType type)
{
    if (header.GetHeaderType() <= HEADER_TYPE_NO_STREAM_ID) {
        // RTMP_OBJECT_NONE means the caller leaves the type to the header.
        if (type != RTMP_OBJECT_NONE) {
            RV_ASSERT(type == header.GetObjectType());
        }
    } else {
        RV_ASSERT(type != RTMP_OBJECT_NONE);
    }
}

} // namespace

CRtmpPacket::CRtmpPacket() : m_pData(nullptr), m_firstHeaderType(HEADER_TYPE_NONE)
{
}

CRtmpPacket::CRtmpPacket(const CRtmpHeader& header, RtmpObjectType type, CRtmpPduBase* pdu)
    : m_header(header), m_pPdu(pdu), m_pData(nullptr), m_firstHeaderType(header.GetHeaderType())
{
    CheckObjectType(m_header, type);
}

CRtmpPacket::~CRtmpPacket()
{
    DestroyData();
}

CRtmpPacket* CRtmpPacket::NewRtmpPacket(CRtmpHeader& header, RtmpObjectType type)
{
    // Headers of types 2 and 3 carry no message type, so for them the caller must pass one.
    if (header.GetHeaderType() <= HEADER_TYPE_NO_STREAM_ID && type == RTMP_OBJECT_NONE) {
        type = header.GetObjectType();
    }
    return new CRtmpPacket(header, type, nullptr);
}

void CRtmpPacket::SetHeader(const CRtmpHeader& header)
{
    m_header = header;
    // Only the first header since ResetData sets the type; those of later chunks replace m_header
    // but not this.
    if (m_firstHeaderType == HEADER_TYPE_NONE) {
        m_firstHeaderType = header.GetHeaderType();
    }
}

CRtmpHeader& CRtmpPacket::GetHeader(BYTE restore)
{
    // Brings back the type the message began with, after continuation chunks have overwritten it;
    // the other fields stay as they are.
    if (restore && m_firstHeaderType != HEADER_TYPE_NONE) {
        m_header.SetHeaderType(m_firstHeaderType);
    }
    return m_header;
}

DWORD CRtmpPacket::GetDataLen() const
{
    return m_pData ? m_pData->GetPackageLength() : 0;
}

// A 300-byte message with chunk size 128 asks for 128, 128, 44 and then 0.
DWORD CRtmpPacket::GetNeedDataLen(DWORD chunkSize) const
{
    const DWORD size = m_header.GetObjectLen();
    const DWORD current = GetDataLen();
    if (current >= size) {
        return 0;
    }
    return std::min(chunkSize, size - current);
}

void CRtmpPacket::DestroyData()
{
    if (m_pData) {
        m_pData->DestroyPackage();
        m_pData = nullptr;
    }
}

// m_header is kept on purpose: the next message may come with a shorter header that inherits its
// length, type and stream id.
void CRtmpPacket::ResetData()
{
    m_pPdu = nullptr;
    DestroyData();
    m_firstHeaderType = HEADER_TYPE_NONE;
}

// A null return has two meanings, told apart by rv: RV_OK for audio and video, which stay raw, and
// RV_ERROR_NOT_IMPLEMENTED for types without a class.
CRtmpPduBase* CRtmpPacket::CreatePdu(RtmpObjectType type, int& rv)
{
    rv = RV_OK;
    switch (type) {
    case RTMP_OBJECT_CHUNK_SIZE:
        return new CRtmpChunkSize();
    case RTMP_OBJECT_BYTES_READ:
        return new CRtmpByteRead();
    case RTMP_OBJECT_PING:
        return new CRtmpPing();
    case RTMP_OBJECT_SERVER_BW:
        return new CRtmpServerBandwidth();
    case RTMP_OBJECT_CLIENT_BW:
        return new CRtmpClientBandwidth();
    case RTMP_OBJECT_AUDIO:
    case RTMP_OBJECT_VIDEO:
        return nullptr;
    case RTMP_OBJECT_FLEX_MESSAGE:
        return new CRtmpInvoke(0);
    case RTMP_OBJECT_NOTIFY:
        return new CRtmpNotify();
    case RTMP_OBJECT_INVOKE:
        return new CRtmpInvoke(1);
    default:
        RV_LOG_WARN("CRtmpPacket::AddData, don't support the pdu, type =" << static_cast<unsigned int>(type));
        rv = RV_ERROR_NOT_IMPLEMENTED;
        return nullptr;
    }
}

// Appends a chunk to a single contiguous block. The block grows by doubling, so a long message in
// small chunks is not copied again for each of them.
int CRtmpPacket::Collect(CDataPackage& chunk)
{
    const DWORD size = m_header.GetObjectLen();
    const DWORD length = chunk.GetPackageLength();
    if (!m_pData && length >= size) {
        // The whole message in one chunk: share the received block.
        m_pData = chunk.DuplicatePackage();
        return m_pData ? RV_OK : RV_ERROR_OUT_OF_MEMORY;
    }
    const DWORD collected = GetDataLen();
    // A new block is needed at the first chunk, when the data is a chain of blocks, or when the
    // space left is too small.
    if (!m_pData || m_pData->GetNext() || m_pData->GetTopLevelSpace() < length) {
        const DWORD needed = collected + length;
        // Never less than needed, otherwise twice the collected size but no more than the message.
        // A 5000-byte message in 128-byte chunks gets blocks of 1024, 2048, 4096 and then 5000.
        const DWORD capacity = std::max(needed, std::min(size, std::max(2 * collected, kMinBlock)));
        CDataPackage block(capacity);
        // The local package ends with this scope, so the member must hold a duplicate.
        CDataPackage* grown = block.DuplicatePackage();
        if (!grown) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        if (m_pData) {
            // The collected bytes have to be copied over before the old block is destroyed.
            m_pData->Read(grown->GetTopLevelWritePtr(), collected, nullptr, FALSE);
            grown->AdvanceTopLevelWritePtr(collected);
            m_pData->DestroyPackage();
        }
        m_pData = grown;
    }
    chunk.Read(m_pData->GetTopLevelWritePtr(), length, nullptr, FALSE);
    return m_pData->AdvanceTopLevelWritePtr(length);
}

int CRtmpPacket::AddData(CDataPackage& chunk)
{
    const DWORD dwPduSize = m_header.GetObjectLen();
    const DWORD dwCurrentLen = GetDataLen();
    // An empty message is complete at once and yields neither data nor a message object.
    if (dwPduSize == 0) {
        RV_ASSERT(dwCurrentLen == 0);
        return RV_OK;
    }
    // A completed message must be cleared with ResetData before the next chunk is added.
    RV_ASSERT(dwCurrentLen < dwPduSize);

    int rv = Collect(chunk);
    if (RV_FAILED(rv)) {
        return rv;
    }
    if (GetDataLen() < dwPduSize) {
        return RV_ERROR_PARTIAL_DATA;
    }

    // From here on rv is the outcome for the whole message, no longer that of collecting.
    m_pPdu = CreatePdu(m_header.GetObjectType(), rv);
    if (!m_pPdu.Get()) {
        // Audio and video stay collected for GetData; unsupported bytes stay
        // until ResetData.
        return rv;
    }
    {
        // The inner scope ends the stream before DestroyData can release the package it reads
        // from.
        CFlashStream stream(*m_pData, TRUE);
        rv = m_pPdu->Decode(stream);
    }
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("CRtmpPacket::AddData, decode pdu wrong, rv=" << rv);
        // A partly decoded object must not reach the owner.
        m_pPdu = nullptr;
    }
    // A data message's owner may want its bytes as they came.
    if (RV_FAILED(rv) || GetType() != RTMP_OBJECT_NOTIFY) {
        DestroyData();
    }
    return rv;
}
