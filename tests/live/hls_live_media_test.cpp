#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/hls/hls_live_player.h"
#include "live/live_player_wrapper.h"
#include "tests/live/quiet_facade.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/service_double.h"
#include "tests/support/simulated_audio_device.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kSegmentToneHz = 1000;
// Audio sample size type 0: 16000 Hz mono PCM out.
constexpr int kOutRate = 16000;

// Keeps what the media checks need, not every picture's bytes.
class MediaSink : public RecordingPlayerSink
{
public:
    void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level) override
    {
        RecordingPlayerSink::OnAudio(timestamp, nullptr, length, level);
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto* samples = reinterpret_cast<const int16_t*>(pcm);
        m_pcm.insert(m_pcm.end(), samples, samples + length / 2);
    }
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height, BYTE flag) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.push_back({timestamp, width, height, Md5Hex(data, length)});
        (void)flag;
    }

    struct Picture
    {
        DWORD ts;
        DWORD width;
        DWORD height;
        std::string md5;
    };
    std::vector<Picture> Pictures()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    std::vector<int16_t> Pcm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pcm;
    }

private:
    std::mutex m_mutex;
    std::vector<int16_t> m_pcm;
    std::vector<Picture> m_pictures;
};

// The double serving folder under /pddata/ and joining players to the
// stream /pddata/index.m3u8; joinMore: more members of the join result.
std::unique_ptr<ServiceDouble> HlsStreamDouble(const std::string& host, const std::string& folder,
                                               const std::string& joinMore = "")
{
    return std::make_unique<ServiceDouble>(
        host, R"({"relay": {"pages": ")" + folder +
                  R"("}, "hls": {"join": {"result": 0, "sessionid": 9, "streamurl": "/pddata/index.m3u8")" +
                  joinMore + "}}}");
}

// A player of the double's session, not joined yet; rawType: the
// application's video type.
std::unique_ptr<CHlsLivePlayer> MakeHlsPlayer(const ServiceDouble& service, const std::string& host,
                                              CLivePlayerWrapper& facade, VideoRawType rawType,
                                              const std::string& cacheFolder)
{
    auto player = std::make_unique<CHlsLivePlayer>(3, 7, "Ann", "alb", rawType, 0, FALSE, cacheFolder, FALSE, FALSE,
                                                   IRtmpPlayer::RATE_Normal);
    ServerPortConfig ports;
    ports.wHttpPort = service.HttpPort();
    ports.wWsPort = service.WsPort();
    player->SetPortConfig(ports);
    player->RegisterWrapper(&facade, host, "top1", FALSE, UserStatus());
    return player;
}

// The player goes, then the double's connections close; their deferred
// deletions run before the test ends.
void EndHlsSession(std::unique_ptr<CHlsLivePlayer>& player, std::unique_ptr<ServiceDouble>& service)
{
    player.reset();
    service.reset();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
    FlushDeferredDeletes();
    FlushMainThreadDeletes();
}

// A pure tone's frequency from its zero crossings.
double ToneFrequency(const std::vector<int16_t>& pcm, int rate)
{
    size_t crossings = 0;
    for (size_t i = 1; i < pcm.size(); ++i)
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    return crossings / 2.0 / (static_cast<double>(pcm.size()) / rate);
}

int SegmentNumber(const std::string& path)
{
    const size_t digits = path.find_first_of("0123456789", path.rfind('/'));
    return std::atoi(path.c_str() + digits);
}

// An audio output that starts late: its clock stands until Start, then
// runs at the real pace from where it stood.
class LateAudioClock
{
public:
    std::chrono::steady_clock::time_point Now() const
    {
        const int64_t lag = m_lagNs;
        if (lag < 0)
            return m_standsAt;
        return std::chrono::steady_clock::now() - std::chrono::nanoseconds(lag);
    }
    void Start() { m_lagNs = (std::chrono::steady_clock::now() - m_standsAt).count(); }

private:
    const std::chrono::steady_clock::time_point m_standsAt = std::chrono::steady_clock::now();
    std::atomic<int64_t> m_lagNs{-1};
};

