// The CPU a live play-out costs over a wall-clock window: ours counted in
// this process, a reference player as a child program stopped at the end
// of the window (a live stream never ends, so it would not exit).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/cpu_time.h"
#include "live/rtmp_player_sink.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/simulated_audio_device.h"

// How the live benchmarks play: over 10-s windows, pictures decoded to
// I420 and audio to 16-kHz mono PCM.
constexpr std::chrono::seconds kPlayWindow(10);
constexpr int kPcmRate = 16000;
constexpr VideoRawType kI420 = 3;
constexpr AudioSampleSizeType kPcm16kMono = 0;

// CPU seconds per second of the window of a program playing a stream; 0
// when it could not be started or waited for.
double ProgramCpuPerSecond(const std::vector<std::string>& argv, std::chrono::seconds window);

// The reference player: ffmpeg decoding both streams of `input` (its
// options and -i) at their real pace, as the live players do, on one
// decoding thread as ours, with audio in our output format.
std::vector<std::string> FfmpegPlayout(const std::vector<std::string>& input);

// Counts what a player delivers instead of recording it; its audio output
// is simulated at the real rate of 16-bit mono PCM at pcmRate.
// Thread-safe: players call it from their own threads.
class CountingSink final : public RecordingPlayerSink
{
public:
    explicit CountingSink(int pcmRate);

    void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level) override;
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height, BYTE flag) override;

    std::atomic<size_t> pcmBytes{0};
    std::atomic<size_t> pictures{0};

private:
    SimulatedAudioDevice m_device;
};
