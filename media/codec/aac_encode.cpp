/*
 * Turns interleaved 16-bit PCM into AAC frames, each behind its own ADTS header. EncodeFrame opens
 * the encoder on first use, spreads the samples into one float plane per channel, sends that frame
 * to libavcodec and lets DrainPackets gather the finished packets in m_output. A non-null m_pCodec
 * is the sign that everything is open, so a failed Open must be followed by Close, which both
 * callers do. The frame, packet and output buffer are reused from call to call.
 */
#include "media/codec/aac_encode.h"

#include "base/log_wrapper.h"
#include "base/types.h"
#include "media/codec/adts_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Bits per second for the whole stream, whatever its sample rate or channel count.
constexpr int64_t kBitRate = 48000;
constexpr int kBytesPerSample = 2;
constexpr int kMaxChannels = 6;       // the sample-format converter's limit
constexpr int kMaxRawBytesPerChannel = 768; // 6144 bits per channel and frame
constexpr int kLcConfigLen = 2;

} // namespace

AacEncode::AacEncode(unsigned int dwSampleRate, int /*iBitsPerSample*/, int iChannels)
    : m_dwSampleRate(dwSampleRate), m_iChannels(iChannels)
{
}

AacEncode::~AacEncode()
{
    Close();
}

// The error returns leave pOut and dwOutLen as they were. Success with a length of 0 is normal
// while the encoder is still holding its first frame back.
int AacEncode::EncodeFrame(unsigned char* pIn, unsigned int dwInLen, unsigned char*& pOut, unsigned int& dwOutLen)
{
    if (!pIn || dwInLen == 0) {
        return RV_ERROR_INVALID_ARG;
    }
    if (!m_pCodec) {
        const int rv = Open();
        if (RV_FAILED(rv)) {
            Close();
            return rv;
        }
    }
    // This test has to follow Open, because m_dwFrameSize holds only its initial 640 until the
    // encoder has told its real frame size.
    if (dwInLen != m_dwFrameSize) {
        RV_LOG_ERROR_THIS("AacEncode::EncodeFrame, dwInLen=" << dwInLen << " m_dwFrameSize=" << m_dwFrameSize);
        return RV_ERROR_INVALID_ARG;
    }
    // The encoder may still hold a reference to the previous frame's samples. This call can
    // replace the buffers, so the data pointers are read only after it.
    if (av_frame_make_writable(m_pFrame) < 0) {
        return RV_ERROR_FAILURE;
    }
    const void* in[kMaxChannels] = {};
    int inStride[kMaxChannels] = {};
    void* out[kMaxChannels] = {};
    int outStride[kMaxChannels] = {};
    // For stereo, channel 0 starts at byte 0 and channel 1 at byte 2, both stepping 4 bytes. The
    // output steps one float, which fills each plane without gaps.
    for (int ch = 0; ch < m_iChannels; ++ch) {
        in[ch] = pIn + ch * kBytesPerSample;
        inStride[ch] = m_iChannels * kBytesPerSample;
        out[ch] = m_pFrame->data[ch];
        outStride[ch] = sizeof(float);
    }
    kvresample::av_audio_convert(m_pConvert, out, outStride, in, inStride, m_pFrame->nb_samples);
    m_pFrame->pts = m_llNextPts;
    // Time stamps count samples per channel: 0, 1024, 2048 with frames of 1024.
    m_llNextPts += m_pFrame->nb_samples;
    if (avcodec_send_frame(m_pCodec, m_pFrame) < 0) {
        RV_LOG_ERROR_THIS("AacEncode::EncodeFrame, the encoder refused the frame");
        return RV_ERROR_FAILURE;
    }
    m_output.clear();
    const int rv = DrainPackets();
    if (RV_FAILED(rv)) {
        return rv;
    }
    pOut = m_output.data();
    dwOutLen = static_cast<unsigned int>(m_output.size());
    return RV_OK;
}

unsigned int AacEncode::GetFrameSize()
{
    if (!m_pCodec && RV_FAILED(Open())) {
        Close();
        return 0;
    }
    return m_dwFrameSize;
}

