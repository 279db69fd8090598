#include "live/cdn/rtmp_cdn_player.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "live/live_player_wrapper.h"
#include "tests/live/fake_live_player.h"
#include "tests/media/audio_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// The source's tone (MakeAvFlv).
constexpr double kPublishedToneHz = 1000.0;
// Audio output type 0: 16000 Hz mono.
constexpr int kOutputRate = 16000;

// The 16-bit samples of every OnAudio call from the first'th on.
std::vector<int16_t> Pcm(const RecordingPlayerSink& sink, size_t first = 0)
{
    std::vector<int16_t> samples;
    const auto calls = sink.Calls("OnAudio");
    for (size_t i = first; i < calls.size(); ++i) {
        const std::vector<int16_t> block =
            ToSamples(reinterpret_cast<const unsigned char*>(calls[i].args[1].data()), calls[i].args[1].size());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

// The facade with the library's CDN player, the service double's load
// balancer and command channel (port 80 of this process's address) and,
// where a test needs them, nginx or the double's HTTP-FLV stream.
class RtmpCdnPlayerTest : public ::testing::Test
{
protected:
    // cdn: the scenario's "cdn" member; the command channel answers the open
    // request with a join result.
    void StartService(const std::string& cdn1, const std::string& cdn = R"({})",
                      const std::string& channelMore = "")
    {
        m_service = std::make_unique<ServiceDouble>(
            m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                        R"(", "topsvr": "top1:1935", "cdn1": ")" + cdn1 +
                        R"j("}}], "command_channel": {"open": [{"frame": "joinresult({\"result\":0,\"sessionid\":41,)j"
                        R"j(\"userid\":9,\"streamurl\":\"/live/s1.flv\"})"}])j" +
                        channelMore + R"(}, "cdn": )" + cdn + "}");
        ASSERT_TRUE(m_service->Running());
    }

    std::unique_ptr<CLivePlayerWrapper> Join()
    {
        auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "Ann Lee", m_service->AlbAddress(), 0, 0, FALSE,
                                                           "", "", FALSE, FALSE, 0);
        facade->SetPlayerFactory(&m_factory);
        EXPECT_EQ(facade->Join(&m_sink, 3, "c1", "a b", "k=v", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        return facade;
    }

    bool PumpUntilCount(const char* call, size_t count)
    {
        return PumpMainUntil([&] { return m_sink.Count(call) >= count; }, kWait);
    }

    // ffmpeg publishing the FLV to nginx's live/s1 in a loop.
    pid_t Publish(NginxRtmpPeer& nginx, const std::string& flv)
    {
        const pid_t ffmpeg = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i",
                                           flv, "-c", "copy", "-f", "flv", nginx.Url("s1")});
        EXPECT_TRUE(PumpMainUntil(
            [&] { return nginx.ErrorLog().find("publish: name='s1'") != std::string::npos; }, kWait))
            << nginx.ErrorLog();
        return ffmpeg;
    }

    // stream: the HTTP-FLV stream's scenario up to its media file's name.
    void PlayHttpFlv(const std::string& stream)
    {
        const std::string flv = MakeAvFlv(m_folder, 2);
        StartService("rtmp://" + m_cdnHost + ":1935/live/s1",
                     R"({"flv_host": ")" + m_cdnHost + R"(", "flv": {"/live/s1.flv": )" + stream + flv + R"("}}})");
        auto facade = Join();
        EXPECT_EQ(m_service->Await("flv").text, "/live/s1.flv");
        ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
        EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "6");
        ASSERT_TRUE(PumpUntilCount("OnVideo", 10));
        ASSERT_TRUE(PumpUntilCount("OnReconnecting", 1));
        EXPECT_EQ(m_service->Await("flv").text, "/live/s1.flv");
        ASSERT_TRUE(PumpUntilCount("OnJoin", 2));
        EXPECT_EQ(m_sink.Calls("OnJoin")[1].args[0], "6");
    }

    void SetUp() override { m_factory.real = {PLAY_RTMP_CDN}; }
    void TearDown() override
    {
        m_service.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    const std::string m_host = OwnLoopbackAddress();
    const std::string m_cdnHost = SecondLoopbackAddress();
    TempFolder m_folder;
    std::unique_ptr<ServiceDouble> m_service;
    FakeLivePlayerFactory m_factory;
    RecordingPlayerSink m_sink;
};

void StopProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    WaitProgram(pid);
}

}  // namespace

TEST_F(RtmpCdnPlayerTest, PlaysNginxsStreamThroughTheFacade)
{
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    const pid_t ffmpeg = Publish(nginx, MakeAvFlv(m_folder, 2));
    StartService(nginx.Url("s1"));
    auto facade = Join();

    EXPECT_EQ(m_service->Await("open").text,
              "open/c1?servicetype=3&topsvr=top1:1935&siteid=3&userid=7&username=Ann+Lee&userappdata=k%3Dv"
              "&failover=false&jointype=6");
    EXPECT_EQ(m_service->Await("play").text.rfind("play/c1?sessionid=41&t=", 0), 0u);
    EXPECT_EQ(m_service->Await("send").text,
              "send/c1?sessionid=41&data=%3C%3Fxml+version%3D%221.0%22+encoding%3D%22utf-8%22%3F%3E%3Cmodule+name"
              "%3D%27ems%27%3E%3Cfocus+userstatus%3D%270%27+%2F%3E%3C%2Fmodule%3E");
    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "6");

    const bool pictures = PumpUntilCount("OnVideo", 50);
    const bool sound = PumpMainUntil([&] { return Pcm(m_sink).size() >= 2 * kOutputRate; }, kWait);
    facade->Leave(0);
    StopProgram(ffmpeg);
    ASSERT_TRUE(pictures);
    for (const auto& call : m_sink.Calls("OnVideo")) {
        EXPECT_EQ(call.args[3], "320");
        EXPECT_EQ(call.args[4], "240");
    }
    ASSERT_TRUE(sound);
    EXPECT_NEAR(DominantFrequency(Pcm(m_sink), 1, kOutputRate), kPublishedToneHz, kPublishedToneHz * 0.03);
}

TEST_F(RtmpCdnPlayerTest, ReconnectsAfterNginxRestartsAndJoinsAgain)
{
    const std::string flv = MakeAvFlv(m_folder, 2);
    auto nginx = std::make_unique<NginxRtmpPeer>();
    ASSERT_TRUE(nginx->Running());
    pid_t ffmpeg = Publish(*nginx, flv);
    StartService(nginx->Url("s1"));
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnVideo", 1));

    StopProgram(ffmpeg);
    const auto stopped = std::chrono::steady_clock::now();
    nginx = std::make_unique<NginxRtmpPeer>();
    ASSERT_TRUE(nginx->Running());
    ASSERT_TRUE(PumpUntilCount("OnReconnecting", 1));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(900));
    ffmpeg = Publish(*nginx, flv);
    const bool rejoined = PumpUntilCount("OnJoin", 2);
    StopProgram(ffmpeg);
    ASSERT_TRUE(rejoined);
    EXPECT_EQ(m_sink.Calls("OnJoin")[1].args[0], "6");
    // The player reconnected on its own: the facade did not fail over.
    EXPECT_EQ(m_factory.made.size(), 1u);
}

// Nothing answers RTMP on the CDN's address: the player fetches the same
// stream over HTTP. When the 2-s stream ends, with or without a length, it
// reconnects and fetches it again.
TEST_F(RtmpCdnPlayerTest, FallsBackToHttpFlvOfTheSameStream)
{
    PlayHttpFlv(R"({"media": ")");
}

TEST_F(RtmpCdnPlayerTest, FallsBackToHttpFlvWithALengthInOddPieces)
{
    PlayHttpFlv(R"({"length": true, "chunk": 1001, "media": ")");
}

