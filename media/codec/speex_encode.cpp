/*
 * Packs PCM frames into Speex packets, opening the encoder on first use. Open is reached through
 * GetFrameSize or EncodeFrame, whichever comes first, and readies the state, the frame size and
 * the bit buffer together, so a non-null m_pState means all three are set. EncodeFrame then passes
 * each frame through m_frame into m_bits and writes the packet to m_output, which the caller only
 * borrows.
 */
#include "media/codec/speex_encode.h"

#include "base/log_wrapper.h"
#include "base/types.h"

#include <speex/speex.h>

#include <cstring>

namespace {

constexpr int kQuality = 9;
constexpr int kComplexity = 6;

} // namespace

SpeexEncode::SpeexEncode(unsigned int dwSampleRate) : m_dwSampleRate(dwSampleRate) {}

SpeexEncode::~SpeexEncode()
{
    if (m_pState) {
        speex_bits_destroy(&m_bits);
        speex_encoder_destroy(m_pState);
    }
}

int SpeexEncode::Open()
{
    m_pState = speex_encoder_init(&speex_wb_mode);
    if (!m_pState) {
        RV_LOG_ERROR_THIS("SpeexEncode::Open, speex_encoder_init failed");
        return RV_ERROR_FAILURE;
    }
    int quality = kQuality;
    speex_encoder_ctl(m_pState, SPEEX_SET_QUALITY, &quality);
    spx_int32_t rate = static_cast<spx_int32_t>(m_dwSampleRate);
    speex_encoder_ctl(m_pState, SPEEX_SET_SAMPLING_RATE, &rate);
    int complexity = kComplexity;
    speex_encoder_ctl(m_pState, SPEEX_SET_COMPLEXITY, &complexity);
    int samples = 0;
    speex_encoder_ctl(m_pState, SPEEX_GET_FRAME_SIZE, &samples);
    m_frame.resize(samples);
    m_dwFrameSize = static_cast<unsigned int>(samples) * sizeof(short);
    speex_bits_init(&m_bits);
    return RV_OK;
}

unsigned int SpeexEncode::GetFrameSize()
{
    if (!m_pState && RV_FAILED(Open())) {
        return 0;
    }
    return m_dwFrameSize;
}

int SpeexEncode::EncodeFrame(unsigned char* pIn, unsigned int dwInLen, unsigned char*& pOut, unsigned int& dwOutLen)
{
    if (!pIn || dwInLen == 0) {
        return RV_ERROR_INVALID_ARG;
    }
    if (!m_pState) {
        const int rv = Open();
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    // A partial frame is refused, not padded: with 640-byte frames, 1280 bytes make two frames and
    // 1000 bytes are an error.
    if (m_dwFrameSize == 0 || dwInLen % m_dwFrameSize != 0) {
        RV_LOG_ERROR_THIS("SpeexEncode::EncodeFrame, dwInLen=" << dwInLen << " m_dwFrameSize=" << m_dwFrameSize);
        return RV_ERROR_INVALID_ARG;
    }
    // Drops the previous packet's bits but not the encoder state, which carries over because Speex
    // predicts from earlier frames.
    speex_bits_reset(&m_bits);
    for (unsigned int offset = 0; offset < dwInLen; offset += m_dwFrameSize) {
        memcpy(m_frame.data(), pIn + offset, m_dwFrameSize);
        speex_encode_int(m_pState, m_frame.data(), &m_bits);
    }
    // The terminator lets a decoder tell the padding of the last byte from another frame, so it
    // has to go in before the bytes are counted.
    speex_bits_insert_terminator(&m_bits);
    const int bytes = speex_bits_nbytes(&m_bits);
    if (bytes <= 0) {
        return RV_ERROR_FAILURE;
    }
    if (m_output.size() < static_cast<size_t>(bytes)) {
        m_output.resize(bytes);
    }
    const int written = speex_bits_write(&m_bits, m_output.data(), bytes);
    pOut = reinterpret_cast<unsigned char*>(m_output.data());
    dwOutLen = static_cast<unsigned int>(written);
    return RV_OK;
}
