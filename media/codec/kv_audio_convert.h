// Polyphase resampler and channel mapper behind IAudioResample. Filter
// position and unconsumed input carry over between ReSample calls, so the
// packets of one stream join without clicks. Used by one thread at a time.
#pragma once

#include "media/codec/audio_resample.h"
#include "media/codec/resample_context.h"

#include <cstdint>

class CKvAudioConvert : public IAudioResample
{
public:
    CKvAudioConvert() = default;
    virtual ~CKvAudioConvert();
    CKvAudioConvert(const CKvAudioConvert&) = delete;
    CKvAudioConvert& operator=(const CKvAudioConvert&) = delete;

    int Init(int iOutChannels, int iOutBits, int iOutSampleRate, int iInChannels, int iInBits,
             int iInSampleRate) override;
    int ReSample(unsigned char* pIn, int iInLen, unsigned char*& pOut, int& iOutLen) override;

private:
    void EnsureOutputBuffer(int64_t needed, int64_t room);

    kvresample::ReSampleContext* m_pContext = nullptr;
    _KV_SndFormatWave m_outFormat;
    _KV_SndFormatWave m_inFormat;
    uint8_t* m_pOutBuffer = nullptr;
    unsigned int m_dwOutBufferSize = 0;
};