TEST_F(RtmpCdnPlayerTest, SpeedPlayCatchesUpWithThePitchKept)
{
    TempFolder source;
    // Media goes on after the burst, so the buffer shrinks below a second
    // while it still holds units, however late the play-out steps come.
    const std::string flv = MakeAvFlv(source, 16);
    LogCapture log;
    StartService("rtmp://" + m_cdnHost + "/live/s1",
                 R"({"flv_host": ")" + m_cdnHost + R"(", "flv": {"/live/s1.flv": {"burst": 6, "end": "hold", "media": ")" +
                     flv + R"("}}})");
    auto facade = Join();
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("Start speed play.") > 0; }, kWait));
    const size_t atStart = m_sink.Count("OnAudio");
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("Stop speed play.") > 0; }, kWait));
    const std::vector<int16_t> fast = Pcm(m_sink, atStart);
    const auto calls = m_sink.Calls("OnAudio");
    facade->Leave(0);

    EXPECT_NEAR(DominantFrequency(fast, 1, kOutputRate), kPublishedToneHz, kPublishedToneHz * 0.03);
    // Played faster, the stretch of the stream gave less sound than it lasts.
    const double spanMs = std::stod(calls.back().args[0]) - std::stod(calls[atStart].args[0]);
    EXPECT_LT(fast.size(), 0.85 * spanMs / 1000 * kOutputRate);
}

TEST_F(RtmpCdnPlayerTest, PollsOverHttpWhenTheWebSocketIsRefused)
{
    // No media anywhere: the join fails, and the session's end still reaches
    // the sink although no media tick runs.
    StartService("rtmp://" + m_cdnHost + "/live/s1", R"({"websocket": false})",
                 R"j(, "keepalive": [{"frame": "metadata({\"lasttimestamp\":77,\"data\":[]})"}, {"frame": "expire"}])j");
    auto facade = Join();
    EXPECT_EQ(m_service->Await("open").text.rfind("open/c1?servicetype=3&", 0), 0u);
    EXPECT_EQ(m_service->Await("play").text.rfind("play/c1?sessionid=41&t=", 0), 0u);
    EXPECT_EQ(m_service->Await("send").text.rfind("send/c1?sessionid=41&data=", 0), 0u);
    const std::string firstPoll = m_service->Await("keepalive").text;
    EXPECT_NE(firstPoll.find("keepalive/c1?sessionid=41&t="), std::string::npos);
    EXPECT_NE(firstPoll.find("&lasttimestamp=-1&callback=?"), std::string::npos);
    EXPECT_NE(m_service->Await("keepalive").text.find("&lasttimestamp=77&"), std::string::npos);
    ASSERT_TRUE(PumpUntilCount("OnLeave", 1));
    EXPECT_EQ(m_sink.Calls("OnLeave")[0].args[0], "4");
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "8");
}

// A facade that only records the player's join reports and failovers.
class ReportFacade : public CLivePlayerWrapper
{
public:
    ReportFacade() : CLivePlayerWrapper(1, 2, "u", "http://alb", 0, 0, FALSE, "", "", FALSE, FALSE, 0) {}
    void OnJoin(RET_CODE code, const std::string&) override { codes.push_back(code); }
    void OnReconnecting() override { ++failovers; }
    std::vector<RET_CODE> codes;
    int failovers = 0;
};

// nginx answers every play and then drops the connection: the reconnects
// bring no media, so the window of the first stop runs out.
TEST_F(RtmpCdnPlayerTest, AnEdgeThatDropsEveryPlayWithoutMediaEndsInFailover)
{
    NginxRtmpPeer nginx("", "            deny play all;\n");
    ASSERT_TRUE(nginx.Running());
    StartService(nginx.Url("s1"));
    ReportFacade facade;
    UserStatus status;
    auto player =
        std::make_unique<CRtmpCDNPlayer>(3, 7, "Ann", "", 0, 0, FALSE, "", FALSE, FALSE, 0, nginx.Url("s1"));
    player->SetReconnectWindow(3000);
    player->RegisterWrapper(&facade, m_host, "top1:1935", 0, status);
    ASSERT_EQ(player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpMainUntil([&] { return facade.failovers > 0; }, kWait))
        << facade.codes.size() << " joins, " << m_sink.Count("OnReconnecting") << " reconnects";
    EXPECT_EQ(facade.failovers, 1);
    EXPECT_GE(m_sink.Count("OnReconnecting"), 2u);
    player->Leave(0);
    player.reset();
}

