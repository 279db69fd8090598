/*
 * Drives the audio resampler through its interface with synthetic 16-bit PCM and checks sample
 * counts, levels, channel mixing, pitch and refusals. MakeResampler gives each case an initialised
 * converter that a smart pointer destroys, Tone builds input, and Resample hands one packet over
 * and copies the answer out. A resampler keeps filter history between calls, so the multi-packet
 * tests feed one object in order, with tones whose phase runs on from packet to packet.
 */
#include "media/codec/kv_audio_convert.h"

#include "base/types.h"
#include "tests/media/audio_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ResampleDeleter
{
    // The object comes from a factory and must go back through its matching destroy function, not
    // through delete.
    void operator()(IAudioResample* p) const { DestoryAudioResample(p); }
};
using ResamplePtr = std::unique_ptr<IAudioResample, ResampleDeleter>;

ResamplePtr MakeResampler(int outChannels, int outRate, int inChannels, int inRate)
{
    ResamplePtr r(CreateAudioResample());
    // The output format comes before the input format, each as channels, bits, rate. A failed Init
    // is only recorded, and the object is still returned.
    EXPECT_EQ(RV_OK, r->Init(outChannels, 16, outRate, inChannels, 16, inRate));
    return r;
}

// Takes the packet by value because ReSample wants a non-const pointer. Lengths passed to and from
// ReSample are in bytes, hence the factors of 2.
std::vector<int16_t> Resample(IAudioResample& r, std::vector<int16_t> in, int* rv = nullptr)
{
    unsigned char* out = nullptr;
    int outLen = 0;
    const int result = r.ReSample(reinterpret_cast<unsigned char*>(in.data()),
                                  static_cast<int>(in.size() * 2), out, outLen);
    if (rv) {
        *rv = result;
    }
    // A refusal and a successful call without output both give an empty vector; a caller that must
    // tell them apart passes rv.
    if (result != RV_OK) {
        return {};
    }
    std::vector<int16_t> samples(outLen / 2);
    memcpy(samples.data(), out, outLen);
    // The samples are copied because out belongs to the resampler's side: nothing here frees it,
    // and the caller may call again at once.
    return samples;
}

// Writes the same sine value to every channel of a frame. startFrame carries the phase over:
// packet 2 of 320 frames starts at frame 640, so joined packets form one unbroken wave.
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
    // 320 frames at three times the rate would be 960. The first packet comes out 24 frames short,
    // which is 8 input frames held back for the filter; later packets give the full 960 because
    // that history is then in place.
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
            // Every channel holds 10000, so a down-mix must also give 10000, and any fade-in from
            // silence or seam between packets shows as a dip.
            auto out = Resample(*r, std::vector<int16_t>(441 * c.inChannels, 10000));
            ASSERT_FALSE(out.empty());
            for (int16_t v : out) {
                ASSERT_NEAR(10000, v, 3) << c.inRate << "->" << c.outRate << " packet " << packet;
            }
        }
    }
}

TEST(KvAudioConvertTest, ChannelPairsOutsideTheTableAreRefused)
{
    const struct
    {
        // Output channels come first. Equal counts pass at 8 but not at 9, and a pair such as 6 to
        // 1 is refused although 6 to 2 and 2 to 1 both work.
        int outChannels, inChannels, rv;
    } cases[] = {{2, 6, RV_OK},
                 {6, 2, RV_OK},
                 {1, 2, RV_OK},
                 {8, 8, RV_OK},
                 {3, 2, RV_ERROR_FAILURE},
                 {1, 6, RV_ERROR_FAILURE},
                 {6, 1, RV_ERROR_FAILURE},
                 {9, 9, RV_ERROR_FAILURE},
                 {0, 1, RV_ERROR_FAILURE},
                 {-1, 1, RV_ERROR_FAILURE}};
    for (const auto& c : cases) {
        ResamplePtr r(CreateAudioResample());
        EXPECT_EQ(c.rv, r->Init(c.outChannels, 16, 44100, c.inChannels, 16, 48000))
            << c.inChannels << "->" << c.outChannels;
    }
    ResamplePtr r(CreateAudioResample());
    // A negative rate fails Init, and the same object is then used below to show that ReSample
    // refuses without a successful Init.
    EXPECT_EQ(RV_ERROR_FAILURE, r->Init(1, 16, -16000, 1, 16, 16000));
    std::vector<int16_t> in(320, 1);
    int rv = RV_OK;
    Resample(*r, in, &rv);
    EXPECT_EQ(RV_ERROR_FAILURE, rv) << "no context";
    unsigned char* out = nullptr;
    int outLen = 640; // a length left from an earlier call is no success
    EXPECT_EQ(RV_ERROR_FAILURE, r->ReSample(reinterpret_cast<unsigned char*>(in.data()), 640, out, outLen));
    EXPECT_EQ(nullptr, out);
}

