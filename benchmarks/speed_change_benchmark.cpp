// How long a change of speed holds the recorded-session player's thread,
// counting the SoundTouch work: the sound the output held at the old speed
// (a second of it, as the sound lead keeps it) is not heard yet and goes
// through SoundTouch again at the new one. Ours puts it through a step's
// share a step (CSoundStretch, as the player does), each step timed, the
// longest reported; beside it the way of the main before, which put all of
// it through in the change's own step, piece by piece as decoded. Every
// piece that comes out is handed to a sink that copies it, as the audio
// output does. The CPU time of the thread, so that other load on the
// machine does not stretch either side.
#include <benchmark/benchmark.h>

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/cpu_time.h"
#include "benchmarks/side_by_side.h"
#include "playback/player/sound_stretch.h"

namespace {

constexpr DWORD kRate = 16000;
// The decoder hands an AAC frame's sound at a time.
constexpr unsigned kPieceFrames = 371;
constexpr double kTwoPi = 6.283185307179586;

// The pieces of `ms` of the recording's sound (a voice-like sweep with
// noise), as decoded, 16 kHz mono.
std::vector<std::vector<short>> Pieces(double ms)
{
    std::vector<std::vector<short>> pieces;
    const auto frames = static_cast<unsigned>(ms * kRate / 1000);
    unsigned seed = 1;
    for (unsigned done = 0; done < frames; done += kPieceFrames) {
        std::vector<short>& piece = pieces.emplace_back(std::min(kPieceFrames, frames - done));
        for (size_t i = 0; i < piece.size(); ++i) {
            const double t = static_cast<double>(done + i) / kRate;
            seed = seed * 1103515245 + 12345;
            piece[i] = static_cast<short>(6000 * std::sin(kTwoPi * (200 + 300 * std::sin(3 * t)) * t) +
                                          static_cast<int>(seed >> 20 & 1023) - 512);
        }
    }
    return pieces;
}

// What the audio output does with a piece: keeps a copy.
class CopyingSink
{
public:
    void Take(const BYTE* pcm, DWORD length)
    {
        if (m_used + length > m_held.size()) {
            m_used = 0;
        }
        std::memcpy(m_held.data() + m_used, pcm, length);
        m_used += length;
    }

private:
    std::vector<BYTE> m_held = std::vector<BYTE>(kRate * 2 * 8);
    size_t m_used = 0;
};

// The main before: each piece of the sound not heard yet through
// SoundTouch at once, all in the change's step; its seconds.
double WholeAtOnce(const std::vector<std::vector<short>>& unheard, double speed, CopyingSink& sink)
{
    soundtouch::SoundTouch soundTouch;
    soundTouch.setSampleRate(kRate);
    soundTouch.setChannels(1);
    soundTouch.setTempoChange((speed - 1) * 100);
    soundTouch.setPitchSemiTones(0);
    soundTouch.setRateChange(0);
    soundTouch.setSetting(SETTING_USE_AA_FILTER, 1);
    const double start = ThreadCpuSeconds();
    for (const std::vector<short>& piece : unheard) {
        const auto frames = static_cast<unsigned>(piece.size());
        std::vector<float> buffer(piece.begin(), piece.end());
        soundTouch.putSamples(buffer.data(), frames);
        std::vector<short> out(buffer.size());
        while (const unsigned n = soundTouch.receiveSamples(buffer.data(), frames)) {
            for (size_t i = 0; i < n; ++i) {
                const float v = buffer[i];
                out[i] = static_cast<short>(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : v));
            }
            sink.Take(reinterpret_cast<const BYTE*>(out.data()), n * 2);
        }
    }
    return ThreadCpuSeconds() - start;
}

// Ours: the same given to the player's stretch, put through a step's share
// a step; the seconds of the longest step.
double StepByStep(const std::vector<std::vector<short>>& unheard, double speed, CopyingSink& sink)
{
    CSoundStretch stretch(kRate, 1);
    stretch.Start(speed);
    double longest = 0;
    double start = ThreadCpuSeconds();
    double at = 0;
    for (const std::vector<short>& piece : unheard) {
        stretch.Add(at, reinterpret_cast<const BYTE*>(piece.data()), static_cast<DWORD>(piece.size() * 2));
        at += piece.size() * 1000.0 / kRate;
    }
    const CSoundStretch::Hand hand = [&](double, const BYTE* pcm, DWORD length) { sink.Take(pcm, length); };
    while (stretch.Waiting()) {
        stretch.Stretch(hand);
        const double now = ThreadCpuSeconds();
        longest = std::max(longest, now - start);
        start = now;
    }
    return longest;
}

// Arguments: the old speed and the new one, in hundredths.
void BM_SpeedChangeLongestStep(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0)) / 100;
    const double to = static_cast<double>(state.range(1)) / 100;
    // The second of sound the output held, of the recording at the old speed.
    const std::vector<std::vector<short>> unheard = Pieces(1000 * from);
    CopyingSink sink;
    RunSideBySide(
        state, [&] { return StepByStep(unheard, to, sink); }, [&] { return WholeAtOnce(unheard, to, sink); });
}

BENCHMARK(BM_SpeedChangeLongestStep)
    ->ArgNames({"from", "to"})
    ->Args({100, 125})
    ->Args({100, 400})
    ->Args({200, 300})
    ->Args({400, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
