/*
 * Builds the stream flags of an FLV header from stream counts, moves the fields to and from a
 * CFlashStream in file order, and turns the flags back into counts.
 */
#include "media/flv_header.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr UI8 kFirstAudio = 0x04;
constexpr UI8 kSecondAudio = 0x02;
constexpr UI8 kThirdAudio = 0x08;
constexpr UI8 kVideo = 0x01;
constexpr UI32 kDataOffset = 9;

}  // namespace

CKVFlvHeader::CKVFlvHeader(WORD dwAudioNum, WORD dwVedioNumber)
    : m_bySignature{'F', 'L', 'V'},
      m_byVersion(dwAudioNum > 1 || dwVedioNumber > 1 ? 2 : 1),
      m_byFlags(0),
      m_dwDataOffset(kDataOffset)
{
    if (dwAudioNum != 0) {
        RV_ASSERT(dwAudioNum <=3);
        m_byFlags |= kFirstAudio;
        if (dwAudioNum > 1) {
            m_byFlags |= kSecondAudio;
        }
        if (dwAudioNum == 3) {
            m_byFlags |= kThirdAudio;
        }
    }
    if (dwVedioNumber != 0) {
        RV_ASSERT(dwVedioNumber <=16);
        // Two video streams give (1 << 4) | 0x01 = 0x11, which GetAVNumber reads back as 1 + 1.
        m_byFlags |= kVideo | static_cast<UI8>(((dwVedioNumber - 1) & 15) << 4);
    }
}

int CKVFlvHeader::Encode(CFlashStream& stream) const
{
    stream.PutData(m_bySignature, sizeof(m_bySignature));
    stream.PutUI8(m_byVersion);
    stream.PutUI8(m_byFlags);
    stream.PutUI32(m_dwDataOffset);
    return stream.PutUI32(0, FALSE);
}

int CKVFlvHeader::Decode(CFlashStream& stream)
{
    UI32 previousTagSize = 0;
    stream.GetData(m_bySignature, sizeof(m_bySignature));
    stream.GetUI8(m_byVersion);
    stream.GetUI8(m_byFlags);
    stream.GetUI32(m_dwDataOffset);
    // Read and dropped, so that the stream stands at the first tag, 13 bytes on.
    return stream.GetUI32(previousTagSize, FALSE);
}

int CKVFlvHeader::GetAVNumber(WORD& audioNum, WORD& videoNum) const
{
    audioNum = 0;
    if (m_byFlags & kFirstAudio) {
        audioNum = 1;
        // The second and third bits count only on top of the first: 0x04 is one stream, 0x06 two
        // and 0x0E three.
        if (m_byFlags & kSecondAudio) {
            audioNum = (m_byFlags & kThirdAudio) ? 3 : 2;
        }
    }
    videoNum = (m_byFlags & kVideo) ? static_cast<WORD>(1 + (m_byFlags >> 4)) : 0;
    return RV_OK;
}
