/*
 * Decodes AAC packets with FAAD2 and resamples the result. The first Decode calls Open, which
 * builds the resampler from the format FAAD2 reports; later calls reuse both. The frames of a
 * packet are joined in m_pPcm, then measured and resampled in one go. A failed Open leaves the
 * handle null, so the next packet starts over.
 */
#include "media/codec/uni_aac_codec.h"

#include "base/log_wrapper.h"
#include "base/types.h"
#include "media/codec/decode_util.h"

CUniAacCodec::CUniAacCodec(int iOutSampleRate, int iOutChannels)
    : m_iOutSampleRate(iOutSampleRate), m_iOutChannels(iOutChannels)
{
    RV_LOG_INFO_THIS("CUniAacCodec::CUniAacCodec");
}

CUniAacCodec::~CUniAacCodec()
{
    Close();
    CDecodeUtil::ReleaseBuffer(m_pPcm);
    DestoryAudioResample(m_pResample);
}

// Clearing the handle matters as much as closing it: Decode takes null as the sign to open again,
// and the destructor calls this even after a failed Open.
void CUniAacCodec::Close()
{
    if (m_hDecoder) {
        NeAACDecClose(m_hDecoder);
        m_hDecoder = nullptr;
    }
}

int CUniAacCodec::Open(unsigned char* pIn, int iInLen)
{
    m_hDecoder = NeAACDecOpen();
    if (!m_hDecoder) {
        return kNoDecoder;
    }
    // FAAD2's defaults, 16-bit output included, are what we want.
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_hDecoder);
    if (!config) {
        Close();
        return RV_ERROR_FAILURE;
    }
    NeAACDecSetConfiguration(m_hDecoder, config);

    // FAAD2 reports the format it will put out: with this build, implicit SBR
    // doubles rates up to 24000 Hz and parametric stereo makes mono streams stereo.
    unsigned long sampleRate = 0;
    unsigned char channels = 0;
    const long rv = NeAACDecInit(m_hDecoder, pIn, static_cast<unsigned long>(iInLen), &sampleRate, &channels);
    // After a failed Open the resampler of that attempt is still here, so it is released before
    // the new one is made.
    DestoryAudioResample(m_pResample);
    m_pResample = CreateAudioResample();
    m_pResample->Init(m_iOutChannels, 16, m_iOutSampleRate, channels, 16, static_cast<int>(sampleRate));
    if (rv < 0) {
        Close();
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CUniAacCodec::Decode(unsigned char* pIn, int iInLen, unsigned char*& pOut, unsigned int& dwOutLen,
                         unsigned short& wLevel)
{
    if (!pIn || iInLen < 1) {
        return RV_ERROR_FAILURE;
    }
    if (!m_hDecoder) {
        const int rv = Open(pIn, iInLen);
        if (rv != RV_OK) {
            return rv == kNoDecoder ? RV_OK : rv;
        }
    }
    int consumed = 0;
    int total = 0;
    do {
        NeAACDecFrameInfo info = {};
        void* samples = NeAACDecDecode(m_hDecoder, &info, pIn + consumed, static_cast<unsigned long>(iInLen - consumed));
        // A frame that takes no bytes would never let the packet end.
        if (info.error || info.bytesconsumed == 0) {
            break;
        }
        // The sample count covers all channels: a stereo frame with 1024 per channel reports 2048
        // samples, which is 4096 bytes.
        const int bytes = static_cast<int>(info.samples * 2);
        // Counted before the check for samples, so a frame that yields no sound is still stepped
        // over.
        consumed += static_cast<int>(info.bytesconsumed);
        if (bytes > 0 && samples) {
            int newLen = 0;
            int newSize = 0;
            unsigned char* buffer = CDecodeUtil::AppendBuffer(m_pPcm, m_iPcmSize, total,
                                                              static_cast<unsigned char*>(samples), bytes, newLen,
                                                              newSize);
            // AppendBuffer may return a different block, and then the old one is released here.
            // The block and m_iPcmSize outlive the packet while total restarts at 0, so later
            // packets can use the same memory.
            if (buffer != m_pPcm) {
                CDecodeUtil::ReleaseBuffer(m_pPcm);
                m_pPcm = buffer;
            }
            m_iPcmSize = newSize;
            total = newLen;
        }
    } while (consumed < iInLen);

    pOut = m_pPcm;
    dwOutLen = static_cast<unsigned int>(total);
    // The level is taken over 16-bit samples, hence half the byte count.
    wLevel = total >= 1 ? CDecodeUtil::GetVolumeLevel(reinterpret_cast<short*>(m_pPcm), total / 2) : 0;
    if (!m_pResample) {
        return RV_OK;
    }
    int outLen = 0;
    const int rv = m_pResample->ReSample(m_pPcm, total, pOut, outLen);
    dwOutLen = static_cast<unsigned int>(outLen);
    return rv;
}