TEST(RtmpCdnPlayerConstructionTest, JoinNeedsAFacadeASinkAConferenceAndAStreamName)
{
    ReportFacade facade;
    RecordingPlayerSink sink;
    UserStatus status;
    {
        CRtmpCDNPlayer player(1, 2, "u", "", 0, 0, FALSE, "", FALSE, FALSE, 0, "rtmp://h/live/s");
        EXPECT_EQ(player.Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
        player.RegisterWrapper(&facade, "h", "t", 0, status);
        EXPECT_EQ(player.Join(nullptr, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
        EXPECT_EQ(player.Join(&sink, 0, "", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
    }
    for (const char* url : {"no-slash", "rtmp://h/live/"}) {
        CRtmpCDNPlayer player(1, 2, "u", "", 0, 0, FALSE, "", FALSE, FALSE, 0, url);
        player.RegisterWrapper(&facade, "h", "t", 0, status);
        EXPECT_EQ(player.Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001) << url;
    }
}

TEST(RtmpCdnPlayerConstructionTest, TheHttpFlvAddressIsTheRtmpAddressWithoutItsPort)
{
    const std::string host = SecondLoopbackAddress();
    const struct
    {
        std::string cdn;
        std::string url;
    } cases[] = {
        {"rtmp://" + host + ":1935/live/stream", "http://" + host + "/live/stream.flv"},
        {"rtmp://" + host + "/stream", "http://" + host + "//stream.flv"},
        {"rtmp://" + host + "/a/b/stream", "http://" + host + "/a/b/stream.flv"},
        {"rtmp://" + host + "/app/stream?k=v", "http://" + host + "/app/stream?k=v.flv"},
    };
    RecordingPlayerSink sink;
    UserStatus status;
    LogCapture log;
    std::vector<std::unique_ptr<ReportFacade>> facades;
    std::vector<std::unique_ptr<CRtmpCDNPlayer>> players;
    for (const auto& c : cases) {
        facades.push_back(std::make_unique<ReportFacade>());
        players.push_back(std::make_unique<CRtmpCDNPlayer>(1, 2, "u", "", 0, 0, FALSE, "", FALSE, FALSE, 0, c.cdn));
        players.back()->RegisterWrapper(facades.back().get(), host, "t", 0, status);
        // Nothing listens there: the RTMP connect is refused.
        ASSERT_EQ(players.back()->Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    }
    for (const auto& c : cases)
        EXPECT_TRUE(PumpMainUntil([&] { return log.Count("use http flv live,url=" + c.url) == 1; }, kWait))
            << c.cdn;
    // Nor HTTP: one join failure each, and no time-out report after it.
    for (const auto& facade : facades)
        ASSERT_TRUE(PumpMainUntil([&] { return !facade->codes.empty(); }, kWait));
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(3500));
    for (const auto& facade : facades)
        EXPECT_EQ(facade->codes, std::vector<RET_CODE>{RET_JOIN_FAILED});
    players.clear();
    FlushDeferredDeletes();
    FlushMainThreadDeletes();
}

TEST(RtmpCdnPlayerConstructionTest, WhileNothingTakesMediaOnlyTheNewestSecondsAreKept)
{
    LogCapture log;
    // Video type 255 passes H.264 on as it comes: no decoder, no thread.
    CRtmpCDNPlayer player(1, 2, "u", "", 255, 0, FALSE, "", FALSE, FALSE, 0, "rtmp://h/live/s");
    const std::string frame = std::string("\x27\x01\x00\x00\x00", 5) + std::string(100, 'v');
    const auto receive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            CDataPackage data(static_cast<DWORD>(frame.size()), frame.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(frame.size()));
            player.OnRecvAVData(data, FALSE, 40);
        }
    };

    // A minute of video 40 ms apart, and nothing played out.
    receive(1500);
    CRtmpCDNPlayer::CBufferInfo info;
    ASSERT_EQ(player.GetBufferInfo(info), RV_OK);
    EXPECT_EQ(info.m_dwLastTime - info.m_dwFirstTime, 10000u);
    EXPECT_EQ(info.m_dwCount, 251u);
    EXPECT_EQ(log.Count("play-out buffer full"), 1u);
}

namespace {

// FLV video tags of a pass-through stream: the decoder configuration, and
// frames whose one slice carries its name ("K0", "P1"), so that what the
// application gets shows which frame it is and how it was labelled.
std::string AvcTag(char frameByte, char packetType, const std::string& body)
{
    return std::string{frameByte, packetType, 0, 0, 0} + body;
}

std::string AvcConfigTag()
{
    const std::string sps("\x67\x42\x00\x1e", 4);
    const std::string pps("\x68\xce\x3c\x80", 4);
    return AvcTag(0x17, 0, std::string("\x01\x42\x00\x1e\xff\xe1\x00", 7) + char(sps.size()) + sps +
                               std::string("\x01\x00", 2) + char(pps.size()) + pps);
}

std::string AvcFrameTag(bool key, int number)
{
    const std::string slice = (key ? "\x65K" : "\x41P") + std::to_string(number);
    return AvcTag(key ? 0x17 : 0x27, 1, std::string("\x00\x00\x00", 3) + char(slice.size()) + slice);
}

// A frame as the application got it: its name, after "sps:" when the
// parameter sets came before it as before a key frame.
std::string DeliveredFrame(const std::string& annexB)
{
    const std::string startCode("\x00\x00\x00\x01", 4);
    const size_t slice = annexB.rfind(startCode) + startCode.size() + 1;
    return (annexB.compare(startCode.size(), 1, "\x67") == 0 ? "sps:" : "") + annexB.substr(slice);
}

}  // namespace

// While video is closed the frames since the last key frame are kept, and
// handed on when it opens, each as what it is. A cache that overflows is
// given up until the next key frame: frames without one never reach the
// application.
TEST(RtmpCdnPlayerConstructionTest, ReopenedVideoResumesFromFramesItCanDecode)
{
    const std::string host = SecondLoopbackAddress();
    LogCapture log;
    ReportFacade facade;
    RecordingPlayerSink sink;
    UserStatus status;
    // Video type 255 passes H.264 on as it comes. Nothing answers on the
    // host, and nothing is pumped: the frames come from the test alone.
    auto player = std::make_unique<CRtmpCDNPlayer>(1, 2, "u", "", 255, 0, FALSE, "", FALSE, FALSE, 0,
                                                   "rtmp://" + host + "/live/s");
    player->RegisterWrapper(&facade, host, "t", 0, status);
    ASSERT_EQ(player->Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // In speaker mode video goes on at once, without the play-out buffer.
    ASSERT_EQ(player->StartSpeakerAudio(TRUE), RV_OK);
    int next = 0;
    const auto receive = [&](const std::string& tag) {
        CDataPackage data(static_cast<DWORD>(tag.size()), tag.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(tag.size()));
        player->OnRecvAVData(data, FALSE, 40);
    };
    const auto frames = [&](bool key, int count) {
        for (int i = 0; i < count; ++i)
            receive(AvcFrameTag(key, next++));
    };

    receive(AvcConfigTag());
    frames(true, 1);
    frames(false, 1);
    // Closed in the middle of a group: the frames after it are inter frames.
    EXPECT_EQ(player->CloseVideo(TRUE), RV_OK);
    frames(false, 2);
    EXPECT_EQ(player->CloseVideo(FALSE), RV_OK);
    // More than ten seconds of frames without a key frame, then one.
    EXPECT_EQ(player->CloseVideo(TRUE), RV_OK);
    frames(false, 300);
    frames(true, 1);
    frames(false, 1);
    EXPECT_EQ(player->CloseVideo(FALSE), RV_OK);
    // The same, opened before the key frame came.
    EXPECT_EQ(player->CloseVideo(TRUE), RV_OK);
    frames(false, 300);
    EXPECT_EQ(player->CloseVideo(FALSE), RV_OK);
    frames(false, 1);
    frames(true, 1);
    frames(false, 1);

    std::vector<std::string> delivered;
    for (const auto& call : sink.Calls("OnVideo"))
        delivered.push_back(DeliveredFrame(call.args[1]));
    EXPECT_EQ(delivered, (std::vector<std::string>{"sps:K0", "P1", "P2", "P3", "sps:K304", "P305", "sps:K607",
                                                    "P608"}));
    EXPECT_EQ(log.Count("closed-video cache full"), 2u);
    EXPECT_EQ(log.Count("Decode cache list start,len=0"), 1u);
    player.reset();
    FlushDeferredDeletes();
    FlushMainThreadDeletes();
}