// Notes, as each picture arrives, the timestamp of the audio being heard
// then: that of the PCM block playing, plus what of it has played.
class HeardAudioSink : public RecordingPlayerSink
{
public:
    HeardAudioSink(SimulatedAudioDevice& device, int bytesPerMs) : m_device(device), m_bytesPerMs(bytesPerMs)
    {
        SetAudioDevice(&device);
    }
    void OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.push_back({timestamp, m_device.PushedBytes()});
        RecordingPlayerSink::OnAudio(timestamp, pcm, length, level);
    }
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD, DWORD, BYTE) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.push_back({timestamp, HeardLocked(), Md5Hex(data, length)});
    }

    struct Picture
    {
        DWORD ts;
        // -1 while no audio reached the output.
        int64_t heard;
        std::string md5;
    };
    std::vector<Picture> Pictures()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    // The timestamp of the first PCM the output got; -1 while none came.
    int64_t FirstAudioTs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks.empty() ? -1 : m_blocks.front().ts;
    }

private:
    struct Block
    {
        DWORD ts;
        size_t firstByte;
    };
    int64_t HeardLocked()
    {
        const size_t played = m_device.PushedBytes() - m_device.QueuedBytes();
        for (auto block = m_blocks.rbegin(); block != m_blocks.rend(); ++block) {
            if (block->firstByte <= played)
                return block->ts + static_cast<int64_t>((played - block->firstByte) / m_bytesPerMs);
        }
        return -1;
    }

    SimulatedAudioDevice& m_device;
    const int m_bytesPerMs;
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    std::vector<Picture> m_pictures;
};

}  // namespace

