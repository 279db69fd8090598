// Encoder interface of the speaker's publisher: 16-bit PCM in, AAC (ADTS
// frames) or Speex wideband packets out. Made through CreateAudioEncode and
// released with DestroyAudioEncode, which deletes the object as the class its
// type string names. One thread at a time.
#pragma once

#include <string>

#include "base/export.h"

class AudioEncoder
{
public:
    // pOut receives the encoder's own buffer, valid until the next call or
    // destruction. 0; RV_ERROR_INVALID_ARG for null, empty or misfitting
    // input; RV_ERROR_FAILURE when the codec library fails.
    virtual int EncodeFrame(unsigned char* pIn, unsigned int dwInLen, unsigned char*& pOut,
                            unsigned int& dwOutLen) = 0;
    // Bytes of PCM that make one codec frame (opening the codec if needed);
    // 0 when it cannot be opened.
    virtual unsigned int GetFrameSize() = 0;
    // "aac" or "speex".
    virtual std::string GetEncodeType() = 0;

protected:
    ~AudioEncoder() = default;
};

// AAC when bAac is set, else Speex wideband (which takes only the rate).
STROVIK_EXTERN_C AudioEncoder* CreateAudioEncode(bool bAac, unsigned int dwSampleRate, int iBitsPerSample, int iChannels);
STROVIK_EXTERN_C void DestroyAudioEncode(AudioEncoder* pEncoder);
