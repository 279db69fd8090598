// AAC-LC encoder over libavcodec's native "aac" encoder. Takes exactly one
// encoder frame of interleaved 16-bit PCM per call (1024 samples per
// channel) and hands out whole ADTS frames; the encoder's delay makes the
// first call give none. The library opens on the first frame and stays open
// until destruction. One thread at a time.
#pragma once

#include "media/codec/audio_encoder.h"
#include "media/codec/sample_format_converter.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AacEncode final : public AudioEncoder
{
public:
    static constexpr const char* kType = "aac";

    // Samples are always 16-bit; the width argument is not used.
    AacEncode(unsigned int dwSampleRate, int iBitsPerSample, int iChannels);
    ~AacEncode();
    AacEncode(const AacEncode&) = delete;
    AacEncode& operator=(const AacEncode&) = delete;

    // RV_ERROR_INVALID_ARG unless dwInLen is the frame size (4096 bytes for
    // 44100 Hz stereo); RV_ERROR_FAILURE when the encoder cannot be opened
    // (the next call tries again) or fails.
    int EncodeFrame(unsigned char* pIn, unsigned int dwInLen, unsigned char*& pOut, unsigned int& dwOutLen) override;
    unsigned int GetFrameSize() override;
    std::string GetEncodeType() override { return kType; }

private:
    int Open();
    void Close();
    // Appends every packet the encoder has ready, each behind its ADTS header.
    int DrainPackets();

    unsigned int m_dwFrameSize = 640; // bytes a call takes once open
    unsigned int m_dwSampleRate;
    int m_iChannels;
    unsigned int m_dwMaxOutput = 0;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    kvresample::AVAudioConvert* m_pConvert = nullptr;
    long long m_llNextPts = 0;
    std::vector<unsigned char> m_output;
};
