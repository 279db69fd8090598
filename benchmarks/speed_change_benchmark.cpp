// How long a change of speed holds the recorded-session player's thread
// (the application's JS thread). The sound the output holds at the old
// speed (a second of it, as the sound lead keeps it) is not heard yet and
// goes through SoundTouch again at the new one. Ours hands it back to the
// sound feed's own thread (CSoundFeed::Speed, as the player does) and
// returns; the feed does the SoundTouch work. Beside it the way before,
// which did that work on the player's thread a step's share a step
// (CSoundStretch), each at the thread's next turn: the change's own step,
// and, as a counter, all its steps together (what the player's thread did
// at once before steps). The CPU time of the calling thread, so that other
// load on the machine does not stretch either side; ours in wall time too,
// as a counter, which counts a wait on the feed's lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_time.h"
#include "benchmarks/side_by_side.h"
#include "media/codec/uni_audio_decoder.h"
#include "playback/player/sound_feed.h"
#include "playback/player/sound_stretch.h"
#include "playback/reader/sound_lead.h"
#include "tests/media/codec_media.h"
#include "tests/playback/player_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// The sound as the tests play it (PlayerSink): 16 kHz mono.
constexpr DWORD kRate = 16000;
// An AAC frame of 44.1 kHz sound, in milliseconds.
constexpr double kFrameMs = 1024 * 1000.0 / 44100;

// A voice-like sweep as ADTS frames, made by ffmpeg once.
const std::vector<std::vector<uint8_t>>& Frames()
{
    static const std::vector<std::vector<uint8_t>> frames = [] {
        TempFolder folder;
        const std::string aac = folder.Path() + "/sweep.aac";
        Ffmpeg({"-f", "lavfi", "-i", "aevalsrc='0.3*sin(2*PI*(200+300*sin(3*t))*t)':s=44100", "-t", "20", "-c:a",
                "aac", "-f", "adts", aac});
        return SplitAdts(ReadWholeFile(aac));
    }();
    return frames;
}

// The application's output: it keeps what it is given and plays nothing
// meanwhile, so that the feed fills it to its lead and stops there.
class HoldingSink : public PlayerSink
{
public:
    void OnAudio(DWORD, const BYTE*, DWORD dwLength, WORD) override { m_held += dwLength; }
    DWORD OnGetAudioDataSize() override { return m_held; }
    void OnAudioReset() override { m_held = 0; }
    double HeldMs() const { return m_held / kBytesPerMs; }

private:
    std::atomic<DWORD> m_held{0};
};

void WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Ours: the feed plays at `from` until the output holds its second, then
// the change; the CPU seconds the change took on this thread, and its wall
// seconds in `walls`.
double ThroughTheFeed(CSoundFeed& feed, HoldingSink& sink, double from, double to, std::vector<double>& walls)
{
    feed.Restart(0);
    sink.OnAudioReset();
    feed.Speed(from);
    for (size_t i = 0; i < Frames().size() && i * kFrameMs < 1000 * from + 500; ++i) {
        feed.Add(static_cast<DWORD>(i * kFrameMs), std::string(Frames()[i].begin(), Frames()[i].end()));
    }
    WaitUntil([&] { return !feed.Waiting() || sink.HeldMs() >= kSoundLeadMs; });
    const auto wallStart = std::chrono::steady_clock::now();
    const double start = ThreadCpuSeconds();
    feed.Speed(to);
    const double took = ThreadCpuSeconds() - start;
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    // The feed hands the sound on at the new speed meanwhile, up to the
    // output's lead.
    WaitUntil([&] { return !feed.Waiting() || sink.HeldMs() >= kSoundLeadMs; });
    return took;
}

// The way before: the sound not heard yet, as decoded, through SoundTouch
// a step's share a step; the CPU seconds of the first step (the change's
// own), and of all of them in `all`.
double StepByStep(const std::vector<std::vector<short>>& unheard, double to, std::vector<double>& all)
{
    CSoundStretch stretch(kRate, 1);
    stretch.Start(to);
    double at = 0;
    for (const std::vector<short>& piece : unheard) {
        stretch.Add(at, reinterpret_cast<const BYTE*>(piece.data()), static_cast<DWORD>(piece.size() * 2));
        at += piece.size() * 1000.0 / kRate;
    }
    std::vector<BYTE> output;
    const CSoundStretch::Hand hand = [&](double, const BYTE* pcm, DWORD length) {
        output.insert(output.end(), pcm, pcm + length);
    };
    double first = -1;
    double sum = 0;
    while (stretch.Waiting()) {
        const double start = ThreadCpuSeconds();
        stretch.Stretch(hand);
        const double took = ThreadCpuSeconds() - start;
        first = first < 0 ? took : first;
        sum += took;
    }
    all.push_back(sum);
    return first;
}

// The second of sound the output held, of the recording at `from`, decoded
// as the player decodes it.
std::vector<std::vector<short>> Decoded(double from)
{
    IUniAudioDecoder* decoder = CreateUniAudioDecode(IUniAudioDecoder::kAac, kRate, 1);
    std::vector<std::vector<short>> pieces;
    for (size_t i = 0; i < Frames().size() && i * kFrameMs < 1000 * from; ++i) {
        std::vector<uint8_t> frame = Frames()[i];
        unsigned char* pcm = nullptr;
        unsigned int length = 0;
        unsigned short level = 0;
        if (decoder->Decode(frame.data(), static_cast<int>(frame.size()), pcm, length, level) == 0 && pcm) {
            const auto* samples = reinterpret_cast<const short*>(pcm);
            pieces.emplace_back(samples, samples + length / 2);
        }
    }
    DestroyUniAudioDecode(decoder);
    return pieces;
}

// Arguments: the old speed and the new one, in hundredths.
void BM_SpeedChangeHold(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0)) / 100;
    const double to = static_cast<double>(state.range(1)) / 100;
    const std::vector<std::vector<short>> unheard = Decoded(from);
    HoldingSink sink;
    CSoundFeed feed(kRate, 1);
    feed.SetSink(&sink);
    feed.UseDecoder(CreateUniAudioDecode(IUniAudioDecoder::kAac, kRate, 1));
    std::vector<double> walls;
    std::vector<double> all;
    RunSideBySide(
        state, [&] { return ThroughTheFeed(feed, sink, from, to, walls); },
        [&] { return StepByStep(unheard, to, all); });
    state.counters["ours_wall_ms"] = Median(walls) * 1e3;
    state.counters["ref_all_ms"] = Median(all) * 1e3;
    feed.SetSink(nullptr);
}

BENCHMARK(BM_SpeedChangeHold)
    ->ArgNames({"from", "to"})
    ->Args({100, 125})
    ->Args({100, 400})
    ->Args({200, 300})
    ->Args({400, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
