/*
 * Checks what the RTMP player sends to its servers and what it tells the sink, from the load
 * balancer query through connecting and playing to the end of the session. Most tests script the
 * service double first, then join through the facade, which gets its players from m_factory.
 * Server events are taken from the double in order with Await, so an event that is not wanted has
 * to be read off before the next of its kind. Sink calls arrive while the main loop is pumped,
 * which is why a test pumps for a count before it reads m_sink. The last two tests construct
 * players directly and need no server.
 */
#include "live/rtmp/rtmp_player.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/tick.h"
#include "live/live_player_wrapper.h"
#include "tests/live/fake_live_player.h"
#include "tests/live/rtmp_player_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

TEST_F(RtmpPlayerTest, JoinsPlaysAndReportsOnce)
{
    // Both extra attributes have to reappear: topsvr in the connect URL, with its colon unescaped,
    // and idcid as the second argument of OnJoin.
    StartService(R"(, "idcid": "5", "topsvr": "top1:8080")", R"([{"join_result": 0}])");
    auto facade = Join();
    facade->SetKeepAlivePeriod(CTimeValueWrapper(0L, 200000));

    EXPECT_EQ(m_service->Await("ping").text, "albcmd/ping?siteid=3&confid=c1&servicetype=3&userid=7&failover=false"
                                             "&public=true&idc=&confname=a+b&enablertmpcdn=true");
    // Values are encoded for a query, so the space in the user name becomes "+" and the "=" inside
    // the user data becomes "%3D". Empty group fields are still sent with their names.
    EXPECT_EQ(m_service->Await("rtmp-connect").text,
              "rtmp://" + m_host + "/c1?fakeclient=true&new=true&servicetype=3&topsvr=top1:8080&siteid=3&userid=7"
                                   "&username=Ann+Lee&jointype=17&userappdata=k%3Dv&failover=false&groupid="
                                   "&groupname=&subclassid=");
    ServiceDouble::Event command = m_service->Await("rtmp-command");
    // Commands before the play are skipped. An event without text stops the loop too, so a missing
    // play fails the comparison below instead of looping on.
    while (!command.text.empty() && command.text.rfind("play", 0) != 0)
        command = m_service->Await("rtmp-command");
    EXPECT_EQ(command.text, "play 1.flv");

    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args, (std::vector<std::string>{"6", "5"}));
    ASSERT_TRUE(PumpUntilCount("OnReportDataTracking", 3));
    // The count is taken again after settling, so that a second OnJoin arriving late would be
    // noticed.
    Settle();
    EXPECT_EQ(m_sink.Count("OnJoin"), 1u);
    EXPECT_EQ(facade->Leave(0), RV_OK);
    EXPECT_EQ(m_service->Await("rtmp-closed").event, "rtmp-closed");
}

TEST_F(RtmpPlayerTest, ALoadBalancerRefusalNeverConnects)
{
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "failed", "reason": "5"}}], "rtmp": [{}]})");
    ASSERT_TRUE(m_service->Running());
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    // The load balancer's reason 5 reaches the sink as code 12.
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "12");
    // An event without a kind means that nothing came. The wait has its own limit because here
    // running out of time is the expected result.
    EXPECT_TRUE(m_service->Await("rtmp-accept", 1000).kind.empty());
}

