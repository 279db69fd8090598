// Microphone blocks from the stand-in capturer to the input's listener.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ohos_host/audio_host.h"
#include "platform/audio/audio_input.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// 320 samples of two bytes each.
constexpr size_t kBlock = 640;  // 20 ms of 16000 Hz mono

// Keeps the bytes in order of arrival and counts the calls, so a test can check both the content
// and how many blocks brought it. The mutex lets blocks arrive on another thread than the one that
// reads the results.
class Collector : public IAudioInputListener
{
public:
    void OnAudioInputError(int) override {}
    void AudioDataUpdated(void* data, int length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes, bytes + length);
        ++m_blocks;
    }
    std::vector<uint8_t> Bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    size_t Blocks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    size_t m_blocks = 0;
};

class AudioInput : public ::testing::Test
{
protected:
    // The tests ask for each block with PushCapturerBlock. Exact counts, such as one block after
    // one push, need a capturer that delivers none by itself.
    void SetUp() override { OhosHost::SetAudioOnDemand(true); }
    void TearDown() override { OhosHost::ResetAudioSettings(); }
};

}  // namespace

TEST_F(AudioInput, WavSamplesReachTheListenerUnchanged)
{
    TempFolder folder;
    const std::string wav = folder / "voice.wav";
    const std::string raw = folder / "voice.raw";
    // 0.1 s at 16000 Hz is 1600 samples, or 3200 bytes: exactly five blocks, so no partial block
    // is left over.
    ASSERT_TRUE(RunProgram({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav, "synth", "0.1", "sine", "300"}));
    // The expected samples are taken from the WAV itself, not from a second synthesis, so both
    // hold the same bytes.
    ASSERT_TRUE(RunProgram({"sox", wav, "-t", "raw", raw}));
    const std::string samples = ReadWholeFile(raw);
    ASSERT_EQ(samples.size(), 5 * kBlock);
    ASSERT_TRUE(OhosHost::SetCapturerWav(wav));

    // Declared before the input and so destroyed after it: the listener outlives the object that
    // was given its address.
    Collector listener;
    CxAudioInput input;
    input.Init(&listener);
    input.StartRecording();
    for (int block = 0; block < 5; ++block) {
        ASSERT_TRUE(OhosHost::PushCapturerBlock());
    }

    EXPECT_EQ(listener.Blocks(), 5u);
    EXPECT_EQ(listener.Bytes(), std::vector<uint8_t>(samples.begin(), samples.end()));
}

TEST_F(AudioInput, MicrophoneSwitchesOffAndOnWithANewCapturer)
{
    Collector first;
    Collector second;
    CxAudioInput input;
    // Before Init, StartRecording reports success although there is no capturer, which the failing
    // push then shows.
    EXPECT_TRUE(input.StartRecording()) << "nothing to start yet";
    EXPECT_FALSE(OhosHost::PushCapturerBlock());

    input.Init(&first);
    input.Init(&second);
    EXPECT_EQ(OhosHost::LiveCapturers(), 1) << "the second Init only changes the listener";
    input.StartRecording();
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    EXPECT_EQ(first.Blocks(), 0u);
    EXPECT_EQ(second.Blocks(), 1u);

    input.UnInit();
    EXPECT_EQ(OhosHost::LiveCapturers(), 0);
    EXPECT_FALSE(OhosHost::PushCapturerBlock());
    // UnInit has let the capturer go, so this Init has to build another one. The listener is the
    // same object, so its count goes on from 1 to 2.
    input.Init(&second);
    input.StartRecording();
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    EXPECT_EQ(second.Blocks(), 2u);

    input.SetListener(nullptr);
    // The push itself still succeeds: the capturer runs on without a listener.
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    EXPECT_EQ(second.Blocks(), 2u) << "no listener: the block is dropped";
}
