// The RTMP player's media and document timeline, played through the facade
// from nginx with ffmpeg publishing, or from the service double's RTMP
// application, into a recording sink with a simulated audio output.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "live/live_player_wrapper.h"
#include "live/rtmp/fake_proxy.h"
#include "live/rtmp/rtmp_player.h"
#include "live/rtmp/video_msg.h"
#include "tests/live/ems_step.h"
#include "tests/live/quiet_facade.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pcm_analysis.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"
#include "tests/support/simulated_audio_device.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr VideoRawType kI420 = 3;
// 16000 Hz mono.
constexpr AudioSampleSizeType kPcm16kMono = 0;
constexpr int kPcmRate = 16000;
constexpr size_t kI420Length = 320 * 240 * 3 / 2;

// Pictures of `size` (320x240 unless given) at 25 fps with a key frame a
// second, and a 1-kHz tone in AAC, or in Speex (16 kHz mono, as FLV
// carries it).
std::string MakeToneFlv(const TempFolder& folder, int seconds, bool speex, const std::string& size = "320x240")
{
    const std::string path = folder / ((speex ? "speex-" : "aac-") + size + ".flv");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=44100", "-t", std::to_string(seconds),
                                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"};
    if (speex)
        args.insert(args.end(), {"-c:a", "libspeex", "-ar", "16000", "-ac", "1"});
    else
        args.insert(args.end(), {"-c:a", "aac"});
    args.insert(args.end(), {"-f", "flv", path});
    EXPECT_TRUE(Ffmpeg(args));
    return path;
}

// The tone's frequency in 16-kHz mono PCM bytes.
double DominantFrequency(const std::string& pcm)
{
    return ::DominantFrequency(ToSamples(reinterpret_cast<const unsigned char*>(pcm.data()), pcm.size()), 1, kPcmRate);
}

// Keeps the RTMP player the facade makes, for the calls the facade does
// not forward.
class CatchingFactory final : public ILivePlayerFactory
{
public:
    IRtmpPlayer* CreatePlayer(LivePlayType type, const LivePlayerParams& params, CLivePlayerWrapper* wrapper) override
    {
        IRtmpPlayer* made = DefaultLivePlayerFactory()->CreatePlayer(type, params, wrapper);
        player = dynamic_cast<CRtmpPlayer*>(made);
        return made;
    }

    CRtmpPlayer* player = nullptr;
};

