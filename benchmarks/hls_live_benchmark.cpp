// The HLS live player on loopback: ffmpeg makes a live HLS stream of
// 1280x720 H.264 at 25 fps with AAC in real time (1-s segments), the
// service double serves its folder and the command channel. Join to the
// first decoded picture next to `ffmpeg -frames:v 1` on the same playlist
// (process start and probing included; our leaving is not timed); play-out
// CPU per second next to ffmpeg decoding both streams of the same segments
// in real time over the same wall-clock window, the start included.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/playout_cpu.h"
#include "benchmarks/side_by_side.h"
#include "live/hls/hls_live_player.h"
#include "live/live_player_wrapper.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::chrono::seconds kWait(60);

// The live stream and its server; end with the program.
struct LiveStream
{
    ~LiveStream()
    {
        if (maker > 0) {
            kill(maker, SIGTERM);
            WaitProgram(maker);
        }
    }
    std::string Playlist() const
    {
        return "http://" + host + ":" + std::to_string(service->HttpPort()) + "/pddata/index.m3u8";
    }
    // The double reports every request; read them so its pipe never fills.
    void DropEvents() const
    {
        while (!service->Next(0).event.empty()) {
        }
    }

    TempFolder source;
    TempFolder live;
    std::string host = OwnLoopbackAddress();
    std::unique_ptr<ServiceDouble> service;
    pid_t maker = -1;
};

// Null when the stream or its server did not start.
const LiveStream* GetStream()
{
    static const std::unique_ptr<LiveStream> stream = [] {
        auto s = std::make_unique<LiveStream>();
        const std::string mp4 = s->source / "hd.mp4";
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=1000:sample_rate=44100", "-t", "20", "-c:v", "libx264", "-preset", "veryfast", "-g",
                "25", "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", mp4});
        s->maker = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", mp4, "-c",
                                 "copy", "-f", "hls", "-hls_time", "1", "-hls_list_size", "3", "-hls_flags",
                                 "delete_segments", s->live / "index.m3u8"});
        if (!PumpMainUntil([&] { return std::filesystem::exists(s->live / "index3.ts"); }, kWait))
            return std::unique_ptr<LiveStream>();
        s->service = std::make_unique<ServiceDouble>(
            s->host, R"({"relay": {"pages": ")" + s->live.Path() +
                         R"("}, "hls": {"join": {"result": 0, "sessionid": 9, "streamurl": "/pddata/index.m3u8"}}})");
        return s->service->Running() ? std::move(s) : std::unique_ptr<LiveStream>();
    }();
    return stream.get();
}

class QuietFacade : public CLivePlayerWrapper
{
public:
    QuietFacade() : CLivePlayerWrapper(3, 7, "bench", "http://alb/", 0, 0, FALSE, "", "", FALSE, FALSE, 0) {}
    void OnJoin(RET_CODE, const std::string&) override {}
    void SetUserStatus(UserStatus&) override {}
};

// One join of the HLS live player, left and deleted when it ends.
class Viewer
{
public:
    explicit Viewer(const LiveStream& stream) : m_stream(stream)
    {
        m_player = std::make_unique<CHlsLivePlayer>(3, 7, "bench", "alb", kI420, kPcm16kMono, FALSE, m_cache.Path(),
                                                    FALSE, FALSE, IRtmpPlayer::RATE_Normal);
        ServerPortConfig ports;
        ports.wHttpPort = stream.service->HttpPort();
        ports.wWsPort = stream.service->WsPort();
        m_player->SetPortConfig(ports);
        m_player->RegisterWrapper(&m_facade, stream.host, "top1", FALSE, UserStatus());
        joined = m_player->Join(&sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE) == RV_OK;
    }
    ~Viewer()
    {
        m_player.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
        m_stream.DropEvents();
    }

    CountingSink sink{kPcmRate};
    bool joined = false;

private:
    const LiveStream& m_stream;
    TempFolder m_cache;
    QuietFacade m_facade;
    std::unique_ptr<CHlsLivePlayer> m_player;
};

void BM_HlsLiveJoinToFirstPicture(benchmark::State& state)
{
    if (GetStream() == nullptr) {
        state.SkipWithError("no live stream");
        return;
    }
    const LiveStream& stream = *GetStream();
    bool pictured = true;
    auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        Viewer viewer(stream);
        pictured &= viewer.joined && PumpMainUntil([&] { return viewer.sink.pictures > 0; }, kWait);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto reference = [&] {
        Ffmpeg({"-threads", "1", "-i", stream.Playlist(), "-frames:v", "1", "-f", "null", "-"});
        stream.DropEvents();
    };
    RunSideBySide(state, ours, reference);
    if (!pictured)
        state.SkipWithError("no picture");
}
BENCHMARK(BM_HlsLiveJoinToFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// CPU seconds per second of the window in our process, the join included;
// 0 when no picture or no audio came.
double OursCpuPerSecond(const LiveStream& stream)
{
    const double start = ProcessCpuSeconds();
    Viewer viewer(stream);
    PumpMainUntil([] { return false; }, kPlayWindow);
    const double cpu = ProcessCpuSeconds() - start;
    return viewer.sink.pictures > 0 && viewer.sink.pcmBytes > 0 ? cpu / kPlayWindow.count() : 0;
}

// Each iteration plays once with each, in turns, so that the load of a
// shared machine falls on both alike. ffmpeg starts, as ours, at the newest
// two segments.
void BM_HlsLivePlayoutCpu(benchmark::State& state)
{
    if (GetStream() == nullptr) {
        state.SkipWithError("no live stream");
        return;
    }
    const LiveStream& stream = *GetStream();
    std::vector<double> ours;
    std::vector<double> ffmpeg;
    for (auto _ : state) {
        ours.push_back(OursCpuPerSecond(stream));
        ffmpeg.push_back(ProgramCpuPerSecond(FfmpegPlayout({"-live_start_index", "-2", "-i", stream.Playlist()}),
                                             kPlayWindow));
        stream.DropEvents();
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
BENCHMARK(BM_HlsLivePlayoutCpu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
