// Live play-out cost, in CPU milliseconds per second of live play. ffmpeg
// publishes 1280x720 H.264 at 25 fps with AAC to nginx-rtmp in real time;
// the RTMP live player joins through the facade (the service double answers
// the load balancer) and plays the stream into a sink whose audio output is
// simulated: pictures decoded to I420, audio to 16-kHz PCM. Beside it, from
// the same stream in the same run: ffmpeg decoding both streams into a null
// output. Each plays for the same wall-clock window, its start (join or
// probing) included: a live stream never ends, so ffmpeg would never exit on
// its own.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/playout_cpu.h"
#include "benchmarks/side_by_side.h"
#include "live/live_player_wrapper.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"

namespace {

// The published stream; ends with the program, the servers with it.
struct LiveStream
{
    ~LiveStream()
    {
        if (publisher > 0) {
            kill(publisher, SIGTERM);
            WaitProgram(publisher);
        }
    }

    TempFolder folder;
    NginxRtmpPeer nginx;
    std::unique_ptr<ServiceDouble> service;
    pid_t publisher = -1;
};

const LiveStream& GetStream()
{
    static const std::unique_ptr<LiveStream> stream = [] {
        auto s = std::make_unique<LiveStream>();
        const std::string flv = s->folder / "hd.flv";
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=1000:sample_rate=44100", "-t", "30", "-c:v", "libx264", "-preset", "veryfast", "-g",
                "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv", flv});
        s->publisher = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", flv, "-c",
                                     "copy", "-f", "flv", "-rtmp_playpath", "1.flv", s->nginx.Url("")});
        PumpMainUntil([&] { return s->nginx.ErrorLog().find("publish: name='1.flv'") != std::string::npos; },
                      std::chrono::seconds(60));
        // nginx sends no join result: a numeric server joins after its wait.
        s->service = std::make_unique<ServiceDouble>(
            s->nginx.Host(), R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" +
                                 s->nginx.Host() + R"("}}]})");
        return s;
    }();
    return *stream;
}

// CPU seconds per second of the window in our process, the join included;
// 0 when no picture or no audio came.
double OursCpuPerSecond(const LiveStream& stream)
{
    CountingSink sink(kPcmRate);
    const double start = ProcessCpuSeconds();
    auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "bench", stream.service->AlbAddress(), kI420,
                                                       kPcm16kMono, FALSE, "", "http://report/", FALSE, FALSE, 0);
    facade->Join(&sink, 3, "live", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    PumpMainUntil([] { return false; }, kPlayWindow);
    const double cpu = ProcessCpuSeconds() - start;
    facade->Leave(0);
    facade.reset();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
    FlushDeferredDeletes();
    FlushMainThreadDeletes();
    return sink.pictures > 0 && sink.pcmBytes > 0 ? cpu / kPlayWindow.count() : 0;
}

// Each iteration plays once with each, in turns, so that the load of a
// shared machine falls on both alike.
void BM_LivePlayoutCpu(benchmark::State& state)
{
    const LiveStream& stream = GetStream();
    std::vector<double> ours;
    std::vector<double> ffmpeg;
    for (auto _ : state) {
        ours.push_back(OursCpuPerSecond(stream));
        ffmpeg.push_back(
            ProgramCpuPerSecond(FfmpegPlayout({"-rtmp_playpath", "1.flv", "-i", stream.nginx.Url("")}), kPlayWindow));
        if (ours.back() == 0 || ffmpeg.back() == 0) {
            state.SkipWithError("a player did not play");
            return;
        }
        state.SetIterationTime(ours.back() * kPlayWindow.count());
    }
    state.counters["ours_cpu_ms_per_s"] = Median(ours) * 1e3;
    state.counters["ffmpeg_cpu_ms_per_s"] = Median(ffmpeg) * 1e3;
    state.counters["ratio"] = Median(ours) / Median(ffmpeg);
}
BENCHMARK(BM_LivePlayoutCpu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