// One 2-s segment of baseline H.264 (no reordering) whose audio begins
// half a second after the video, served by the double with the command
// channel; no later segment comes to wake video that waits for the audio
// clock to start. Its only key frame is the first, so a busy decoding
// thread never skips frames up to a newer one.
class HlsLateAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(FfmpegErrors({"-f", "lavfi", "-t", "2", "-i", "testsrc=size=160x120:rate=25", "-itsoffset", "0.5",
                                "-f", "lavfi", "-t", "1.5", "-i", "sine=frequency=1000:sample_rate=44100", "-c:v",
                                "libx264", "-profile:v", "baseline", "-bf", "0", "-g", "50", "-keyint_min", "50",
                                "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time",
                                "2", "-hls_list_size", "0", m_stream / "index.m3u8"}),
                  "");
        const std::string md5 = m_stream / "index0.md5";
        ASSERT_EQ(FfmpegErrors({"-i", m_stream / "index0.ts", "-map", "0:v", "-pix_fmt", "yuv420p", "-f", "framemd5",
                                md5}),
                  "");
        m_frames = ReadFrameMd5(md5);
        ASSERT_EQ(m_frames.size(), 50u);
        m_service = HlsStreamDouble(m_host, m_stream.Path());
        ASSERT_TRUE(m_service->Running());
    }
    void TearDown() override { EndHlsSession(m_player, m_service); }

    // Joins with the audio closed or open.
    void Join(IRtmpPlayerSink& sink, BOOL audioClosed)
    {
        m_player = MakeHlsPlayer(*m_service, m_host, m_facade, 3, m_cache.Path());
        m_player->CloseAudio(audioClosed);
        ASSERT_EQ(m_player->Join(&sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    }

    // The segment's pictures, as ffmpeg decodes them.
    std::vector<std::string> m_frames;

private:
    TempFolder m_stream;
    TempFolder m_cache;
    const std::string m_host = OwnLoopbackAddress();
    std::unique_ptr<ServiceDouble> m_service;
    QuietFacade m_facade;
    std::unique_ptr<CHlsLivePlayer> m_player;
};

// The audio output starts only once the first audio waits in it. Every
// picture arrives after the audio of its time is heard, and all arrive, in
// order.
TEST_F(HlsLateAudioTest, EachPictureWaitsForItsAudioAndNoneIsLost)
{
    LateAudioClock audioClock;
    SimulatedAudioDevice device(kOutRate, 1, [&audioClock] { return audioClock.Now(); });
    // 16-bit mono.
    HeardAudioSink sink(device, kOutRate * 2 / 1000);
    Join(sink, FALSE);
    // The output is full and plays nothing yet: only the video before the
    // first audio may leave.
    ASSERT_TRUE(PumpMainUntil([&] { return device.QueueLength() >= 10; }, kWait));
    audioClock.Start();
    EXPECT_TRUE(PumpMainUntil([&] { return sink.Pictures().size() >= m_frames.size(); }, kWait))
        << sink.Pictures().size() << " pictures";
    TearDown();

    // The clock is the start of the last audio frame taken, which is set
    // just before that frame's PCM reaches the output: a picture may come
    // up to one AAC frame (23 ms at 44100 Hz) ahead of the audio heard, and
    // those up to the first audio as soon as it is taken.
    constexpr int64_t kAacFrameMs = 24;
    const int64_t firstAudio = sink.FirstAudioTs();
    ASSERT_GE(firstAudio, 0);
    std::vector<std::string> md5s;
    for (const HeardAudioSink::Picture& picture : sink.Pictures()) {
        md5s.push_back(picture.md5);
        const int64_t heard = picture.heard >= 0 ? picture.heard : firstAudio;
        EXPECT_LE(static_cast<int64_t>(picture.ts), heard + kAacFrameMs) << "picture " << md5s.size();
    }
    EXPECT_EQ(md5s, m_frames);
}

// Closed audio is dropped at its own pace, and the video follows that
// clock to the end: nothing is heard, every picture arrives, in order.
TEST_F(HlsLateAudioTest, VideoFollowsClosedAudioToTheEnd)
{
    SimulatedAudioDevice device(kOutRate, 1);
    HeardAudioSink sink(device, kOutRate * 2 / 1000);
    Join(sink, TRUE);
    EXPECT_TRUE(PumpMainUntil([&] { return sink.Pictures().size() >= m_frames.size(); }, kWait))
        << sink.Pictures().size() << " pictures";
    TearDown();

    std::vector<std::string> md5s;
    for (const HeardAudioSink::Picture& picture : sink.Pictures())
        md5s.push_back(picture.md5);
    EXPECT_EQ(md5s, m_frames);
    EXPECT_EQ(sink.Count("OnAudio"), 0u);
}

// ffmpeg makes a live HLS stream in real time (1-s segments, three listed,
// old ones deleted late enough to compare with); the double serves its
// folder and runs the command channel.
TEST(HlsLiveMediaTest, PlaysALiveStreamFromItsNewestSegments)
{
    TempFolder live;
    const pid_t ffmpeg = SpawnProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
         "lavfi", "-i", "sine=frequency=" + std::to_string(kSegmentToneHz) + ":sample_rate=44100", "-t", "14", "-c:v",
         "libx264", "-profile:v", "baseline", "-bf", "0", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "3", "-hls_flags",
         "delete_segments", "-hls_delete_threshold", "30", live / "index.m3u8"});
    ASSERT_GT(ffmpeg, 0);
    ASSERT_TRUE(PumpMainUntil([&] { return std::filesystem::exists(live / "index4.ts"); }, kWait));

    const std::string host = OwnLoopbackAddress();
    auto service = HlsStreamDouble(host, live.Path());
    ASSERT_TRUE(service->Running());
    TempFolder cache;
    QuietFacade facade;
    MediaSink sink;
    SimulatedAudioDevice device(kOutRate, 1);
    sink.SetAudioDevice(&device);
    // Raw type 3: I420 pictures, as ffmpeg's yuv420p.
    auto player = MakeHlsPlayer(*service, host, facade, 3, cache.Path());
    ASSERT_EQ(player->Join(&sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);

    TempFolder fetched;
    std::vector<std::string> segments;
    std::vector<std::chrono::steady_clock::time_point> polls;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (std::chrono::steady_clock::now() < until) {
        const ServiceDouble::Event e = service->Await("page", 500);
        if (e.text.rfind("pddata/index.m3u8?sessionid=9&t=", 0) == 0) {
            polls.push_back(e.when);
        } else if (e.text.find(".ts") != std::string::npos) {
            segments.push_back(e.text);
            // ffmpeg deletes old segments: keep each as it is fetched.
            const std::string name = e.text.substr(e.text.rfind('/') + 1);
            std::filesystem::copy_file(live / name, fetched / name);
        }
    }
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Pictures().size() >= 50; }, kWait))
        << sink.Pictures().size() << " pictures, " << sink.Pcm().size() << " samples";
    player.reset();
    kill(ffmpeg, SIGTERM);
    WaitProgram(ffmpeg);
    EndHlsSession(player, service);

    // The newest two first, then each new one once, in order.
    ASSERT_GE(segments.size(), 4u);
    EXPECT_GE(SegmentNumber(segments[0]), 3);
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_EQ(SegmentNumber(segments[i]), SegmentNumber(segments[i - 1]) + 1) << segments[i];
    // A 1-s target duration is polled a quarter second after each answer.
    // The double answers after it notes a request, so by its own clock the
    // next one comes at least that much later, however loaded the machine.
    ASSERT_GE(polls.size(), 8u);
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i] - polls[i - 1], std::chrono::milliseconds(250));
    EXPECT_EQ(sink.Calls("OnPublish").at(0).args, std::vector<std::string>{"1"});

    // The tone, in the configured format (a wrong rate would move it).
    const std::vector<int16_t> pcm = sink.Pcm();
    ASSERT_GT(pcm.size(), static_cast<size_t>(kOutRate));
    const std::vector<int16_t> middle(pcm.begin() + pcm.size() / 4, pcm.end() - pcm.size() / 4);
    EXPECT_NEAR(ToneFrequency(middle, kOutRate), kSegmentToneHz, kSegmentToneHz * 0.02);

    // Every picture is ffmpeg's own frame of the segments fetched, in order
    // (frames of the last segments may still wait in the queues).
    std::vector<std::string> expected;
    for (const std::string& segment : segments) {
        const std::string md5 = fetched / (std::to_string(SegmentNumber(segment)) + ".md5");
        ASSERT_EQ(FfmpegErrors({"-y", "-i", fetched / segment.substr(segment.rfind('/') + 1), "-map", "0:v",
                                "-pix_fmt", "yuv420p", "-f", "framemd5", md5}),
                  "");
        for (const std::string& sum : ReadFrameMd5(md5))
            expected.push_back(sum);
    }
    size_t at = 0;
    DWORD lastTs = 0;
    for (const MediaSink::Picture& picture : sink.Pictures()) {
        EXPECT_EQ(picture.width, 320u);
        EXPECT_EQ(picture.height, 240u);
        EXPECT_GE(picture.ts, lastTs);
        lastTs = picture.ts;
        const auto found = std::find(expected.begin() + at, expected.end(), picture.md5);
        ASSERT_NE(found, expected.end()) << "picture at " << picture.ts << " out of order or not ffmpeg's";
        at = found - expected.begin() + 1;
    }
}

