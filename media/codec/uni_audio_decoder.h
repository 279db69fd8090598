// Audio decoder interface of the players, made through CreateUniAudioDecode
// and released with DestroyUniAudioDecode. Decoders turn one compressed
// packet into interleaved signed 16-bit PCM at the rate and channel count
// asked for at creation. One thread at a time.
#pragma once

#include "base/export.h"

class IUniAudioDecoder
{
public:
    enum { kAac = 0, kSpeex = 1 };

    // pOut receives PCM owned by the decoder, valid until the next Decode or
    // destruction; wLevel the packet's level (CDecodeUtil::GetVolumeLevel)
    // measured before resampling. 0, or RV_ERROR_FAILURE when nothing came out.
    virtual int Decode(unsigned char* pIn, int iInLen, unsigned char*& pOut, unsigned int& dwOutLen,
                       unsigned short& wLevel) = 0;
    virtual int GetDecodeType() = 0;
    virtual ~IUniAudioDecoder() = default;
};

// iKind 0 AAC (packets with an ADTS header), 1 Speex wideband; null for other kinds.
STROVIK_EXTERN_C IUniAudioDecoder* CreateUniAudioDecode(int iKind, int iOutSampleRate, int iOutChannels);
// -1 for null or an object of unknown type, else 0.
STROVIK_EXTERN_C int DestroyUniAudioDecode(IUniAudioDecoder* p);
