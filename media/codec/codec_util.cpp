/*
 * Measures the loudness of 16-bit PCM and mixes two voices into one buffer. Measuring is left to
 * CDecodeUtil, while 16-bit mixing runs sample by sample through a gain that carries over to later
 * samples and calls.
 */
#include "media/codec/codec_util.h"

#include "media/codec/decode_util.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kLevelScale = 10; // GetVolumeLevel's steps are tens
constexpr int kGainRecovery = 32;

double g_dMixGain = 1.0;

int16_t LoadSample(const unsigned char* p)
{
    // Copied bytewise because the PCM pointer need not be aligned for 16-bit access.
    int16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

int16_t MixSample(int a, int b)
{
    // The sum is formed in int, where two 16-bit samples cannot overflow.
    int v = static_cast<int>((a + b) * g_dMixGain);
    if (v > INT16_MAX) {
        g_dMixGain = static_cast<double>(INT16_MAX) / v;
        v = INT16_MAX;
    } else if (v < INT16_MIN) {
        g_dMixGain = static_cast<double>(INT16_MIN) / v;
        v = INT16_MIN;
    }
    if (g_dMixGain < 1) {
        // Without a clip, a gain of 0.5 becomes 0.5 + 0.5 / 32 = 0.515625 after one sample.
        g_dMixGain += (1 - g_dMixGain) / kGainRecovery;
    }
    return static_cast<int16_t>(v);
}

} // namespace

int CodecUtil::GetLevelBySample(const void* pData, int iLen)
{
    const int samples = iLen / 2;
    if (!pData || samples <= 0) {
        return 0;
    }
    std::vector<short> copy(samples);
    memcpy(copy.data(), pData, samples * sizeof(short));
    return CDecodeUtil::GetVolumeLevel(copy.data(), samples) / kLevelScale;
}

unsigned short CodecUtil::GetVolumeLevel(short* pSamples, int iCount)
{
    return CDecodeUtil::GetVolumeLevel(pSamples, iCount);
}

unsigned char* CodecUtil::AudioMix(unsigned char* pA, unsigned char* pB, unsigned int dwLen, unsigned short wBits)
{
    if (!pA || !pB || (wBits != 8 && wBits != 16)) {
        return nullptr;
    }
    // The buffer only grows, and growing may move it, so its address is taken afterwards.
    if (m_mixBuffer.size() < dwLen) {
        m_mixBuffer.resize(dwLen);
    }
    unsigned char* out = m_mixBuffer.data();
    if (wBits == 8) {
        for (unsigned int i = 0; i < dwLen; ++i) {
            // Both samples contain the offset of 128, so one is taken off: silence stays 128 + 128
            // - 128 = 128.
            out[i] = static_cast<unsigned char>(pA[i] + pB[i] - 128);
        }
        return out;
    }
    for (unsigned int i = 0; i + 1 < dwLen; i += 2) {
        const int16_t v = MixSample(LoadSample(pA + i), LoadSample(pB + i));
        memcpy(out + i, &v, sizeof(v));
    }
    return out;
}
