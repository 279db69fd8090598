/*
 * Converts an FLV tag to and from its bytes: an 11-byte header with type, data size, time stamp
 * and stream ID, then the data, then a 32-bit size of header plus data. Decoding can be done in
 * two steps, header first and DecodeNoHeader later, so that a reader learns the data size before
 * fetching the body. The tag owns its data package and destroys it. The time stamp is kept as the
 * format stores it, 24 low bits and a separate high byte, and is joined for arithmetic.
 */
#include "media/flv_tag.h"

#include <string>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr UI32 kTimeStampMask = 0x00FFFFFF;

BOOL IsTagType(UI8 type)
{
    return type == TAG_TYPE_AUDIO || type == TAG_TYPE_VIDEO || type == TAG_TYPE_DATA;
}

}  // namespace

CKVFlvTag::CKVFlvTag()
    : m_tagType(static_cast<TagType>(0)),
      m_dwDataSize(0),
      m_dwTimeStamp(0),
      m_byTimeStampExt(0),
      m_dwStreamID(0),
      m_data(nullptr)
{
}

// Takes a duplicate of data, so the caller still owns and destroys its own package.
CKVFlvTag::CKVFlvTag(TagType tagType, UI24 dwTimeStamp, CDataPackage& data, UI24 dwStreamID, UI8 byTimeStampExt)
    : m_tagType(tagType),
      m_dwDataSize(data.GetPackageLength()),
      m_dwTimeStamp(dwTimeStamp),
      m_byTimeStampExt(byTimeStampExt),
      m_dwStreamID(dwStreamID),
      m_data(data.DuplicatePackage())
{
    RV_ASSERT(m_dwDataSize > 0);
    // A full 32-bit time may be passed if the extension is 0, since the extension is replaced
    // here: 0x01020304 becomes 0x020304 with extension 0x01.
    if (dwTimeStamp > kTimeStampMask) {
        RV_ASSERT(byTimeStampExt == 0);
        m_dwTimeStamp = dwTimeStamp & kTimeStampMask;
        m_byTimeStampExt = static_cast<UI8>(dwTimeStamp >> 24);
    }
}

CKVFlvTag::~CKVFlvTag()
{
    DestroyData();
}

void CKVFlvTag::DestroyData()
{
    if (m_data) {
        m_data->DestroyPackage();
        m_data = nullptr;
    }
}

int CKVFlvTag::Encode(CFlashStream& stream)
{
    RV_ASSERT_RETURN(m_data, RV_ERROR_INVALID_STATE);
    stream.PutUI8(static_cast<UI8>(m_tagType));
    stream.PutUI24(m_dwDataSize);
    stream.PutUI24(m_dwTimeStamp);
    stream.PutUI8(m_byTimeStampExt);
    stream.PutUI24(m_dwStreamID);
    // The package may be a chain of blocks, so it is joined into one run of bytes before writing.
    const std::string data = m_data->FlattenPackage();
    RV_ASSERT(m_dwDataSize == data.length());
    if (m_dwDataSize > 0) {
        stream.PutData(reinterpret_cast<const BYTE*>(data.data()), static_cast<UI32>(data.length()));
    }
    return stream.PutUI32(m_dwDataSize + kTagHeaderSize);
}

int CKVFlvTag::Decode(CFlashStream& stream, BOOL bOnlyHeader)
{
    UI8 type = 0;
    stream.GetUI8(type);
    // Stored before the check, so a rejected tag still shows the type it was read with.
    m_tagType = static_cast<TagType>(type);
    if (!IsTagType(type)) {
        return RV_ERROR_FAILURE;
    }
    stream.GetUI24(m_dwDataSize);
    stream.GetUI24(m_dwTimeStamp);
    stream.GetUI8(m_byTimeStampExt);
    const int rv = stream.GetUI24(m_dwStreamID);
    // A header-only decode leaves m_data null and m_dwDataSize set, which is the state
    // DecodeNoHeader needs.
    if (bOnlyHeader || RV_FAILED(rv) || m_dwDataSize == 0) {
        return rv;
    }
    return DecodeNoHeader(stream);
}

