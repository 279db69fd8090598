// Speex wideband decoder: 16000 Hz mono frames of 320 samples, up to six
// frames a packet, resampled to the wanted output.
#pragma once

#include "media/codec/audio_resample.h"
#include "media/codec/uni_audio_decoder.h"

#include <speex/speex_bits.h>

#include <vector>

class CUniSpeexCodec final : public IUniAudioDecoder
{
public:
    CUniSpeexCodec(int iOutSampleRate, int iOutChannels);
    ~CUniSpeexCodec() override;
    CUniSpeexCodec(const CUniSpeexCodec&) = delete;
    CUniSpeexCodec& operator=(const CUniSpeexCodec&) = delete;

    // Refuses packets of 9 bytes or fewer and packets of more than six frames.
    int Decode(unsigned char* pIn, int iInLen, unsigned char*& pOut, unsigned int& dwOutLen,
               unsigned short& wLevel) override;
    int GetDecodeType() override { return kSpeex; }

private:
    static constexpr int kMaxFrames = 6;

    void* m_pState = nullptr;
    int m_iFrameSize = 0;
    SpeexBits m_bits = {};
    std::vector<short> m_pcm;
    IAudioResample* m_pResample = nullptr;
};
