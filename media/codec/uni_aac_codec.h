// AAC decoder over FAAD2. The first packet opens and initialises FAAD2 from
// its ADTS header, which fixes the stream's rate and channel count and so the
// resampler to the wanted output; a stream whose format changes needs a new
// decoder.
#pragma once

#include "media/codec/audio_resample.h"
#include "media/codec/uni_audio_decoder.h"

#include <neaacdec.h>

class CUniAacCodec final : public IUniAudioDecoder
{
public:
    CUniAacCodec(int iOutSampleRate, int iOutChannels);
    ~CUniAacCodec() override;
    CUniAacCodec(const CUniAacCodec&) = delete;
    CUniAacCodec& operator=(const CUniAacCodec&) = delete;

    // Decodes every frame of the packet; a damaged frame ends the packet with
    // what came before it.
    int Decode(unsigned char* pIn, int iInLen, unsigned char*& pOut, unsigned int& dwOutLen,
               unsigned short& wLevel) override;
    int GetDecodeType() override { return kAac; }

private:
    // RV_OK when FAAD2 took the packet's header, kNoDecoder when FAAD2 cannot
    // be opened, else RV_ERROR_FAILURE (the next packet tries again).
    int Open(unsigned char* pIn, int iInLen);
    void Close();

    static constexpr int kNoDecoder = 1;

    NeAACDecHandle m_hDecoder = nullptr;
    unsigned char* m_pPcm = nullptr;
    int m_iPcmSize = 0;
    IAudioResample* m_pResample = nullptr;
    int m_iOutSampleRate;
    int m_iOutChannels;
};