int AacEncode::DrainPackets()
{
    for (;;) {
        const int rv = avcodec_receive_packet(m_pCodec, m_pPacket);
        // EAGAIN means the encoder wants more input, so it is the normal end of the loop and not
        // an error.
        if (rv == AVERROR(EAGAIN)) {
            return RV_OK;
        }
        if (rv < 0) {
            RV_LOG_ERROR_THIS("AacEncode::DrainPackets, avcodec_receive_packet rv=" << rv);
            return RV_ERROR_FAILURE;
        }
        unsigned char header[kAdtsHeaderLen];
        int headerLen = kAdtsHeaderLen;
        // Stereo allows 1543 - 7 = 1536 raw bytes. The length passed is exactly 2 even if
        // extradata is longer, since GetAdtsFromDecInfo chooses its branch by that length; Open
        // has checked that two bytes exist.
        const bool made = m_pPacket->size <= static_cast<int>(m_dwMaxOutput) - kAdtsHeaderLen &&
                          GetAdtsFromDecInfo(header, &headerLen, m_pCodec->extradata, kLcConfigLen, m_pPacket->size);
        if (made) {
            m_output.insert(m_output.end(), header, header + headerLen);
            m_output.insert(m_output.end(), m_pPacket->data, m_pPacket->data + m_pPacket->size);
        }
        // The packet is released on both paths before the result is looked at, so a refused packet
        // does not keep its data.
        av_packet_unref(m_pPacket);
        if (!made) {
            RV_LOG_ERROR_THIS("AacEncode::DrainPackets, frame too large");
            return RV_ERROR_FAILURE;
        }
    }
}

// Failure can leave some members allocated; the caller's Close frees them and lets a later call
// try again.
int AacEncode::Open()
{
    if (m_iChannels < 1 || m_iChannels > kMaxChannels) {
        RV_LOG_ERROR_THIS("AacEncode::Open, unsupported channel count " << m_iChannels);
        return RV_ERROR_FAILURE;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    m_pCodec = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pPacket) {
        return RV_ERROR_FAILURE;
    }
    // These fields must be set before avcodec_open2, which reads them and fills in frame_size and
    // extradata.
    m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_pCodec->sample_rate = static_cast<int>(m_dwSampleRate);
    av_channel_layout_default(&m_pCodec->ch_layout, m_iChannels);
    m_pCodec->bit_rate = kBitRate;
    m_pCodec->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0 || m_pCodec->extradata_size < kLcConfigLen ||
        m_pCodec->frame_size <= 0) {
        RV_LOG_ERROR_THIS("AacEncode::Open, can't open the encoder, rate=" << m_dwSampleRate
                          << " channels=" << m_iChannels);
        return RV_ERROR_FAILURE;
    }
    // av_frame_get_buffer sizes the planes from the format, sample count and channel layout, so
    // all three come first.
    m_pFrame->format = AV_SAMPLE_FMT_FLTP;
    m_pFrame->sample_rate = m_pCodec->sample_rate;
    m_pFrame->nb_samples = m_pCodec->frame_size;
    if (av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout) < 0 ||
        av_frame_get_buffer(m_pFrame, 0) < 0) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    m_pConvert = kvresample::av_audio_convert_alloc(AV_SAMPLE_FMT_FLT, m_iChannels, AV_SAMPLE_FMT_S16, m_iChannels,
                                                    nullptr, 0);
    if (!m_pConvert) {
        return RV_ERROR_FAILURE;
    }
    // Stereo with 1024 samples gives 1024 * 2 * 2 = 4096 bytes.
    m_dwFrameSize = static_cast<unsigned int>(m_pCodec->frame_size * m_iChannels * kBytesPerSample);
    m_dwMaxOutput = static_cast<unsigned int>(kAdtsHeaderLen + kMaxRawBytesPerChannel * m_iChannels);
    m_output.reserve(m_dwMaxOutput);
    m_llNextPts = 0;
    RV_LOG_INFO_THIS("AacEncode::Open, rate=" << m_dwSampleRate << " channels=" << m_iChannels
                     << " m_dwFrameSize=" << m_dwFrameSize);
    return RV_OK;
}

void AacEncode::Close()
{
    kvresample::av_audio_convert_free(m_pConvert);
    m_pConvert = nullptr;
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
    // The free functions also null the pointers, and the null m_pCodec makes the next EncodeFrame
    // or GetFrameSize open again.
    avcodec_free_context(&m_pCodec);
}