TEST_F(RtmpPlayerTest, FourFailedConnectsASecondApartFallBackToAnotherPlayer)
{
    // One scripted entry is enough for the four connections, each of which is closed without an
    // answer.
    StartService("", R"([{"close": true}])");
    auto facade = Join();
    EXPECT_NE(m_service->Await("ping").text.find("failover=false"), std::string::npos);
    std::vector<ServiceDouble::Event> accepts;
    for (int i = 0; i < 4; ++i)
        accepts.push_back(m_service->Await("rtmp-accept"));
    // The player tries again after a second; the limit of 900 ms leaves some room for the timing
    // of the accept events.
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(accepts[i].when - accepts[i - 1].when, std::chrono::milliseconds(900));
    // The new query still has failover=false, because no join had succeeded before the player was
    // replaced.
    EXPECT_NE(m_service->Await("ping").text.find("failover=false"), std::string::npos);
    ASSERT_TRUE(PumpMainUntil([&] { return m_factory.made.size() == 2; }, kWait));
    EXPECT_EQ(m_factory.made[1].type, PLAY_HTTP_FLV);
    // The fallback happens inside the facade, and the sink has heard of neither a success nor a
    // failure at this point.
    EXPECT_EQ(m_sink.Count("OnJoin"), 0u);
}

TEST_F(RtmpPlayerTest, AnAbruptCloseReconnectsThroughTheFacade)
{
    // The first connection plays for 0.2 s and is then cut; the second entry lets the new player
    // join.
    StartService("", R"([{"join_result": 0, "after_play": [{"wait": 0.2}, {"close": true}]}, {"join_result": 0}])");
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    ASSERT_TRUE(PumpUntilCount("OnReconnecting", 1));
    // This takes the ping of the first join off the queue; the next one belongs to the reconnect
    // and must say failover=true.
    m_service->Await("ping");
    EXPECT_NE(m_service->Await("ping").text.find("failover=true"), std::string::npos);
    ASSERT_TRUE(PumpUntilCount("OnJoin", 2));
    EXPECT_EQ(m_sink.Calls("OnJoin")[1].args[0], "6");
    // In contrast to a switch between conferences, the facade makes a second player here and
    // passes the failover on in its parameters.
    EXPECT_EQ(m_factory.made.size(), 2u);
    EXPECT_TRUE(m_factory.made[1].params.bFailover);
}

TEST_F(RtmpPlayerTest, TheServerEndingThePlayLeavesOnce)
{
    StartService("", R"([{"join_result": 0, "after_play": [{"status": "NetStream.Play.Stop"}]}])");
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnLeave", 1));
    // A stop sent by the server is a final end with code 4, unlike the cut connection above, which
    // leads to a reconnect.
    EXPECT_EQ(m_sink.Calls("OnLeave")[0].args[0], "4");
    EXPECT_EQ(m_service->Await("rtmp-closed").event, "rtmp-closed");
    Settle();
    EXPECT_EQ(m_sink.Count("OnLeave"), 1u);
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 0u);
}

