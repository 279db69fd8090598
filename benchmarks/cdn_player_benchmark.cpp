// Join to first picture of the CDN live player on loopback: nginx serves a
// stream that ffmpeg publishes; the player joins and decodes until its sink
// receives the first picture. ffmpeg reading the same stream to its first
// decoded picture is the reference (process start included).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <memory>
#include <string>

#include "benchmarks/side_by_side.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/live_player_wrapper.h"
#include "tests/support/child_process.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/rtmp_test_peers.h"

namespace {

struct Stream
{
    Stream()
    {
        flv = MakeAvFlv(folder, 4);
        publisher = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", flv, "-c",
                                  "copy", "-f", "flv", nginx.Url("s1")});
        ready = PumpMainUntil([&] { return nginx.ErrorLog().find("publish: name='s1'") != std::string::npos; },
                              std::chrono::seconds(60));
    }
    ~Stream()
    {
        kill(publisher, SIGTERM);
        WaitProgram(publisher);
    }

    TempFolder folder;
    NginxRtmpPeer nginx;
    std::string flv;
    pid_t publisher = -1;
    bool ready = false;
};

// A facade that takes the player's reports and passes nothing on.
class QuietFacade : public CLivePlayerWrapper
{
public:
    QuietFacade() : CLivePlayerWrapper(1, 2, "u", "http://alb", 0, 0, FALSE, "", "", FALSE, FALSE, 0) {}
    void OnJoin(RET_CODE, const std::string&) override {}
};

void BM_CdnPlayerJoinToFirstPicture(benchmark::State& state)
{
    static Stream stream;
    if (!stream.ready) {
        state.SkipWithError("nginx has no stream");
        return;
    }
    bool pictured = true;
    auto ours = [&] {
        QuietFacade facade;
        RecordingPlayerSink sink;
        UserStatus status;
        CRtmpCDNPlayer player(1, 2, "u", "", 0, 0, FALSE, "", FALSE, FALSE, 0, stream.nginx.Url("s1"));
        player.RegisterWrapper(&facade, "", "", 0, status);
        player.Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
        pictured &= PumpMainUntil([&] { return sink.Count("OnVideo") > 0; }, std::chrono::seconds(30));
        player.Leave(0);
    };
    auto reference = [&] {
        Ffmpeg({"-threads", "1", "-i", stream.nginx.Url("s1"), "-frames:v", "1", "-f", "null", "-"});
    };
    RunSideBySide(state, ours, reference);
    if (!pictured)
        state.SkipWithError("no picture");
}
BENCHMARK(BM_CdnPlayerJoinToFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
