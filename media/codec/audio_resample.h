// Rate and channel conversion of interleaved signed 16-bit PCM, made through
// CreateAudioResample and released with DestoryAudioResample.
#pragma once

#include "base/export.h"

// One PCM format: rate in Hz, channel count and FFmpeg sample-format code.
struct _KV_SndFormatWave
{
    int iSampleRate = 0;
    int iChannels = 0;
    int iSampleFormat = 0;
};

class IAudioResample
{
public:
    // The bit counts are ignored: samples are signed 16-bit on both sides.
    // Returns 0 or RV_ERROR_FAILURE (negative argument, unsupported channel pair).
    virtual int Init(int iOutChannels, int iOutBits, int iOutSampleRate, int iInChannels, int iInBits,
                     int iInSampleRate) = 0;
    // pOut receives the converter's own buffer, valid until the next ReSample,
    // Init or destruction; iOutLen its length in bytes. RV_ERROR_FAILURE when
    // nothing came out (the filter still filling, or no Init).
    virtual int ReSample(unsigned char* pIn, int iInLen, unsigned char*& pOut, int& iOutLen) = 0;

protected:
    ~IAudioResample() = default;
};

STROVIK_EXTERN_C IAudioResample* CreateAudioResample();
STROVIK_EXTERN_C int DestoryAudioResample(IAudioResample* p);
