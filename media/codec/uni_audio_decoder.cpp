/*
 * Picks the concrete decoder for a kind number and deletes it again.
 */
#include "media/codec/uni_audio_decoder.h"

#include "media/codec/uni_aac_codec.h"
#include "media/codec/uni_speex_codec.h"

IUniAudioDecoder* CreateUniAudioDecode(int iKind, int iOutSampleRate, int iOutChannels)
{
    switch (iKind) {
    case IUniAudioDecoder::kAac:
        return new CUniAacCodec(iOutSampleRate, iOutChannels);
    case IUniAudioDecoder::kSpeex:
        return new CUniSpeexCodec(iOutSampleRate, iOutChannels);
    default:
        return nullptr;
    }
}

int DestroyUniAudioDecode(IUniAudioDecoder* p)
{
    if (!p) {
        return -1;
    }
    // The object names its own kind, so p must still be alive; one of unknown kind is not deleted
    // and stays with the caller.
    const int kind = p->GetDecodeType();
    if (kind != IUniAudioDecoder::kAac && kind != IUniAudioDecoder::kSpeex) {
        return -1;
    }
    delete p;
    return 0;
}