int CKVFlvTag::DecodeNoHeader(CFlashStream& stream)
{
    RV_ASSERT(!m_data);
    DestroyData();
    CDataPackage* source = stream.GetBuf();
    if (source) {
        m_data = source->DuplicatePackage();
    }
    if (m_data) {
        // Keep exactly the body; the rest of the stream stays the stream's.
        CDataPackage* rest = m_data->GetPackageLength() > m_dwDataSize ? m_data->Disjoint(m_dwDataSize) : nullptr;
        if (rest) {
            rest->DestroyPackage();
        }
        RV_ASSERT(m_dwDataSize == m_data->GetPackageLength());
    }
    // m_data is a duplicate, so taking it did not move the stream; step over the data here to
    // reach the size field.
    stream.Forward(m_dwDataSize, TRUE);
    UI32 previousTagSize = 0;
    stream.GetUI32(previousTagSize);
    // For 100 data bytes the field must hold 111. On a mismatch the data stays in the tag, and the
    // stream is already past the field.
    return previousTagSize == m_dwDataSize + kTagHeaderSize ? RV_OK : RV_ERROR_FAILURE;
}

UI32 CKVFlvTag::GetTimeStampAll() const
{
    RV_ASSERT(m_dwTimeStamp <= 0x00FFFFFF);
    if (m_byTimeStampExt == 0) {
        return m_dwTimeStamp;
    }
    // Extension 0x01 with low bits 0x000002 gives 0x01000002, or 16777218 ms.
    return (static_cast<UI32>(m_byTimeStampExt) << 24) | (m_dwTimeStamp & kTimeStampMask);
}

void CKVFlvTag::SetTimeStampOffset(UI32 offset)
{
    // Added in 32 bits so that a carry reaches the high byte: 0xFFFFFF plus 1 gives low bits 0 and
    // extension 1. Repeated calls add up, and the sum wraps at 32 bits.
    const UI32 all = GetTimeStampAll() + offset;
    m_dwTimeStamp = all & kTimeStampMask;
    m_byTimeStampExt = static_cast<UI8>(all >> 24);
}

BYTE CKVFlvTag::GetAudioType(FlvSoundType type, FlvSoundRate rate, BOOL b8Bit, BOOL bMono)
{
    // Type 2, rate 3, 16-bit stereo gives 32 + 12 + 2 + 1 = 0x2F. The low two bits are set for
    // 16-bit and for stereo, the opposite sense of the flags passed in.
    return static_cast<BYTE>(type * 16 + rate * 4 + (b8Bit ? 0 : 0x02) + (bMono ? 0 : 0x01));
}

void CKVFlvTag::AnalyzeAudioType(BYTE byType, FlvSoundType& type, FlvSoundRate& rate, BOOL& b8Bit, BOOL& bMono)
{
    type = static_cast<FlvSoundType>(byType >> 4);
    rate = static_cast<FlvSoundRate>((byType >> 2) & 3);
    b8Bit = (byType & 0x02) ? FALSE : TRUE;
    bMono = (byType & 0x01) ? FALSE : TRUE;
}

BYTE CKVFlvTag::GetVideoType(FlvVideoFrame frame, FlvVideoCodec codec)
{
    // Frame type 1 with codec 7 gives 0x17; the codec must stay below 16 or it would spill into
    // the frame type.
    return static_cast<BYTE>(frame * 16 + codec);
}

void CKVFlvTag::AnalyzeVideoType(BYTE byType, FlvVideoFrame& frame, FlvVideoCodec& codec)
{
    frame = static_cast<FlvVideoFrame>(byType >> 4);
    codec = static_cast<FlvVideoCodec>(byType & 15);
}
