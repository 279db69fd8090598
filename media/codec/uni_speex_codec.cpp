/*
 * Decodes a Speex packet frame by frame into m_pcm and resamples the whole run at the end. The
 * resampler is made in the constructor because the input format is fixed, while the Speex state
 * waits for the first packet that is long enough. That state then lives until destruction and
 * carries its history from packet to packet, so packets must arrive in stream order.
 */
#include "media/codec/uni_speex_codec.h"

#include "base/types.h"
#include "media/codec/decode_util.h"

#include <speex/speex.h>

namespace {

constexpr int kSpeexRate = 16000;
constexpr int kMinPacket = 10;

} // namespace

CUniSpeexCodec::CUniSpeexCodec(int iOutSampleRate, int iOutChannels) : m_pResample(CreateAudioResample())
{
    m_pResample->Init(iOutChannels, 16, iOutSampleRate, 1, 16, kSpeexRate);
}

CUniSpeexCodec::~CUniSpeexCodec()
{
    if (m_pState) {
        speex_decoder_destroy(m_pState);
    }
    DestoryAudioResample(m_pResample);
}

int CUniSpeexCodec::Decode(unsigned char* pIn, int iInLen, unsigned char*& pOut, unsigned int& dwOutLen,
                           unsigned short& wLevel)
{
    if (!pIn || iInLen < kMinPacket) {
        return RV_ERROR_FAILURE;
    }
    if (!m_pState) {
        m_pState = speex_decoder_init(&speex_wb_mode);
        if (!m_pState) {
            return RV_ERROR_FAILURE;
        }
        speex_decoder_ctl(m_pState, SPEEX_GET_FRAME_SIZE, &m_iFrameSize);
        int enhance = 1;
        speex_decoder_ctl(m_pState, SPEEX_SET_ENH, &enhance);
        // Six frames and one more as scratch, to tell a seventh frame from the packet's end.
        m_pcm.assign(static_cast<size_t>(m_iFrameSize) * (kMaxFrames + 1), 0);
    }
    // Read in place: the bits are only read while the packet is alive.
    speex_bits_set_bit_buffer(&m_bits, pIn, iInLen);
    int frames = 0;
    do {
        // Each frame lands right behind the last. A non-zero result means the end of the stream or
        // damaged data, and the frames before it are kept.
        if (speex_decode_int(m_pState, &m_bits, &m_pcm[static_cast<size_t>(frames) * m_iFrameSize]) != 0) {
            break;
        }
        // A seventh frame has gone into the scratch slot by now, so the packet is refused before
        // an eighth could pass the end of m_pcm.
        if (++frames > kMaxFrames) {
            return RV_ERROR_FAILURE;
        }
    } while (speex_bits_remaining(&m_bits) > 0);

    // Two frames of 320 give 640 samples, or 1280 bytes.
    const int samples = frames * m_iFrameSize;
    auto* pcm = reinterpret_cast<unsigned char*>(m_pcm.data());
    pOut = pcm;
    dwOutLen = static_cast<unsigned int>(samples * 2);
    wLevel = CDecodeUtil::GetVolumeLevel(m_pcm.data(), samples);
    int outLen = 0;
    const int rv = m_pResample->ReSample(pcm, samples * 2, pOut, outLen);
    dwOutLen = static_cast<unsigned int>(outLen);
    return rv;
}
