/*
 * Converts 16-bit audio between sample rates and channel counts. Init must succeed before
 * ReSample, since it opens the context that ReSample feeds with whole sample frames. Output lands
 * in one buffer owned by the object, which EnsureOutputBuffer enlarges before the filter runs; the
 * caller gets a pointer to it, good until the next ReSample or the object's destruction.
 */
#include "media/codec/kv_audio_convert.h"

#include "base/log_wrapper.h"
#include "base/types.h"

#include <algorithm>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

constexpr int kFilterLength = 16;
constexpr int kPhaseShift = 10;
constexpr double kCutoff = 0.8;

} // namespace

CKvAudioConvert::~CKvAudioConvert()
{
    kvresample::audio_resample_close(m_pContext);
    av_free(m_pOutBuffer);
}

int CKvAudioConvert::Init(int iOutChannels, int /*iOutBits*/, int iOutSampleRate, int iInChannels,
                          int /*iInBits*/, int iInSampleRate)
{
    // Checked before the old context is closed, so a rejected call leaves the running stream as it
    // was.
    if (iOutChannels < 0 || iOutSampleRate < 0 || iInChannels < 0 || iInSampleRate < 0) {
        return RV_ERROR_FAILURE;
    }
    kvresample::audio_resample_close(m_pContext);
    m_pContext = kvresample::av_audio_resample_init(iOutChannels, iInChannels, iOutSampleRate, iInSampleRate,
                                                    AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16, kFilterLength,
                                                    kPhaseShift, 0, kCutoff);
    m_outFormat = {iOutSampleRate, iOutChannels, AV_SAMPLE_FMT_S16};
    m_inFormat = {iInSampleRate, iInChannels, AV_SAMPLE_FMT_S16};
    RV_LOG_INFO_THIS("CKvAudioConvert::Init " << m_pContext << " in chann = " << iInChannels
                     << " sample rate = " << iInSampleRate << " out chann = " << iOutChannels);
    return m_pContext ? RV_OK : RV_ERROR_FAILURE;
}

void CKvAudioConvert::EnsureOutputBuffer(int64_t needed, int64_t room)
{
    // An existing buffer stays while it covers both sizes. A new one takes four times the
    // estimate, or the room if that is more, so slightly larger packets later need no
    // reallocation.
    if (m_pOutBuffer && m_dwOutBufferSize >= needed && m_dwOutBufferSize >= room) {
        return;
    }
    av_freep(&m_pOutBuffer);
    m_dwOutBufferSize = 0;
    // av_fast_malloc adds slack and records what it allocated; the buffer only grows.
    av_fast_malloc(&m_pOutBuffer, &m_dwOutBufferSize, static_cast<size_t>(std::max(needed * 4, room)));
}

int CKvAudioConvert::ReSample(unsigned char* pIn, int iInLen, unsigned char*& pOut, int& iOutLen)
{
    if (iInLen < 1 || !m_pContext) {
        return RV_ERROR_FAILURE;
    }
    const int64_t frameBytes = 2LL * m_inFormat.iChannels;
    const int nbSamples = static_cast<int>(iInLen / frameBytes);
    const int64_t inFrames = (iInLen + frameBytes - 1) / frameBytes;
    // 960 stereo frames (3840 bytes) from 48000 to 16000 Hz: (960 * 16000 + 48000) / 48000 = 321,
    // doubled plus 10000 = 10642.
    const int64_t estimate =
        2 * ((inFrames * m_outFormat.iSampleRate + m_inFormat.iSampleRate) / m_inFormat.iSampleRate) + 10000;
    // The estimate suits ordinary packets; the room bounds what the filter may write for any size.
    const int64_t room =
        static_cast<int64_t>(kvresample::audio_resample_output_room(m_pContext, nbSamples)) * m_outFormat.iChannels * 2;
    EnsureOutputBuffer(std::max<int64_t>(estimate, iInLen), room);
    if (!m_pOutBuffer) {
        return RV_ERROR_FAILURE;
    }
    const int n = kvresample::audio_resample(m_pContext, m_pOutBuffer, pIn, nbSamples);
    iOutLen = n * m_outFormat.iChannels * 2;
    pOut = m_pOutBuffer;
    return iOutLen < 1 ? RV_ERROR_FAILURE : RV_OK;
}

IAudioResample* CreateAudioResample()
{
    return new CKvAudioConvert;
}

int DestoryAudioResample(IAudioResample* p)
{
    // Deletes as the concrete class, so p has to come from CreateAudioResample; null is a no-op.
    delete static_cast<CKvAudioConvert*>(p);
    return RV_OK;
}