class RtmpPlayerMediaTest : public ::testing::Test
{
protected:
    void StartService(const std::string& rtmp, const std::string& more = std::string())
    {
        m_service = std::make_unique<ServiceDouble>(
            m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                        R"(:1935"}}], "rtmp": )" + rtmp + more + "}");
        ASSERT_TRUE(m_service->Running());
    }

    // A server named with a port counts as a host name: no 2-s join wait.
    std::unique_ptr<CLivePlayerWrapper> Join(const std::string& alb, BOOL bDocBySWF = FALSE,
                                             const std::string& confId = "c1")
    {
        auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "u", alb, kI420, kPcm16kMono, FALSE,
                                                           m_cache.Path(), "http://report/", FALSE, bDocBySWF, 0);
        facade->SetPlayerFactory(&m_factory);
        if (m_service)
            facade->SetPortConfig({m_service->HttpPort(), 0});
        m_sink.SetAudioDevice(&m_device);
        EXPECT_EQ(facade->Join(&m_sink, 3, confId, "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        return facade;
    }

    // The next command the client sent with that name; empty on time-out.
    std::string AwaitCommand(const std::string& name)
    {
        for (std::string text = m_service->Await("rtmp-command").text; !text.empty();
             text = m_service->Await("rtmp-command").text) {
            if (text.compare(0, name.size(), name) == 0)
                return text;
        }
        return std::string();
    }

    bool PumpUntilCount(const char* call, size_t count)
    {
        return PumpMainUntil([&] { return m_sink.Count(call) >= count; }, kWait);
    }
    static void PumpFor(std::chrono::milliseconds time)
    {
        PumpMainUntil([] { return false; }, time);
    }

    void TearDown() override
    {
        m_service.reset();
        PumpFor(std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    const std::string m_host = OwnLoopbackAddress();
    TempFolder m_media;
    TempFolder m_cache;
    std::unique_ptr<ServiceDouble> m_service;
    CatchingFactory m_factory;
    SimulatedAudioDevice m_device{kPcmRate, 1};
    RecordingPlayerSink m_sink;
};

}  // namespace

TEST_F(RtmpPlayerMediaTest, PlaysTenSecondsOfAnNginxStreamAsPicturesAndTheTone)
{
    // Long enough that a late join on a busy machine still hears ten seconds.
    const std::string flv = MakeToneFlv(m_media, 40, false);
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    const pid_t ffmpeg = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", flv, "-c", "copy", "-f",
                                       "flv", "-rtmp_playpath", "1.flv", nginx.Url("")});
    ASSERT_TRUE(PumpMainUntil([&] { return nginx.ErrorLog().find("publish: name='1.flv'") != std::string::npos; },
                              kWait));
    // nginx sends no join result: a numeric server joins after its 2-s wait.
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host + R"("}}]})");
    auto facade = Join(m_service->AlbAddress(), FALSE, "live");
    const bool playing = PumpUntilCount("OnAudio", 1);
    const size_t picturesBefore = m_sink.Count("OnVideo");
    const size_t audioBefore = m_sink.Count("OnAudio") - 1;
    const auto played = [&] {
        std::string pcm;
        const std::vector<RecordingPlayerSink::Call> audio = m_sink.Calls("OnAudio");
        for (size_t i = audioBefore; i < audio.size(); ++i)
            pcm += audio[i].args[1];
        return pcm;
    };
    // The play-out keeps the machine's pace, never more than real time's:
    // await the seconds of tone rather than a fixed wall time. Each call
    // carries the same number of samples.
    const size_t calls =
        playing ? static_cast<size_t>(9.5 * kPcmRate * 2 / m_sink.Calls("OnAudio").back().args[1].size()) : 0;
    const auto started = std::chrono::steady_clock::now();
    const bool toneHeard = PumpMainWhileProgressing([&] { return m_sink.Count("OnAudio") - audioBefore >= calls; },
                                                    [&] { return m_sink.Count("OnAudio"); }, kWait);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    BYTE aac = 0;
    const int typeResult = m_factory.player->GetAudioType(aac);
    kill(ffmpeg, SIGTERM);
    WaitProgram(ffmpeg);
    ASSERT_TRUE(playing);

    size_t pictures = 0;
    const std::vector<RecordingPlayerSink::Call> video = m_sink.Calls("OnVideo");
    for (size_t i = picturesBefore; i < video.size(); ++i)
        pictures += video[i].args[1].size() == kI420Length && video[i].args[3] == "320" && video[i].args[4] == "240";
    EXPECT_GE(pictures, 200u);
    const std::string pcm = played();
    EXPECT_TRUE(toneHeard);
    EXPECT_LT(pcm.size() / 2.0 / kPcmRate, elapsed + 1.5);
    EXPECT_EQ(DominantFrequency(pcm), 1000);
    EXPECT_EQ(typeResult, RV_OK);
    EXPECT_EQ(aac, 1);
}

TEST_F(RtmpPlayerMediaTest, SpeexIsDecodedAndSpeakerModeSilencesItWhileVideoGoesOn)
{
    const std::string flv = MakeToneFlv(m_media, 8, true);
    StartService(R"([{"join_result": 0, "media": ")" + flv + R"("}])");
    auto facade = Join(m_service->AlbAddress());
    ASSERT_TRUE(PumpUntilCount("OnAudio", 5));
    BYTE aac = 1;
    EXPECT_EQ(m_factory.player->GetAudioType(aac), RV_OK);
    EXPECT_EQ(aac, 0);

    EXPECT_EQ(m_factory.player->StartSpeaker(TRUE, 3), RV_OK);
    EXPECT_EQ(AwaitCommand("userStatus"), "userStatus");
    const size_t audio = m_sink.Count("OnAudio");
    const size_t video = m_sink.Count("OnVideo");
    ASSERT_TRUE(PumpUntilCount("OnVideo", video + 25));
    EXPECT_EQ(m_sink.Count("OnAudio"), audio);

    m_factory.player->StartSpeaker(FALSE, 3);
    ASSERT_TRUE(PumpUntilCount("OnAudio", audio + 5));
    EXPECT_EQ(DominantFrequency(m_sink.Calls("OnAudio").back().args[1]), 1000);
}

