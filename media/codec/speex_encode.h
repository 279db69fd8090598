// Speex wideband encoder: a whole number of 320-sample (640-byte) mono
// 16-bit frames per call, all packed into one Speex packet. The encoder state
// is made on the first call and kept until destruction. One thread at a time.
#pragma once

#include "media/codec/audio_encoder.h"

#include <speex/speex_bits.h>

#include <vector>

class SpeexEncode final : public AudioEncoder
{
public:
    static constexpr const char* kType = "speex";

    explicit SpeexEncode(unsigned int dwSampleRate);
    ~SpeexEncode();
    SpeexEncode(const SpeexEncode&) = delete;
    SpeexEncode& operator=(const SpeexEncode&) = delete;

    int EncodeFrame(unsigned char* pIn, unsigned int dwInLen, unsigned char*& pOut, unsigned int& dwOutLen) override;
    unsigned int GetFrameSize() override;
    std::string GetEncodeType() override { return kType; }

private:
    int Open();

    unsigned int m_dwFrameSize = 640; // bytes of one Speex frame once open
    unsigned int m_dwSampleRate;
    void* m_pState = nullptr;
    SpeexBits m_bits = {};
    std::vector<short> m_frame; // aligned copy of one input frame
    std::vector<char> m_output;
};
