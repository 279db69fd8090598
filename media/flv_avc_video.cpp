/*
 * Packs an AVC payload behind its four header bytes and unpacks it again. The constructor
 * overloads choose the packet type, and with it whether the data is a configuration record or NAL
 * units; Encode writes what they set, and Decode replaces it with the stream's content. m_bOwnData
 * records whether the package has to be destroyed here.
 */
#include "media/flv_avc_video.h"

#include <string>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr UI8 kPacketSequenceHeader = 0;
constexpr UI8 kPacketNalUnits = 1;

}  // namespace

CKVFlvAVCVideo::CKVFlvAVCVideo()
    : m_dwCompositionTime(0), m_bSequenceHeader(FALSE), m_avcData(nullptr), m_bOwnData(FALSE)
{
}

CKVFlvAVCVideo::CKVFlvAVCVideo(CDataPackage& data, UI24 dwCompositionTime, BOOL bDuplicate)
    : m_dwCompositionTime(dwCompositionTime),
      m_bSequenceHeader(FALSE),
      m_avcData(bDuplicate ? data.DuplicatePackage() : &data),
      m_bOwnData(bDuplicate)
{
}

CKVFlvAVCVideo::CKVFlvAVCVideo(CDataPackage& data, BOOL bDuplicate)
    : m_dwCompositionTime(0),
      m_bSequenceHeader(TRUE),
      m_avcData(bDuplicate ? data.DuplicatePackage() : &data),
      m_bOwnData(bDuplicate)
{
}

CKVFlvAVCVideo::~CKVFlvAVCVideo()
{
    ReleaseData();
}

// Clears both fields as well, so Decode can drop old data and the destructor can run later without
// destroying it twice.
void CKVFlvAVCVideo::ReleaseData()
{
    if (m_avcData && m_bOwnData) {
        m_avcData->DestroyPackage();
    }
    m_avcData = nullptr;
    m_bOwnData = FALSE;
}

int CKVFlvAVCVideo::Encode(CFlashStream& stream)
{
    RV_ASSERT_RETURN(m_avcData, RV_ERROR_INVALID_STATE);
    stream.PutUI8(m_bSequenceHeader ? kPacketSequenceHeader : kPacketNalUnits);
    int rv = stream.PutUI24(m_dwCompositionTime);
    const std::string data = m_avcData->FlattenPackage();
    if (!data.empty()) {
        rv = stream.PutData(reinterpret_cast<const BYTE*>(data.data()), static_cast<UI32>(data.size()));
    }
    return rv;
}

int CKVFlvAVCVideo::Decode(CFlashStream& stream)
{
    ReleaseData();
    UI8 packetType = 0;
    stream.GetUI8(packetType);
    m_bSequenceHeader = packetType == kPacketSequenceHeader;
    const int rv = stream.GetUI24(m_dwCompositionTime, FALSE);
    CDataPackage* source = stream.GetBuf();
    if (source) {
        const UI32 rest = source->GetPackageLength();
        // Duplicated before the stream is moved on, so the duplicate still has its unread bytes;
        // Forward then marks them as consumed in the stream.
        m_avcData = source->DuplicatePackage();
        m_bOwnData = m_avcData != nullptr;
        stream.Forward(rest, TRUE);
    }
    return rv;
}

UI32 CKVFlvAVCVideo::GetEncodeLen() const
{
    RV_ASSERT_RETURN(m_avcData, kHeaderLen);
    return m_avcData->GetPackageLength() + kHeaderLen;
}