TEST_F(RtmpPlayerTest, SessionDataMessagesAndStatusNotifiesReachTheSink)
{
    // Several messages here must be ignored or merged. The number 12.7 is passed on as 12. An
    // empty stop still counts as a running screen, stop="1" gives 0, and <av/> gives no call. Live
    // text is read from the second value after the name, so the message with one value is dropped.
    // The repeated onShowVideo true gives one OnVideoBegin, and the file URL is not opened.
    StartService("", R"([{"join_result": 0, "after_play": [
        {"data": ["onTotalUserNumNotify", 12.7]},
        {"data": ["onLayout", 2]},
        {"data": ["onAVIndex", "<av><screen id=\"1\"/></av>"]},
        {"data": ["onAVIndex", "<av><screen id=\"1\" stop=\"\"/></av>"]},
        {"data": ["onAVIndex", "<av><screen stop=\"1\"/></av>"]},
        {"data": ["onAVIndex", "<av/>"]},
        {"data": ["onLiveText", "<ems lang=\"de\">first value only</ems>"]},
        {"data": ["onLiveText", "unread", "<ems lang=\"en\">hello</ems>"]},
        {"data": ["onlivedemand", true]},
        {"data": ["OnLiveDemand", true]},
        {"data": ["OnAudioCodec", false]},
        {"data": ["onShowVideo", true]},
        {"data": ["onShowVideo", true]},
        {"data": ["onShowVideo", false]},
        {"data": ["onVoteData", "<vote/>"]},
        {"data": ["onOpenUrl", {"ecma": [["url", "file:///etc/passwd"]]}]},
        {"data": ["onOpenUrl", {"ecma": [["url", "http://x/"]]}]},
        {"data": ["onBroadStatusNotify", 3]},
        {"data": ["onBroadStatusNotify", 1]},
        {"data": ["onLottery", 3, "end"]}]}])");
    // The capture starts before the join because the codec message is checked by its log line.
    LogCapture log;
    auto facade = Join();
    // The lottery is the last message of the script, so the calls for the earlier ones are
    // complete when it arrives.
    ASSERT_TRUE(PumpUntilCount("OnLottery", 1));
    // The end of the video comes with the play-out's next step, whose time
    // against the messages after it is the machine's: it is awaited below.
    const std::set<std::string> names = {"OnRosterTotal", "OnModuleFocus", "OnScreenStatus", "OnLiveText",
                                         "OnLiveDemand",  "OnVideoBegin",  "OnVote",         "OnOpenUrl",
                                         "OnPublish",     "OnLottery"};
    std::vector<std::string> calls;
    for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
        if (!names.count(call.name))
            continue;
        std::string text = call.name;
        for (const std::string& arg : call.args)
            text += " " + arg;
        calls.push_back(text);
    }
    // The two live demand messages together give one call, and the broadcast states 3 and 1 become
    // 0 and 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"OnRosterTotal 12", "OnModuleFocus 2", "OnScreenStatus 1",
                                               "OnScreenStatus 1", "OnScreenStatus 0", "OnLiveText en hello",
                                               "OnLiveDemand 1", "OnVideoBegin", "OnVote <vote/>",
                                               "OnOpenUrl http://x/", "OnPublish 0", "OnPublish 1",
                                               "OnLottery 3 end"}));
    EXPECT_EQ(log.Count("OnAudioCodec Set AudioType =speex"), 1u);
    ASSERT_TRUE(PumpUntilCount("OnVideoEnd", 1));
}

TEST_F(RtmpPlayerTest, RefusingJoinResultsReachTheSinkAsTheirCodes)
{
    // Each turn of the loop uses the next entry: the results 1, 2, 3 and 9 become the codes 12,
    // 16, 17 and 10.
    StartService("", R"([{"join_result": 1}, {"join_result": 2}, {"join_result": 3}, {"join_result": 9}])");
    for (const char* code : {"12", "16", "17", "10"}) {
        // The sink keeps its calls over the turns, so the count from before the join is also the
        // index of the new call.
        const size_t before = m_sink.Count("OnJoin");
        auto facade = Join();
        ASSERT_TRUE(PumpUntilCount("OnJoin", before + 1));
        EXPECT_EQ(m_sink.Calls("OnJoin")[before].args[0], code);
    }
}

// The join timeout cut to a second for one test.
class ShortJoinTimeout
{
public:
    // The timeout is static and applies to players in general, so it has to be set before the join
    // of the test.
    ShortJoinTimeout() { CRtmpPlayer::SetJoinTimeout(CTimeValueWrapper(1L, 0)); }
    // Putting the default back when the scope ends, even after a failed assertion, keeps the short
    // time out of later tests in the same process.
    ~ShortJoinTimeout() { CRtmpPlayer::SetJoinTimeout(CTimeValueWrapper(CRtmpPlayer::kJoinTimeoutSeconds, 0)); }
    // A copy would restore the default in its own destructor while the first object still counts
    // on the short time.
    ShortJoinTimeout(const ShortJoinTimeout&) = delete;
    ShortJoinTimeout& operator=(const ShortJoinTimeout&) = delete;
};