TEST_F(RtmpPlayerMediaTest, AnAcceptedAudioInvitationSilencesThePlayOutUntilTheServerClosesIt)
{
    const std::string flv = MakeToneFlv(m_media, 10, false);
    // The server closes each invitation when the test votes.
    StartService(R"([{"join_result": 0, "after_play": [{"media": ")" + flv + R"("}, {"await": "voteSubmit"}, )" +
                 Ems(R"(<ems type="webAudio" cmd="close"/>)") + R"(, {"await": "voteSubmit"}, )" +
                 Ems(R"(<ems type="webAudioVideo" cmd="close"/>)") + "]}]");
    auto facade = Join(m_service->AlbAddress());
    ASSERT_TRUE(PumpUntilCount("OnAudio", 5));
    size_t closes = 0;
    for (DWORD kinds : {1u, 3u}) {
        SCOPED_TRACE(kinds);
        EXPECT_EQ(facade->HandleInvite(kinds, TRUE), RV_OK);
        const size_t audio = m_sink.Count("OnAudio");
        ASSERT_TRUE(PumpUntilCount("OnVideo", m_sink.Count("OnVideo") + 25));
        EXPECT_EQ(m_sink.Count("OnAudio"), audio);

        EXPECT_EQ(facade->VoteSubmit("<v/>"), RV_OK);
        ASSERT_TRUE(PumpUntilCount("OnInvite", ++closes));
        EXPECT_EQ(m_sink.Calls("OnInvite").back().args[1], "0");
        ASSERT_TRUE(PumpUntilCount("OnAudio", audio + 5));
    }
}

TEST_F(RtmpPlayerMediaTest, AFetchedPageIsCachedAheadWithoutBeingShown)
{
    StartService(R"([{"join_result": 0, "after_play": [)" +
                     Ems(R"(<ems type="fetchPage" docId="12" pageId="4"/>)") + "]}]",
                 R"(, "pages": {"pddata/c1/12_4.png?uid=7": [{"body": "PNG-PAGE-BYTES"}]})");
    auto facade = Join(m_service->AlbAddress());
    EXPECT_EQ(m_service->Await("page").text, "pddata/c1/12_4.png?uid=7");
    ASSERT_TRUE(PumpMainUntil([&] { return ReadWholeFile(m_cache / "12_4.png") == "PNG-PAGE-BYTES"; }, kWait));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(m_sink.Count("OnPage"), 0u);
}

TEST_F(RtmpPlayerMediaTest, ClosedVideoShowsNothingUntilReopenedAtAKeyFrame)
{
    const std::string flv = MakeToneFlv(m_media, 6, false);
    const std::string md5s = m_media / "frames.md5";
    ASSERT_TRUE(Ffmpeg({"-i", flv, "-an", "-pix_fmt", "yuv420p", "-f", "framemd5", md5s}));
    const std::vector<std::string> frames = ReadFrameMd5(md5s);
    const std::set<std::string> keyFrames = {frames.at(0), frames.at(25), frames.at(50), frames.at(75),
                                             frames.at(100), frames.at(125)};
    StartService(R"([{"join_result": 0, "media": ")" + flv + R"("}])");
    auto facade = Join(m_service->AlbAddress());
    ASSERT_TRUE(PumpUntilCount("OnVideo", 20));

    EXPECT_EQ(facade->CloseVideo(TRUE), RV_OK);
    const size_t shown = m_sink.Count("OnVideo");
    EXPECT_EQ(AwaitCommand("disableVideo"), "disableVideo 1.flv");
    PumpFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_sink.Count("OnVideo"), shown);

    EXPECT_EQ(facade->CloseVideo(FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilCount("OnVideo", shown + 10));
    const std::vector<RecordingPlayerSink::Call> video = m_sink.Calls("OnVideo");
    const std::set<std::string> all(frames.begin(), frames.end());
    for (const RecordingPlayerSink::Call& call : video) {
        const std::string md5 = Md5Hex(reinterpret_cast<const uint8_t*>(call.args[1].data()), call.args[1].size());
        EXPECT_TRUE(all.count(md5)) << "a picture ffmpeg does not decode from the stream";
    }
    const std::string& reopened = video[shown].args[1];
    EXPECT_TRUE(keyFrames.count(Md5Hex(reinterpret_cast<const uint8_t*>(reopened.data()), reopened.size())));

    // The stream ends: the play-out starves.
    ASSERT_TRUE(PumpUntilCount("OnBuffer", 1));
    EXPECT_EQ(m_sink.Calls("OnBuffer")[0].args[0], "1");
}

