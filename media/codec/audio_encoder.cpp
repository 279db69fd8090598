/*
 * Creates the encoder a flag selects and deletes it through its own class. The interface's
 * destructor is protected and not virtual, so a new encoder class needs its own type string and
 * delete branch here.
 */
#include "media/codec/audio_encoder.h"

#include "media/codec/aac_encode.h"
#include "media/codec/speex_encode.h"

AudioEncoder* CreateAudioEncode(bool bAac, unsigned int dwSampleRate, int iBitsPerSample, int iChannels)
{
    if (bAac) {
        return new AacEncode(dwSampleRate, iBitsPerSample, iChannels);
    }
    return new SpeexEncode(dwSampleRate);
}

void DestroyAudioEncode(AudioEncoder* pEncoder)
{
    if (!pEncoder) {
        return;
    }
    const std::string type = pEncoder->GetEncodeType();
    if (type == SpeexEncode::kType) {
        delete static_cast<SpeexEncode*>(pEncoder);
    } else if (type == AacEncode::kType) {
        delete static_cast<AacEncode*>(pEncoder);
    }
}