TEST(KvAudioConvertTest, ChannelsAreMixedAndSpread)
{
    struct Case
    {
        int outChannels, inChannels;
        std::vector<int16_t> frame;    // one input frame, repeated
        std::vector<int16_t> expected; // one output frame
    };
    // Stereo to mono is the mean: (8000 - 2000) / 2 = 3000. The six-channel row fits weights of
    // 0.7 for centre and 0.5 for rear with low frequency dropped: 1000 + 700 + 1000 = 2700 and
    // 2000 + 700 - 1000 = 1700. Going up to six, centre is the mean, 999, and the last three
    // channels stay silent.
    const Case cases[] = {
        {1, 2, {8000, -2000}, {3000}},
        {2, 1, {5000}, {5000, 5000}},
        // front-left, front-right, centre, low frequency, rear-left, rear-right
        {2, 6, {1000, 2000, 1000, 5000, 2000, -2000}, {2700, 1700}},
        {6, 2, {3000, -1001}, {3000, 999, -1001, 0, 0, 0}},
        {3, 3, {100, 200, 300}, {100, 200, 300}},
    };
    for (const auto& c : cases) {
        auto r = MakeResampler(c.outChannels, 44100, c.inChannels, 44100);
        std::vector<int16_t> in;
        for (int i = 0; i < 441; ++i) {
            in.insert(in.end(), c.frame.begin(), c.frame.end());
        }
        auto out = Resample(*r, in);
        ASSERT_FALSE(out.empty());
        // Output must be whole frames, or i % outChannels below would compare a sample with the
        // wrong channel.
        ASSERT_EQ(0u, out.size() % c.outChannels);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(c.expected[i % c.outChannels], out[i], 3) << c.inChannels << "->" << c.outChannels;
        }
    }
}

TEST(KvAudioConvertTest, ToneKeepsItsPitchWhenDownsampled)
{
    auto r = MakeResampler(1, 16000, 2, 44100);
    std::vector<int16_t> all;
    for (int packet = 0; packet < 10; ++packet) {
        auto out = Resample(*r, Tone(1024, 2, 44100, 1000, 12000, packet * 1024));
        all.insert(all.end(), out.begin(), out.end());
    }
    // 10240 frames at 44100 Hz make about 3715 at 16000 Hz, less the filter's delay
    EXPECT_NEAR(3715, static_cast<double>(all.size()), 40);
    // A jump in phase at a packet seam or a wrong rate ratio would move the strongest frequency
    // away from 1000 Hz.
    EXPECT_NEAR(1000, DominantFrequency(all, 1, 16000), 10);
    double power = 0;
    for (int16_t v : all) {
        power += double(v) * v;
    }
    // A sine's mean power is half its squared amplitude, here 72,000,000. Five percent of that
    // allows about 2.5 percent in amplitude.
    EXPECT_NEAR(12000.0 * 12000 / 2, power / all.size(), 12000.0 * 12000 / 2 * 0.05) << "the tone passes at full strength";
}

// Down-sampling shows the whole filter in an impulse's response: the Kaiser
// window's shape and the pass band's edge set every one of these values.
TEST(KvAudioConvertTest, DownsampledImpulseHasTheFiltersShape)
{
    auto r = MakeResampler(1, 16000, 1, 48000);
    // One input sample past an output's position: the taps between the phases show.
    std::vector<int16_t> impulse(960, 0);
    // 481 / 3 is 160.33, so the impulse lies a third of the way from output 160 to output 161.
    // That is why the peak 7063 is at 151 + 9 = 160 and the next largest value, 4660, at 161. The
    // values add up to about 10000, a third of 30000, as unit gain at a 3 to 1 ratio requires.
    impulse[481] = 30000;
    const std::vector<int16_t> out = Resample(*r, impulse);
    const size_t first = 151;
    const std::vector<int16_t> golden = {-2,   8,     -12, -16, 121,  -317, 510, -439, -461, 7063,
                                         4660, -1469, 357, 100, -191, 126,  -49, 8,    1,    -1};
    ASSERT_GE(out.size(), first + golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_NEAR(golden[i], out[first + i], 1) << "output sample " << first + i;
    }
}

TEST(KvAudioConvertTest, TinyAndOddInputsNeverOverrun)
{
    const struct
    {
        int outChannels, outRate, inChannels, inRate;
        // Byte counts include half a sample (1), a sample and a half (3), less input than one
        // output frame needs (2 bytes at 6 to 1), half a stereo frame left over (96002) and 30
        // seconds in one call (480000).
        int bytes;
    } cases[] = {{2, 48000, 1, 8000, 1},   {2, 48000, 1, 8000, 3},      {1, 8000, 2, 48000, 4},
                 {1, 8000, 1, 48000, 2},   {2, 48000, 1, 8000, 480000}, {6, 48000, 2, 8000, 96002},
                 {1, 44100, 1, 44100, 7}};
    for (const auto& c : cases) {
        auto r = MakeResampler(c.outChannels, c.outRate, c.inChannels, c.inRate);
        std::vector<unsigned char> in(c.bytes, 0x11);
        // Repeated calls meet whatever state the previous odd-sized one left. Either result code
        // is accepted, but a success must deliver whole frames.
        for (int call = 0; call < 3; ++call) {
            unsigned char* out = nullptr;
            int outLen = 0;
            const int rv = r->ReSample(in.data(), c.bytes, out, outLen);
            if (rv == RV_OK) {
                ASSERT_EQ(0, outLen % (2 * c.outChannels));
            }
        }
    }
    auto r = MakeResampler(1, 16000, 1, 16000);
    unsigned char* out = nullptr;
    int outLen = 0;
    unsigned char byte = 0;
    // A zero length is refused even with a valid pointer and an initialised resampler.
    EXPECT_EQ(RV_ERROR_FAILURE, r->ReSample(&byte, 0, out, outLen));
}