TEST_F(RtmpPlayerMediaTest, PagesAndStepsFollowThePlayOut)
{
    constexpr DWORD kTimelineSlackMs = 50;
    const std::string flv = MakeToneFlv(m_media, 6, false);
    const std::string image = R"(["onImageData", 640, 480, 0, 0, 3, 12, "<slide n=\"3\"/>", 0, 7])";
    StartService(R"([{"join_result": 0, "after_play": [{"media": ")" + flv + R"("}, {"wait": 1}, {"data": )" +
                     image + R"(}, {"wait": 2.5}, {"data": )" + image + R"(}, {"data": ["onXmlNotify",
                     "<module name=\"document action\"><command frameIdx=\"9\"/></module>"]}]}])",
                 R"(, "pages": {"pddata/c1/12_3.swf?uid=7": [{"body": "SWF-PAGE-BYTES"}]})");
    auto facade = Join(m_service->AlbAddress(), TRUE);
    const ServiceDouble::Event announced = m_service->Await("rtmp-data");
    const ServiceDouble::Event request = m_service->Await("page");
    EXPECT_EQ(request.text, "pddata/c1/12_3.swf?uid=7");
    EXPECT_GE(request.when - announced.when, std::chrono::milliseconds(900));
    ASSERT_TRUE(PumpUntilCount("OnAnimation", 3));
    ASSERT_TRUE(PumpUntilCount("OnPage", 2));

    EXPECT_EQ(ReadWholeFile(m_cache / "12_3.swf"), "SWF-PAGE-BYTES");
    EXPECT_EQ(ReadWholeFile(m_cache / "12_3.swf.xml"), R"(<slide n="3"/>)");
    std::vector<std::string> steps;
    DWORD played = 0;
    for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
        if (call.name == "OnAudio" || call.name == "OnVideo")
            played = std::max(played, static_cast<DWORD>(std::stoul(call.args[0])));
        if (call.name == "OnAnimation")
            steps.push_back(call.args[0]);
        if (call.name != "OnPage")
            continue;
        EXPECT_EQ(call.args[1], m_cache / "12_3.swf");
        EXPECT_EQ(call.args[4], m_cache / "12_3.swf.xml");
        EXPECT_EQ(call.args[2] + "x" + call.args[3], "640x480");
        // Not before the play-out reached the media that came before it
        // (a restarted timeline may put play times a few ms back).
        EXPECT_GE(played + kTimelineSlackMs, static_cast<DWORD>(std::stoul(call.args[0])));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"7", "7", "9"}));
}

TEST_F(RtmpPlayerMediaTest, ABurstIsCaughtUpWithOldAudioUnheardAndVideoStillShown)
{
    const std::string flv = MakeToneFlv(m_media, 8, false);
    StartService(R"([{"join_result": 0, "after_play": [{"media": ")" + flv + R"(", "burst": true}]}])");
    auto facade = Join(m_service->AlbAddress());
    // Eight seconds arrive at once; the play-out keeps about three of them
    // and then runs dry. A loaded machine may report buffering before the
    // burst too, so only a report after audio was heard counts.
    const auto dryAfterAudio = [&] {
        bool heard = false;
        for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
            heard = heard || call.name == "OnAudio";
            if (heard && call.name == "OnBuffer" && call.args[0] == "1")
                return true;
        }
        return false;
    };
    // The play-out takes seconds of audio at the machine's pace.
    ASSERT_TRUE(PumpMainWhileProgressing(dryAfterAudio, [&] { return m_sink.Count("OnAudio"); }, kWait));
    // Inter frames still queued behind a key frame are skipped by the
    // decoder's thread, so of a burst surely only the key frames come out.
    EXPECT_GE(m_sink.Count("OnVideo"), 8u);
    std::string pcm;
    for (const RecordingPlayerSink::Call& call : m_sink.Calls("OnAudio"))
        pcm += call.args[1];
    const double seconds = pcm.size() / 2.0 / kPcmRate;
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 4.5);
    EXPECT_EQ(DominantFrequency(pcm), 1000);
}

