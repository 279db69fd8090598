#include "media/codec/kv_audio_convert.h"

#include "base/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ResampleDeleter
{
    void operator()(IAudioResample* p) const { DestoryAudioResample(p); }
};
using ResamplePtr = std::unique_ptr<IAudioResample, ResampleDeleter>;

ResamplePtr MakeResampler(int outChannels, int outRate, int inChannels, int inRate)
{
    ResamplePtr r(CreateAudioResample());
    EXPECT_EQ(RV_OK, r->Init(outChannels, 16, outRate, inChannels, 16, inRate));
    return r;
}

std::vector<int16_t> Resample(IAudioResample& r, std::vector<int16_t> in, int* rv = nullptr)
{
    unsigned char* out = nullptr;
    int outLen = 0;
    const int result = r.ReSample(reinterpret_cast<unsigned char*>(in.data()),
                                  static_cast<int>(in.size() * 2), out, outLen);
    if (rv) {
        *rv = result;
    }
    if (result != RV_OK) {
        return {};
    }
    std::vector<int16_t> samples(outLen / 2);
    memcpy(samples.data(), out, outLen);
    return samples;
}

std::vector<int16_t> Tone(int frames, int channels, int rate, double hz, int amplitude, int startFrame = 0)
{
    std::vector<int16_t> s(frames * channels);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * hz * (startFrame + i) / rate)));
        for (int c = 0; c < channels; ++c) {
            s[i * channels + c] = v;
        }
    }
    return s;
}

} // namespace

TEST(KvAudioConvertTest, UpsamplesMonoToStereoWithPacketsJoined)
{
    auto r = MakeResampler(2, 48000, 1, 16000);
    std::vector<size_t> frames;
    for (int packet = 0; packet < 5; ++packet) {
        auto out = Resample(*r, Tone(320, 1, 16000, 1000, 8000, packet * 320));
        frames.push_back(out.size() / 2);
    }
    EXPECT_EQ(936u, frames[0]);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(960u, frames[i]) << "packet " << i;
    }
}

TEST(KvAudioConvertTest, ConstantInputStaysConstantFromTheFirstSample)
{
    const struct
    {
        int outChannels, outRate, inChannels, inRate;
    } cases[] = {{2, 48000, 1, 16000}, {1, 16000, 1, 16000}, {1, 16000, 2, 44100}, {2, 44100, 2, 48000}};
    for (const auto& c : cases) {
        auto r = MakeResampler(c.outChannels, c.outRate, c.inChannels, c.inRate);
        for (int packet = 0; packet < 3; ++packet) {
            auto out = Resample(*r, std::vector<int16_t>(441 * c.inChannels, 10000));
            ASSERT_FALSE(out.empty());
            for (int16_t v : out) {
                ASSERT_NEAR(10000, v, 3) << c.inRate << "->" << c.outRate << " packet " << packet;
            }
        }
    }
}