TEST_F(RtmpPlayerTest, AServerThatNeverLetsItPlayEndsTheJoinAfterItsTimeOut)
{
    // A server named with a port counts as a host name: no 2-s join timer.
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                    R"(:1935"}}], "rtmp": [{}]})");
    ASSERT_TRUE(m_service->Running());
    const ShortJoinTimeout timeout;
    auto facade = Join();
    m_service->Await("rtmp-connect");
    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "9");
    EXPECT_EQ(m_service->Await("rtmp-closed").event, "rtmp-closed");
}

TEST_F(RtmpPlayerTest, PlaysFromNginxAfterTheNumericServersJoinWait)
{
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    // The load balancer's answer below names m_host without a port, so nginx has to listen on that
    // same address for the player to find it.
    ASSERT_EQ(nginx.Host(), m_host);
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, 2);
    // ffmpeg would drop ".flv" from a stream name read from the URL.
    const pid_t ffmpeg = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", flv,
                                       "-c", "copy", "-f", "flv", "-rtmp_playpath", "1.flv", nginx.Url("")});
    // Joining waits until nginx has logged the publish, so that the stream exists when the player
    // asks for it. The input loops without end and is sent at its real speed.
    ASSERT_TRUE(PumpMainUntil([&] { return nginx.ErrorLog().find("publish: name='1.flv'") != std::string::npos; },
                              kWait))
        << nginx.ErrorLog();
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host + R"("}}]})");
    ASSERT_TRUE(m_service->Running());
    // The conference id is the first part of the connect URL's path, which nginx takes as the
    // application name, hence "live".
    auto facade = Join("live");
    // The result is kept and asserted later: a failed ASSERT leaves the test at once, and the
    // endless ffmpeg would go on running.
    const bool joined = PumpUntilCount("OnJoin", 1);
    kill(ffmpeg, SIGTERM);
    WaitProgram(ffmpeg);
    ASSERT_TRUE(joined);
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "6");
}

TEST(RtmpPlayerConstructionTest, EmptiesOnlyASafeAbsoluteDocumentCacheFolder)
{
    TempFolder root;
    const std::string cache = root / "cache";
    // The file lies in a subfolder, so emptying the cache has to go deeper than one level.
    std::filesystem::create_directories(cache + "/sub");
    WriteWholeFile(cache + "/sub/page.png", "x");
    const std::string outside = root / "outside";
    std::filesystem::create_directories(outside);
    WriteWholeFile(outside + "/keep", "x");
    std::filesystem::create_directory_symlink(outside, root / "link");

    // A link, a path with ".." and a relative path must be left alone. The first two lead to the
    // outside folder, whose file shows whether something was deleted. The constructor does the
    // emptying, so making the player is enough.
    for (const std::string& folder : {root / "link", cache + "/../outside", std::string("outside")}) {
        CRtmpPlayer player(1, 2, "u", "http://alb", 0, 0, FALSE, folder, FALSE, FALSE, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep"));

    CRtmpPlayer player(1, 2, "u", "http://alb", 0, 0, FALSE, cache, FALSE, FALSE, 0);
    // The folder itself stays and just its contents go.
    EXPECT_TRUE(std::filesystem::exists(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

TEST(RtmpPlayerConstructionTest, JoinNeedsAFacadeASinkAndAConferenceId)
{
    CLivePlayerWrapper facade(1, 2, "u", "http://alb", 0, 0, FALSE, "", "", FALSE, FALSE, 0);
    RecordingPlayerSink sink;
    CRtmpPlayer player(1, 2, "u", "http://alb", 0, 0, FALSE, "", FALSE, FALSE, 0);
    // No facade is registered yet, so this join is refused although its sink and conference id are
    // given. The two calls after RegisterWrapper leave out one of those in turn, so a refusal can
    // be traced to a single missing thing.
    EXPECT_EQ(player.Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
    UserStatus status;
    player.RegisterWrapper(&facade, "", "", FALSE, status);
    EXPECT_EQ(player.Join(nullptr, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
    EXPECT_EQ(player.Join(&sink, 0, "", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
}