// The user speaks in a double-teacher session whose stream comes at once,
// leaves it while its pictures are still on their way, and joins another
// conference on the same player, whose pictures are smaller. The new
// session starts from its own state alone: its connect names no group or
// class of the old one, every picture shown is its own, its sound is heard
// and the old session's users are asked of the server.
TEST_F(RtmpPlayerMediaTest, AJoinAfterALeaveStartsFromTheNewSessionAlone)
{
    const std::string first = MakeToneFlv(m_media, 10, false);
    const std::string second = MakeToneFlv(m_media, 4, false, "160x120");
    const std::string roster = R"(<RosterInfoHistroy><roster id=\"5\" rostername=\"Eve\" userRole=\"2\" )"
                               R"(userappinfo=\"x\"/></RosterInfoHistroy>)";
    StartService(R"([{"join_result": 0, "after_play": [{"data": ["onRosterInfolist", ")" + roster +
                 R"("]}, {"media": ")" + first + R"(", "burst": true}]}, {"join_result": 0, "media": ")" + second +
                 R"("}])");
    QuietFacade facade;
    SimulatedAudioDevice device{kPcmRate, 1};
    RecordingPlayerSink sink;
    CRtmpPlayer player(3, 7, "u", m_service->AlbAddress(), kI420, kPcm16kMono, FALSE, m_cache.Path(), FALSE, FALSE,
                       0);
    const auto registerFacade = [&] {
        UserStatus status;
        player.RegisterWrapper(&facade, m_host + ":1935", "top1", FALSE, status);
    };
    m_sink.SetAudioDevice(&m_device);
    registerFacade();
    DoubleTeacherStatus main;
    main.dwStatus = 1;
    ASSERT_EQ(player.DTJoin(&m_sink, 3, "m1", "main", "s1", "sub", main, "g1", "grp", "", FALSE,
                            IRtmpPlayer::RATE_Normal, FALSE),
              RV_OK);
    const std::string firstConnect = m_service->Await("rtmp-connect").text;
    EXPECT_NE(firstConnect.find("&groupid=g1&groupname=grp&subclassid=s1"), std::string::npos) << firstConnect;
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnRoster") == 1 && m_sink.Count("OnVideo") > 0; }, kWait));
    EXPECT_EQ(player.StartSpeaker(TRUE, 1), RV_OK);
    player.Leave(0);

    sink.SetAudioDevice(&device);
    registerFacade();
    ASSERT_EQ(player.Join(&sink, 3, "c2", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    const std::string connect = m_service->Await("rtmp-connect").text;
    EXPECT_NE(connect.find("/c2?"), std::string::npos) << connect;
    EXPECT_EQ(connect.substr(connect.find("&groupid=")), "&groupid=&groupname=&subclassid=");
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Count("OnVideo") >= 3 && sink.Count("OnAudio") > 0; }, kWait));
    for (const RecordingPlayerSink::Call& picture : sink.Calls("OnVideo"))
        EXPECT_EQ(picture.args[3] + "x" + picture.args[4], "160x120");
    LONGLONG known = 5;
    EXPECT_EQ(player.GetUserInfoById(&known, 1), RV_OK);
    EXPECT_EQ(sink.Count("OnGetUserInfoById"), 0u);
    player.Leave(0);
}

TEST(RtmpPlayerPictureTest, APictureDecodedForAPlayerThatIsGoneIsDropped)
{
    // Another player's sink is set by the time the picture arrives.
    RecordingPlayerSink sink;
    CFakeProxy::Instance()->SetSink(&sink);
    auto gone = std::make_shared<CRtmpPlayer*>(nullptr);
    const BYTE picture[6] = {1, 2, 3, 4, 5, 6};
    CThreadManager::Instance()->GetMainThread()->GetMsgQueue()->Post(
        new CRtmpPlayer::CVideoDecodeMsg(gone, 40, picture, sizeof picture, 2, 2), IMsgQueue::MP_NORMAL);
    gone.reset();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(100));
    CFakeProxy::Instance()->SetSink(nullptr);
    EXPECT_EQ(sink.Count("OnVideo"), 0u);
}
