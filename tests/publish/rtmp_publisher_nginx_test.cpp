// The pre-encoded pusher against nginx's RTMP module, fed ffmpeg's ADTS and
// Annex B in real time, with ffprobe reading the stream back.
#include "publish/rtmp_publisher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>

#include "publish/adts_frame.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFixtureSeconds = 6;
constexpr DWORD kVideoFrameMs = 40;
const std::chrono::milliseconds kPatience(kPeerPatienceMs);

class RecordingPusherSink : public IRtmpPublisherSink
{
public:
    void OnPublisherStart(int nResult) override { starts.push_back(nResult); }
    void OnPublisherStop(int nReason) override { stops.push_back(nReason); }
    void OnPublisherReconnect(int nStatus) override
    {
        reconnects.push_back(nStatus);
        times.push_back(Clock::now());
    }

    std::vector<int> starts;
    std::vector<int> stops;
    std::vector<int> reconnects;
    std::vector<Clock::time_point> times;
};

// The fixtures' units with their times, handed to the pusher as they fall
// due, round after round.
class RealTimeFeeder
{
public:
    explicit RealTimeFeeder(const TempFolder& folder)
    {
        const std::string aac = folder / "a.aac";
        const std::string h264 = folder / "v.h264";
        Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-t", std::to_string(kFixtureSeconds),
                "-c:a", "aac", "-f", "adts", aac});
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", std::to_string(kFixtureSeconds), "-c:v",
                "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0", "-x264-params", "aud=1", "-f", "h264",
                h264});
        const std::string audio = ReadWholeFile(aac);
        for (size_t pos = 0; pos < audio.size();) {
            const DWORD len = AdtsFrameLength(reinterpret_cast<const BYTE*>(audio.data()) + pos,
                                              static_cast<DWORD>(audio.size() - pos));
            if (len == 0) {
                break;
            }
            const DWORD time = static_cast<DWORD>(m_units.size() * 1024 * 1000 / 44100);
            m_units.push_back({time, IRtmpPublisher::DATA_TYPE_AAC_ADTS, audio.substr(pos, len)});
            pos += len;
        }
        // x264 puts an access unit delimiter in front of each picture.
        const std::string video = ReadWholeFile(h264);
        const std::string delimiter("\0\0\0\1\x09", 5);
        DWORD time = 0;
        for (size_t pos = video.find(delimiter); pos != std::string::npos; time += kVideoFrameMs) {
            const size_t next = video.find(delimiter, pos + 1);
            m_units.push_back({time, IRtmpPublisher::DATA_TYPE_H264_ANNEXB, video.substr(pos, next - pos)});
            pos = next;
        }
        std::stable_sort(m_units.begin(), m_units.end(),
                         [](const Unit& a, const Unit& b) { return a.time < b.time; });
        m_start = Clock::now();
    }

    bool Ready() const { return m_units.size() > 100; }

    // Pumps the main thread and feeds until the predicate holds.
    bool FeedUntil(CRtmpPublisher& pusher, const std::function<bool()>& predicate)
    {
        return PumpMainUntil(
            [&] {
                Feed(pusher);
                return predicate();
            },
            kPatience);
    }

private:
    struct Unit
    {
        DWORD time;
        IRtmpPublisher::DataType type;
        std::string bytes;
    };

    void Feed(CRtmpPublisher& pusher)
    {
        const DWORD round = kFixtureSeconds * 1000;
        const auto now = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
        for (;; ++m_next) {
            const Unit& unit = m_units[m_next % m_units.size()];
            const DWORD time = unit.time + static_cast<DWORD>(m_next / m_units.size()) * round;
            if (time > now) {
                return;
            }
            pusher.SendData(time, reinterpret_cast<const BYTE*>(unit.bytes.data()),
                            static_cast<DWORD>(unit.bytes.size()), unit.type);
        }
    }

    std::vector<Unit> m_units;
    size_t m_next = 0;
    Clock::time_point m_start;
};

// ffprobe's view of the stream, read while the pusher keeps feeding it.
std::string Probe(RealTimeFeeder& feeder, CRtmpPublisher& pusher, const std::string& url, const TempFolder& folder)
{
    const std::string out = folder / "probe.txt";
    const pid_t pid = SpawnProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", url}, out);
    int status = 0;
    const bool ended = feeder.FeedUntil(pusher, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ReadWholeFile(out);
}

} // namespace

TEST(RtmpPublisherNginxTest, PushesAndReconnectsAfterAServerRestart)
{
    TempFolder folder;
    RealTimeFeeder feeder(folder);
    ASSERT_TRUE(feeder.Ready());
    auto nginx = std::make_unique<NginxRtmpPeer>();
    ASSERT_TRUE(nginx->Running());
    const std::string url = nginx->Url("pushed");
    RecordingPusherSink sink;
    {
        CRtmpPublisher pusher;
        ASSERT_EQ(0, pusher.Start(&sink, url, 3));
        ASSERT_TRUE(feeder.FeedUntil(pusher, [&] { return !sink.starts.empty(); }));
        ASSERT_EQ(std::vector<int>{0}, sink.starts);

        const std::string first = Probe(feeder, pusher, url, folder);
        EXPECT_NE(std::string::npos, first.find("h264,320,240")) << first;
        EXPECT_NE(std::string::npos, first.find("aac")) << first;

        nginx.reset();
        nginx = std::make_unique<NginxRtmpPeer>();
        ASSERT_TRUE(nginx->Running());
        ASSERT_TRUE(feeder.FeedUntil(pusher, [&] { return sink.reconnects.size() >= 2; }));
        EXPECT_EQ((std::vector<int>{1, 2}), sink.reconnects);
        ::testing::Test::RecordProperty(
            "reconnect_ms",
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(sink.times[1] - sink.times[0]).count()));

        const std::string second = Probe(feeder, pusher, url, folder);
        EXPECT_NE(std::string::npos, second.find("h264,320,240")) << second;
        EXPECT_NE(std::string::npos, second.find("aac")) << second;
        EXPECT_LE(pusher.GetCacheSize(), CRtmpPublisher::kMaxCacheSize);
        pusher.Stop();
        EXPECT_NE(0, pusher.SendData(0, reinterpret_cast<const BYTE*>("x"), 1, IRtmpPublisher::DATA_TYPE_AAC_ADTS));
    }
    EXPECT_TRUE(sink.stops.empty());
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}

TEST(RtmpPublisherNginxTest, RefusesAnAddressWithoutStreamAndDataBeforePublishing)
{
    RecordingPusherSink sink;
    CRtmpPublisher pusher;
    EXPECT_NE(0, pusher.Start(&sink, "rtmp://127.0.0.1/live/", 0));
    EXPECT_NE(0, pusher.Start(nullptr, "rtmp://127.0.0.1/live/s", 0));
    EXPECT_NE(0, pusher.SendData(0, reinterpret_cast<const BYTE*>("x"), 1, IRtmpPublisher::DATA_TYPE_AAC_ADTS));
}
