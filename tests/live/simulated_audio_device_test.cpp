/*
 * Checks the simulated audio device against a clock that moves only when a test advances it: first
 * how queued bytes drain with time, then how a recording sink feeds its audio into the device.
 */
#include "tests/support/simulated_audio_device.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording_player_sink.h"

namespace {

using namespace std::chrono_literals;

struct StepClock
{
    std::chrono::steady_clock::time_point now{};
    SimulatedAudioDevice::Clock Function()
    {
        // The function captures this, so the StepClock must stay in place and outlive its use by
        // the device.
        return [this] { return now; };
    }
};

}  // namespace

TEST(SimulatedAudioDeviceTest, DrainsAtTheByteRateOfItsFormat)
{
    // 16 kHz mono: 32000 bytes a second, one 3200-byte block every 100 ms.
    StepClock clock;
    SimulatedAudioDevice device(16000, 1, clock.Function());
    for (int i = 0; i < 3; ++i)
        device.Push(3200);

    struct Step
    {
        std::chrono::milliseconds advance;
        int blocks;
        int bytes;
    };
    // At 32 bytes a millisecond, 50 ms takes 1600 of 9600 bytes, and a block counts until its last
    // byte has played. The 60 ms step could drain 1920 bytes but finds 1600, so the queue stops at
    // zero.
    const Step steps[] = {
        {0ms, 3, 9600}, {50ms, 3, 8000}, {50ms, 2, 6400}, {150ms, 1, 1600}, {60ms, 0, 0}, {1000ms, 0, 0},
    };
    for (const Step& step : steps) {
        clock.now += step.advance;
        EXPECT_EQ(device.QueueLength(), step.blocks);
        EXPECT_EQ(device.QueuedBytes(), step.bytes);
    }

    // An idle device does not bank time: a new block plays from its push.
    device.Push(3200);
    EXPECT_EQ(device.QueuedBytes(), 3200);
    clock.now += 50ms;
    EXPECT_EQ(device.QueuedBytes(), 1600);
    // The total counts pushes, not what is left: three blocks before the idle time and one after.
    EXPECT_EQ(device.PushedBytes(), 4u * 3200u);
}

TEST(SimulatedAudioDeviceTest, RecordingSinkPlaysItsAudioIntoTheDevice)
{
    StepClock clock;
    SimulatedAudioDevice device(8000, 2, clock.Function());
    RecordingPlayerSink sink;
    EXPECT_EQ(sink.OnGetAudioQueueLen(), 0);

    sink.SetAudioDevice(&device);
    const BYTE pcm[4] = {1, 0, 2, 0};
    sink.OnAudio(40, pcm, sizeof(pcm), 30);
    sink.OnAudio(60, pcm, sizeof(pcm), 30);
    // The clock has not moved, so both 4-byte pushes are still queued.
    EXPECT_EQ(sink.OnGetAudioQueueLen(), 2);
    EXPECT_EQ(sink.OnGetAudioDataSize(), 8);
    ASSERT_EQ(sink.Count("OnAudio"), 2u);
    EXPECT_EQ(sink.Calls("OnAudio")[0].args,
              (std::vector<std::string>{"40", std::string("\x01\x00\x02\x00", 4), "4", "30"}));
}