namespace {

// Takes audio only once opened, and holds the video output thread in the
// first picture until released, so that a test chooses what happens
// meanwhile.
class HeldVideoSink : public RecordingPlayerSink
{
public:
    void OpenAudio() { m_audioOpen = true; }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_holdLock);
            m_released = true;
        }
        m_holdWake.notify_all();
    }
    int OnGetAudioQueueLen() override { return m_audioOpen ? 0 : 10; }
    void OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height, BYTE flag) override
    {
        RecordingPlayerSink::OnVideo(timestamp, data, length, width, height, flag);
        std::unique_lock<std::mutex> lock(m_holdLock);
        m_holdWake.wait_for(lock, kWait, [this] { return m_released; });
    }

private:
    std::atomic<bool> m_audioOpen{false};
    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    bool m_released = false;
};

void WritePlaylist(const std::string& path, const std::vector<std::string>& segments)
{
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (const std::string& segment : segments)
        text += "#EXTINF:1,\n" + segment + "\n";
    WriteWholeFile(path, text);
}

}  // namespace

// A rate switch while the old stream's key frame is on its way out: the new
// stream's video still waits for a key frame of its own. The old stream's
// pictures all leave at once (its audio starts at 100 s), and the video
// output thread is held in the first of them while the player switches and
// queues the new stream, whose first segment holds inter frames only.
TEST(HlsLiveMediaTest, AfterARateSwitchVideoWaitsForTheNewStreamsKeyFrame)
{
    TempFolder stream;
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-profile:v", "baseline", "-bf", "0", "-g", "25",
                                           "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p"};
    const auto encode = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), h264.begin(), h264.end());
        args.insert(args.end(), more.begin(), more.end());
        return FfmpegErrors(args);
    };
    // Two groups of 25 frames from 1.4 s.
    ASSERT_EQ(encode({"-f", "lavfi", "-t", "2", "-i", "testsrc=size=160x120:rate=25", "-itsoffset", "100", "-f",
                      "lavfi", "-t", "2", "-i", "sine=frequency=1000:sample_rate=44100"},
                     {"-c:a", "aac", "-f", "mpegts", stream / "seg0.ts"}),
              "");
    // From 51.4 s: a second without its key frame, then one that starts
    // with one.
    ASSERT_EQ(encode({"-f", "lavfi", "-t", "1", "-i", "testsrc=size=160x120:rate=25"},
                     {"-bsf:v", "filter_units=remove_types=5", "-output_ts_offset", "50", "-f", "mpegts",
                      stream / "low0.ts"}),
              "");
    ASSERT_EQ(encode({"-f", "lavfi", "-t", "1", "-i", "testsrc=size=160x120:rate=25"},
                     {"-output_ts_offset", "51", "-f", "mpegts", stream / "low1.ts"}),
              "");
    WritePlaylist(stream / "index.m3u8", {"seg0.ts"});
    WritePlaylist(stream / "low.m3u8", {"low0.ts", "low1.ts"});

    const std::string host = OwnLoopbackAddress();
    auto service = HlsStreamDouble(host, stream.Path(), R"(, "lowvideourl": "/pddata/low.m3u8")");
    ASSERT_TRUE(service->Running());
    LogCapture log;
    TempFolder cache;
    QuietFacade facade;
    HeldVideoSink sink;
    // Raw type 255: H.264 reaches the sink from the video output thread.
    auto player = MakeHlsPlayer(*service, host, facade, 255, cache.Path());
    ASSERT_EQ(player->Join(&sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    const auto queued = [&](const std::string& segment) {
        return PumpMainUntil([&] { return log.Count("ts file ok filename=" + segment) > 0; }, kWait);
    };
    ASSERT_TRUE(queued("seg0.ts"));
    sink.OpenAudio();
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Count("OnVideo") > 0; }, kWait));
    EXPECT_EQ(player->SwitchRate(IRtmpPlayer::RATE_LowVideo), RV_OK);
    const bool switched = queued("low1.ts");
    sink.Release();
    ASSERT_TRUE(switched);
    const auto newStream = [&] {
        std::vector<std::string> pictures;
        for (const RecordingPlayerSink::Call& call : sink.Calls("OnVideo"))
            if (std::stoul(call.args[0]) >= 50000)
                pictures.push_back(call.args[1]);
        return pictures;
    };
    ASSERT_TRUE(PumpMainUntil([&] { return !newStream().empty(); }, kWait));
    EndHlsSession(player, service);

    // A key frame comes with its parameter sets before it.
    const std::string first = newStream().front();
    const std::string startCode("\x00\x00\x00\x01", 4);
    EXPECT_EQ(first.substr(0, 5), startCode + "\x67");
    EXPECT_NE(first.find(startCode + "\x65"), std::string::npos);
}
