// The CDN player's session side against the service double: its messages
// reach the sink, its pages land in the document cache, and the user's
// actions go out as send requests. The media side has nothing to play: the
// CDN address refuses, so these tests never wait for media, but for the one
// whose channel opens again, which only a playing player does: the double
// serves it the stream over HTTP-FLV.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "live/cdn/rtmp_cdn_player.h"
#include "live/live_player_wrapper.h"
#include "live/live_user_xml.h"
#include "live/user_status.h"
#include "tests/live/ems_step.h"
#include "tests/live/sent_query.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// The XML of a send request, as the server reads its "data" field.
std::string SentXml(const std::string& request)
{
    return SentQueryValue(request, "data", QueryEncoding::kForm);
}

// A double that joins two sessions, c1 (session id 41) and c2 (42); cdn:
// the members of its "cdn".
std::string TwoSessions(const std::string& cdn)
{
    const auto open = [](const char* conference, int session) {
        return std::string(R"j({"when": "open/)j") + conference +
               R"j(", "frame": "joinresult({\"result\":0,\"sessionid\":)j" + std::to_string(session) +
               R"j(,\"userid\":9,\"streamurl\":\"/live/s1.flv\"})"})j";
    };
    return R"({"command_channel": {"open": [)" + open("c1", 41) + ", " + open("c2", 42) + R"(]}, "cdn": {)" +
           cdn + "}";
}

// The facade as the player reports to it.
class RecordingFacade : public CLivePlayerWrapper
{
public:
    RecordingFacade() : CLivePlayerWrapper(1, 2, "u", "http://alb", 0, 0, FALSE, "", "", FALSE, FALSE, 0) {}
    void OnJoin(RET_CODE code, const std::string&) override { calls.push_back("OnJoin " + std::to_string(code)); }
    void OnReconnecting() override { calls.push_back("OnReconnecting"); }
    void OnLiveDemand(BOOL bIsOpen) override { calls.push_back("OnLiveDemand " + std::to_string(bIsOpen)); }
    void OnChangePublishStatus(BOOL bAudio, BOOL bClose) override
    {
        calls.push_back("OnChangePublishStatus " + std::to_string(bAudio) + " " + std::to_string(bClose));
    }
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
    std::vector<std::string> calls;
};

class RtmpCdnSessionTest : public ::testing::Test
{
protected:
    // cdn: more members of the scenario's "cdn" (after_play, send_turns);
    // more: more members of the scenario.
    void Start(const std::string& cdn, const std::string& more = "")
    {
        m_service = std::make_unique<ServiceDouble>(
            m_host, R"j({"command_channel": {"open": [{"frame": "joinresult({\"result\":0,\"sessionid\":41,)j"
                    R"j(\"userid\":9,\"streamurl\":\"/live/s1.flv\"})"}]}, "cdn": {)j" +
                        cdn + "}" + more + "}");
        ASSERT_TRUE(m_service->Running());
        MakePlayer(m_host);
        // Documents from the double's HTTP side, under the top server's host.
        m_player->SetCdnInfo("", "http://" + m_host + ":" + std::to_string(m_service->HttpPort()));
        ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        ASSERT_EQ(m_service->Await("play").kind, "play");
        // The join's status report.
        ASSERT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(0));
    }

    // connectSvr: the command channel's server.
    void MakePlayer(const std::string& connectSvr)
    {
        m_player = std::make_unique<CRtmpCDNPlayer>(3, 7, "Ann <Lee>", "", 0, 0, FALSE, m_cache.Path(), FALSE, FALSE,
                                                    0, "rtmp://" + SecondLoopbackAddress() + "/live/s1");
        UserStatus status;
        m_player->RegisterWrapper(&m_facade, connectSvr, "top1:1935", 0, status);
    }

    void TearDown() override
    {
        m_player.reset();
        m_service.reset();
    }

    bool SinkCalled(const char* name, size_t count = 1)
    {
        return PumpMainUntil([&] { return m_sink.Count(name) >= count; }, kWait);
    }

    // The session's calls as "Name|arg|...", without the status line's
    // queries and the join's reports.
    std::vector<std::string> SessionCalls() const
    {
        std::vector<std::string> out;
        for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
            if (call.name == "OnGetAudioQueueLen" || call.name == "OnJoin")
                continue;
            std::string line = call.name;
            for (const std::string& arg : call.args)
                line += "|" + arg;
            out.push_back(line);
        }
        return out;
    }

    static std::string UserStatusXml(DWORD status)
    {
        return std::string(kXmlHead) + "<module name='ems'><focus userstatus='" + std::to_string(status) +
               "' /></module>";
    }

    static std::string RollCallXml(DWORD status)
    {
        return std::string(kXmlHead) + "<module name='ems'><rollcall userstatus='" + std::to_string(status) +
               "' /></module>";
    }

    const std::string m_host = OwnLoopbackAddress();
    TempFolder m_cache;
    std::unique_ptr<ServiceDouble> m_service;
    RecordingFacade m_facade;
    RecordingPlayerSink m_sink;
    std::unique_ptr<CRtmpCDNPlayer> m_player;
};

TEST_F(RtmpCdnSessionTest, SessionMessagesReachTheSink)
{
    Start(R"("after_play": [)" +
          MetadataStep({"<module name='usernum'><usernum num='12' timestamp='1'/></module>"
                    "<module name='usernum'><usernum num='12'/></module>",
                    "<dataindex><dataindex><module name='layout'><layout type='2'/></module></dataindex>"
                    "<module name='livetext'><LiveTextItem lang='en'>hello</LiveTextItem></module></dataindex>",
                    "<module name='qa'><qa><question id='q1' user='Bo' timestamp='100' questionownerid='9000000000' "
                    "removed='TRUE'>why?</question><answer user='Cy' timestamp='200'>because</answer></qa></module>",
                    "<module name='qahistroy'><qa id='q2' question='how?' questionowner='Bo' answerid='a2' "
                    "questiontimestamp='7' qaanswertimestamp='8' questionownerid='5'/></module>",
                    "<module name='vote'><vote id='v1'/></module>",
                    "<module name='lottery'><lottery cmd='3' info='win'/></module>",
                    EmsModule("<ems type='chat' sender='Di' senderid='17' utctime='1700000000000' senderRole='2' "
                              "id='m9' group='1'>hi<richtext>&lt;b&gt;hi&lt;/b&gt;</richtext></ems>"),
                    EmsModule("<ems type='chat' sender='Ed' senderId='123456789012' senderid='18' id='m10'>yo</ems>"),
                    "<module name='videoparam'><videoparam isas='true'/></module>"
                    "<module name='videoparam'><videoparam isas='true'/></module>",
                    EmsModule("<ems type='onRosterInfolist'><RosterInfoHistroy><roster id='11' rostername='Fay' "
                        "userRole='1' notifytype='9' chatuserid='4' userappinfo='x'/></RosterInfoHistroy></ems>"),
                    "<module name='null'/><module name='lottery'/><module/>"},
                   R"(, "timestamp": 5000, "vod": "true")") +
          ", " + MetadataStep({"<chatcensor type='del' id='m9'/>"}, R"(, "vod": "true")") + "]");
    ASSERT_TRUE(SinkCalled("OnChatcensor"));
    const std::vector<std::string> expected = {
        "OnRosterTotal|12",
        "OnModuleFocus|2",
        "OnLiveText|en|hello",
        // "removed" counts only in lower case.
        "OnQA|q1|why?|Bo||because|Cy|100|200|9000000000|0",
        "OnQA|q2|how?|Bo|a2|||7|8|5|0",
        "OnVote|<module name=\"vote\">\n    <vote id=\"v1\" />\n</module>\n",
        "OnLottery|3|win",
        "OnGroupChat|17|Di|1700000000000|2|hi|<b>hi</b>|17|m9||",
        "OnChat|123456789012|Ed|0|0|yo|yo|18|m10||",
        "OnScreenStatus|1",
        "OnRoster|11|Fay|9|4|1|x||",
        "OnChatcensor|del|m9",
    };
    EXPECT_EQ(SessionCalls(), expected);
    EXPECT_EQ(m_facade.Calls("OnLiveDemand"), std::vector<std::string>{"OnLiveDemand 1"});

    // The roster filled the cache: the known user is reported at once, the
    // other asked of the server.
    LONGLONG ids[] = {11, 12};
    EXPECT_EQ(m_player->GetUserInfoById(ids, 2), RV_OK);
    const auto users = m_sink.Calls("OnGetUserInfoById");
    ASSERT_EQ(users.size(), 1u);
    ASSERT_EQ(users[0].args.size(), 2u);
    EXPECT_EQ(users[0].args[1].rfind("0|11|Fay|1|x|", 0), 0u) << users[0].args[1];
    EXPECT_EQ(SentXml(m_service->Await("send").text),
              std::string(kXmlHead) +
                  "<module name=\"ems\"><ems type=\"user.app.info\" usernum=\"1\"><user globaluserid=\"12\" />"
                  "</ems></module>");
}

TEST_F(RtmpCdnSessionTest, AQuestionNotYetAnsweredReachesTheSink)
{
    Start(R"("after_play": [)" +
          MetadataStep({"<module name='qa'><qa><question id='q3' user='Bo' timestamp='100' "
                        "questionownerid='5'>when?</question></qa></module>"}) +
          "]");
    ASSERT_TRUE(SinkCalled("OnQA"));
    EXPECT_EQ(SessionCalls(), std::vector<std::string>{"OnQA|q3|when?|Bo||||100|0|5|0"});
}

TEST_F(RtmpCdnSessionTest, PagesLandInTheCacheAndShowWithTheirAnnotations)
{
    const std::string pages = "top1/live/";
    Start(R"("after_play": [)" +
              MetadataStep({"<module name='document'><page hls='a_1.png' width='800' height='600'>"
                        "<slide n='1'/></page></module>"},
                       R"(, "timestamp": 7000)") +
              R"(], "send_turns": [[], [)" +
              MetadataStep({"<module name='document'><page hls='../evil.swf'/></module>",
                        EmsModule("<ems type='fetchPage' docId='../../x' pageId='1'/>"),
                        "<module name='document'><page hls='b_2.swf' width='1' height='2'/></module>",
                        EmsModule("<ems type='fetchPage' docId='c' pageId='3'/>")},
                       R"(, "timestamp": 8000)") +
              "]]",
          R"(, "pages": {")" + pages + R"(a_1.swf": [{"body": "SWF1"}], ")" + pages +
              R"(b_2.swf": [{"body": "SWF2"}], ")" + pages + R"(c_3.swf": [{"body": "SWF3"}], ")" + pages +
              R"(anno.xml": [{"body": "<module name='annotation'><command documentid='a' pageid='1' n='1'/>)"
              R"(<command documentid='b' pageid='9'/><command n='2'/></module>"}]})");
    ASSERT_TRUE(SinkCalled("OnAnnotaion", 2));
    const std::string folder = m_cache.Path() + "/";
    EXPECT_EQ(m_sink.Calls("OnPage")[0].args,
              (std::vector<std::string>{"7000", folder + "a_1.swf", "800", "600", folder + "a_1.xml"}));
    EXPECT_EQ(ReadWholeFile(folder + "a_1.swf"), "SWF1");
    EXPECT_EQ(ReadWholeFile(folder + "a_1.xml"), "<slide n=\"1\" />\n");
    // The annotation document's commands of the page shown, and those
    // without a page; the other page's is skipped.
    const auto notes = m_sink.Calls("OnAnnotaion");
    EXPECT_EQ(notes[0].args,
              (std::vector<std::string>{"4294967295", "<command documentid=\"a\" pageid=\"1\" n=\"1\" />\n"}));
    EXPECT_EQ(notes[1].args, (std::vector<std::string>{"4294967295", "<command n=\"2\" />\n"}));

    // A send lets the double announce more: unsafe names are refused, the
    // next page is shown, the prefetched one only stored.
    EXPECT_EQ(m_player->HandUp(TRUE), RV_OK);
    ASSERT_TRUE(PumpMainUntil([&] { return ReadWholeFile(folder + "c_3.swf") == "SWF3"; }, kWait));
    ASSERT_TRUE(SinkCalled("OnPage", 2));
    EXPECT_EQ(m_sink.Calls("OnPage")[1].args, (std::vector<std::string>{"8000", folder + "b_2.swf", "1", "2", ""}));
    EXPECT_EQ(m_sink.Count("OnPage"), 2u);
    EXPECT_EQ(m_sink.Count("OnAnnotaion"), 2u);
    std::vector<std::string> fetched;
    for (ServiceDouble::Event event = m_service->Await("page", 0); !event.kind.empty();
         event = m_service->Await("page", 0))
        fetched.push_back(event.text);
    // anno.xml once, after the first page shown.
    EXPECT_EQ(fetched, (std::vector<std::string>{pages + "a_1.swf", pages + "anno.xml", pages + "b_2.swf",
                                                  pages + "c_3.swf"}));
}

TEST_F(RtmpCdnSessionTest, ChatGoesToThePublicChatUntilMuted)
{
    Start(R"("after_play": [)" +
          MetadataStep({EmsModule("<ems type='onResInfoNotify'><ResourceInfo><Resource name='OTHER' value='1'/>"
                        "<Resource name='PUBLIC_CHAT_ID' value='55'/></ResourceInfo></ems>"),
                    "<module name='usernum'><usernum num='1'/></module>"}) +
          R"(], "send_turns": [[], [)" + MetadataStep({EmsModule("<ems type='muteChat' on='1'/>")}) + "]]");
    ASSERT_TRUE(SinkCalled("OnRosterTotal"));
    EXPECT_EQ(m_player->ChatToAll("hi & <you>", "<b>]]></b>", "m\"1", "", ""), RV_OK);
    const std::string chat = SentXml(m_service->Await("send").text);
    const size_t time = chat.find("sendTime=\"");
    ASSERT_NE(time, std::string::npos);
    const size_t timeEnd = chat.find('"', time + 10);
    EXPECT_EQ(chat.substr(0, time),
              std::string(kXmlHead) + "<module name=\"groupchat\" userid=\"55\"><ems type=\"chat\" id=\"m&quot;1\" "
                                      "sender=\"Ann &lt;Lee&gt;\" senderid=\"9\" senderId=\"7\" ");
    EXPECT_EQ(chat.substr(timeEnd),
              "\">hi &amp; &lt;you&gt;<richtext><![CDATA[<b>]]]]><![CDATA[></b>]]></richtext></ems></module>");

    // The chat's send brought the mute: the status says so, chat is refused.
    UserStatus muted;
    muted.Set_IsMute(TRUE);
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(muted.Get()));
    ASSERT_TRUE(SinkCalled("OnMute"));
    EXPECT_EQ(m_sink.Calls("OnMute")[0].args[0], "1");
    EXPECT_EQ(m_player->ChatToAll("hi", "", "m2", "", ""), 10001);
    EXPECT_EQ(m_player->Question("q1", "why"), 10001);
    EXPECT_EQ(m_player->SameQuestion("q1"), 10001);
    EXPECT_EQ(m_player->VoteSubmit("<vote/>"), RV_OK);
    EXPECT_EQ(SentXml(m_service->Await("send").text), "<vote/>");
}

TEST_F(RtmpCdnSessionTest, RollCallIsAnsweredAndCloseEndsTheSessionOnTheNextTick)
{
    Start(R"("after_play": [)" + MetadataStep({EmsModule("<ems type='rollCall' senderid='5' timeout='30'/>")}) +
          R"(], "send_turns": [[], [], [], [)" + MetadataStep({EmsModule("<ems type='close' reason='over'/>")}) + "]]");
    UserStatus status;
    status.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
    // The reply first, then the status, both waiting.
    EXPECT_EQ(SentXml(m_service->Await("send").text), RollCallXml(status.Get()));
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(status.Get()));
    ASSERT_TRUE(SinkCalled("OnRollCall"));
    EXPECT_EQ(m_sink.Calls("OnRollCall")[0].args[0], "30");
    // Declined, the answer still goes out.
    EXPECT_EQ(m_player->HandleRollCall(FALSE), RV_OK);
    status.Set_RollcallStatus(UserStatus::ROLLCALL_Declined);
    EXPECT_EQ(SentXml(m_service->Await("send").text), RollCallXml(status.Get()));
    ASSERT_TRUE(SinkCalled("OnLeave"));
    EXPECT_EQ(m_sink.Calls("OnLeave")[0].args[0], "4");
}

TEST_F(RtmpCdnSessionTest, EjectionsEndTheSessionWithTheirCodes)
{
    const struct
    {
        const char* ems;
        const char* code;
    } cases[] = {
        {"<ems type='ejectUser' senderid='1' reason='r'/>", "2"},
        {"<ems type='ejectdup' senderid='1'/>", "14"},
    };
    size_t leaves = 0;
    for (const auto& c : cases) {
        const size_t seen = SessionCalls().size();
        Start(R"("after_play": [)" + MetadataStep({EmsModule(c.ems), EmsModule("<ems type='pause'/>")}) + "]");
        ASSERT_TRUE(SinkCalled("OnLeave", ++leaves)) << c.ems;
        // Nothing at once: the message after it is still handled first.
        const std::vector<std::string> calls = SessionCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + seen, calls.end()),
                  (std::vector<std::string>{"OnPublish|0", std::string("OnLeave|") + c.code}));
        TearDown();
    }
}

TEST_F(RtmpCdnSessionTest, InvitationsTellTheFacadeAndTheServer)
{
    Start(R"("after_play": [)" + MetadataStep({"<module name='usernum'><usernum num='1'/></module>"}) +
          R"(], "send_turns": [[], [)" +
          MetadataStep({EmsModule("<ems type='webAudioVideo' cmd='invite'/>"),
                        EmsModule("<ems type='webAudio' cmd='close'/>")}) +
          "]]");
    EXPECT_EQ(m_player->HandleInvite(3, TRUE), RV_OK);
    EXPECT_EQ(m_facade.Calls("OnChangePublishStatus"),
              (std::vector<std::string>{"OnChangePublishStatus 1 0", "OnChangePublishStatus 0 0"}));
    UserStatus speaking;
    speaking.Set_IsAudioInviting(TRUE);
    speaking.Set_IsAudioChatting(TRUE);
    speaking.Set_IsVideoInviting(TRUE);
    speaking.Set_IsVideoChatting(TRUE);
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(speaking.Get()));
    EXPECT_EQ(m_player->HandleInvite(4, TRUE), 10001);

    // Both already published: the invitation asks nothing; closing audio
    // clears its flags, tells the facade and the sink.
    ASSERT_TRUE(SinkCalled("OnInvite"));
    speaking.Set_IsAudioInviting(FALSE);
    speaking.Set_IsAudioChatting(FALSE);
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(speaking.Get()));
    EXPECT_EQ(m_facade.Calls("OnChangePublishStatus").back(), "OnChangePublishStatus 1 1");
    EXPECT_EQ(SessionCalls(), (std::vector<std::string>{"OnRosterTotal|1", "OnInvite|1|0"}));

    // The facade's speaker stops: a status for each kind, then the facade hears.
    EXPECT_EQ(m_player->StartSpeaker(FALSE, 3), RV_OK);
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(speaking.Get()));
    EXPECT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(0));
    const auto publish = m_facade.Calls("OnChangePublishStatus");
    EXPECT_EQ(std::vector<std::string>(publish.end() - 2, publish.end()),
              (std::vector<std::string>{"OnChangePublishStatus 1 1", "OnChangePublishStatus 0 1"}));
}

TEST_F(RtmpCdnSessionTest, ASecondSharedFileNeverLandsUnderTheFirstPath)
{
    Start("", R"(, "pages": {"f1": [{"body": "one"}], "f2": [{"body": "two"}]})");
    const std::string base = "http://" + m_host + ":" + std::to_string(m_service->HttpPort()) + "/";
    EXPECT_EQ(m_player->DlFileShare(base + "f1", m_cache / "one.txt"), RV_OK);
    EXPECT_EQ(m_player->DlFileShare(base + "f2", m_cache / "two.txt"), RV_OK);
    ASSERT_TRUE(SinkCalled("OnFileShareDl", 2));
    EXPECT_EQ(SessionCalls(),
              (std::vector<std::string>{"OnFileShareDl|0|" + base + "f1|" + m_cache / "one.txt",
                                        "OnFileShareDl|1|" + base + "f2|" + m_cache / "two.txt"}));
    EXPECT_EQ(ReadWholeFile(m_cache / "two.txt"), "two");
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(ReadWholeFile(m_cache / "one.txt"), "");
    EXPECT_EQ(m_sink.Count("OnFileShareDl"), 2u);
}

// Polling, sends wait behind the request in flight up to a bound no session
// reaches; one past it is refused, as a send with no channel is, and the
// polls go on once those that waited went out.
TEST_F(RtmpCdnSessionTest, PolledSendsPastTheQueueBoundAreRefusedAndPollingGoesOn)
{
    Start(R"("websocket": false)");
    // Each request a few kilobytes, as long as the double takes one.
    const std::string chat(3000, 'x');
    // A thousand of them would be three megabytes.
    constexpr int kMostSends = 1000;
    // No answer is taken while the main thread does not run: every send
    // after the first waits.
    int accepted = 0;
    int result = RV_OK;
    while (accepted < kMostSends &&
           (result = m_player->Chat(chat, "", "m" + std::to_string(accepted), 9, "", "")) == RV_OK)
        ++accepted;
    ASSERT_NE(result, RV_OK) << accepted << " sends waited";
    EXPECT_GE(accepted, 100);

    for (int i = 0; i < accepted; ++i) {
        const std::string sent = SentXml(m_service->Await("send").text);
        ASSERT_NE(sent.find(" id=\"m" + std::to_string(i) + "\" "), std::string::npos) << "send " << i;
        ASSERT_NE(sent.find(">" + chat + "<"), std::string::npos) << "send " << i;
    }
    EXPECT_EQ(m_service->Await("keepalive").kind, "keepalive");
}

// A connect server without a host: the WebSocket cannot start, and no
// polled request can either. Each command is refused at once, as one with no
// channel is, and the next one still takes its turn.
TEST_F(RtmpCdnSessionTest, APolledCommandThatCannotStartIsRefusedAndTheNextOneGoes)
{
    LogCapture log;
    MakePlayer(":8080");
    ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    const char kStarting[] = "HTTP Request cmd URL=";
    // The open request.
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count(kStarting) == 1; }, kWait));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_player->Chat("hi", "", "m" + std::to_string(i), 9, "", ""), RV_ERROR_FAILURE) << i;
        EXPECT_EQ(log.Count(kStarting), i + 2u) << i;
    }
}

// Polling, a send is in flight and another waits behind it when the
// command channel starts over: after a refused join, once the channel opens
// again, or when the user leaves and joins again. The double answers the
// send only once the new channel's open request has come. The new channel's
// requests go at once, its open first; the send that waited belonged to the
// old channel and does not go; sends on the new channel do.
TEST_F(RtmpCdnSessionTest, ASendInFlightWhenTheChannelStartsOverHoldsNothingOfTheNewOne)
{
    TempFolder media;
    const std::string flv = MakeAvFlv(media, 1);
    const struct {
        const char* name;
        // Starts the channel over; the refused join does so by itself.
        std::function<void()> startOver;
    } cases[] = {
        {"the channel opens again", [] {}},
        {"the user leaves and joins again",
         [this] {
             m_player->Leave(0);
             UserStatus status;
             m_player->RegisterWrapper(&m_facade, m_host, "top1:1935", 1, status);
             ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first join is refused once the media plays, so that the
        // channel opens again; the next one, a failover, is taken.
        m_service = std::make_unique<ServiceDouble>(
            m_host,
            R"j({"command_channel": {"open": [{"when": "failover=false", "until": {"flv": 1}, )j"
            R"j("frame": "joinresult({\"result\":1})"}, {"when": "failover=true", )j"
            R"j("frame": "joinresult({\"result\":0,\"sessionid\":42,\"userid\":9,\"streamurl\":\"/live/s1.flv\"})"}]},)j"
            R"j( "cdn": {"websocket": false, "flv_host": ")j" +
                SecondLoopbackAddress() + R"j(", "flv": {"/live/s1.flv": {"media": ")j" + flv +
                R"j(", "end": "hold"}}, "send_turns": [[{"until": {"open": 2}}]]}})j");
        ASSERT_TRUE(m_service->Running());
        MakePlayer(m_host);
        ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        EXPECT_NE(m_service->Await("open").text.find("failover=false"), std::string::npos);
        ASSERT_EQ(m_player->Chat("in flight", "", "m1", 9, "", ""), RV_OK);
        ASSERT_NE(SentXml(m_service->Await("send").text).find(" id=\"m1\" "), std::string::npos);
        ASSERT_EQ(m_player->Chat("waiting", "", "m2", 9, "", ""), RV_OK);
        c.startOver();

        const ServiceDouble::Event open = m_service->Await("open");
        ASSERT_NE(open.text.find("failover=true"), std::string::npos) << "the new channel did not open";
        EXPECT_EQ(m_service->Await("play").text.rfind("play/c1?sessionid=42&t=", 0), 0u);
        // The join's status report, not the send that waited; a new channel
        // that sends nothing ends the test here rather than wait again.
        ASSERT_EQ(SentXml(m_service->Await("send").text), UserStatusXml(0));
        ASSERT_EQ(m_player->Chat("on the new channel", "", "m3", 9, "", ""), RV_OK);
        const std::string sent = SentXml(m_service->Await("send").text);
        EXPECT_NE(sent.find(" id=\"m3\" "), std::string::npos) << sent;
        m_player.reset();
        m_service.reset();
    }
}

// The user leaves one session, muted there, with a roll call waiting, a
// page shown, a screen shared, users known and the poll at a later point,
// and joins another on the same player, which shows the same page and
// shares a screen too. The new session starts from its own state alone:
// its page is fetched and shown, the screen sharing, the on-demand state and
// the head count are reported again, chat goes out, no roll call waits for
// an answer, the old session's users are asked of the server and the poll
// starts at the new session's beginning.
TEST_F(RtmpCdnSessionTest, AJoinAfterALeaveStartsFromTheNewSessionAlone)
{
    const std::string shown = "<module name='document'><page hls='a_1.png' width='800' height='600'/></module>"
                              "<module name='videoparam'><videoparam isas='true'/></module>"
                              "<module name='usernum'><usernum num='12'/></module>";
    const std::string first =
        MetadataStep({shown, EmsModule("<ems type='muteChat' on='1'/>"),
                      EmsModule("<ems type='rollCall' senderid='5' timeout='30'/>"),
                      EmsModule("<ems type='onRosterInfolist'><RosterInfoHistroy><roster id='11' rostername='Fay' "
                                "userRole='1' userappinfo='x'/></RosterInfoHistroy></ems>")},
                     R"(, "vod": "true", "lasttimestamp": 900, "when": "play/c1")");
    const std::string second = MetadataStep({shown}, R"(, "vod": "true", "when": "play/c2")");
    m_service = std::make_unique<ServiceDouble>(
        m_host, TwoSessions(R"("websocket": false, "after_play": [)" + first + ", " + second + "]") +
                    R"(, "pages": {"top1/live/a_1.swf": [{"body": "SWF1"}, {"body": "SWF2"}]}})");
    ASSERT_TRUE(m_service->Running());
    MakePlayer(m_host);
    const auto join = [&](RecordingPlayerSink& sink, const char* conference) {
        UserStatus status;
        m_player->RegisterWrapper(&m_facade, m_host, "top1:1935", 0, status);
        m_player->SetCdnInfo("", "http://" + m_host + ":" + std::to_string(m_service->HttpPort()));
        return m_player->Join(&sink, 3, conference, "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    };
    // Where the next poll of a conference starts.
    const auto nextPoll = [&](const std::string& conference) {
        std::string poll;
        do
            poll = m_service->Await("keepalive").text;
        while (!poll.empty() && poll.rfind("keepalive/" + conference + "?", 0) != 0);
        const size_t at = poll.find("&lasttimestamp=");
        return at == std::string::npos ? poll : poll.substr(at + 1, poll.find('&', at + 1) - at - 1);
    };
    ASSERT_EQ(join(m_sink, "c1"), RV_OK);
    ASSERT_TRUE(PumpMainUntil(
        [&] {
            return m_sink.Count("OnPage") == 1 && m_sink.Count("OnMute") == 1 && m_sink.Count("OnRollCall") == 1 &&
                   m_sink.Count("OnRoster") == 1;
        },
        kWait));
    EXPECT_EQ(nextPoll("c1"), "lasttimestamp=900");
    m_player->Leave(0);

    RecordingPlayerSink sink;
    ASSERT_EQ(join(sink, "c2"), RV_OK);
    EXPECT_EQ(m_service->Await("play").text.rfind("play/c2?sessionid=42&", 0), 0u);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Count("OnPage") == 1 && sink.Count("OnRosterTotal") == 1; }, kWait));
    EXPECT_EQ(ReadWholeFile(sink.Calls("OnPage")[0].args[1]), "SWF2");
    ASSERT_EQ(sink.Count("OnScreenStatus"), 1u);
    EXPECT_EQ(sink.Calls("OnScreenStatus")[0].args, std::vector<std::string>{"1"});
    EXPECT_EQ(sink.Calls("OnRosterTotal")[0].args, std::vector<std::string>{"12"});
    EXPECT_EQ(m_facade.Calls("OnLiveDemand"), (std::vector<std::string>{"OnLiveDemand 1", "OnLiveDemand 1"}));
    EXPECT_EQ(m_player->Chat("hi", "", "m1", 9, "", ""), RV_OK);
    EXPECT_EQ(m_player->HandleRollCall(TRUE), RV_ERROR_FAILURE);
    LONGLONG known = 11;
    EXPECT_EQ(m_player->GetUserInfoById(&known, 1), RV_OK);
    EXPECT_EQ(sink.Count("OnGetUserInfoById"), 0u);
    EXPECT_EQ(nextPoll("c2"), "lasttimestamp=-1");
    m_player->Leave(0);
}

// The stream stops and the player is trying it again when the user leaves
// and joins another session, whose stream cannot be played. That failure is
// the new join's own: reported to the facade at once, not taken for the
// old session's reconnect and tried again.
TEST_F(RtmpCdnSessionTest, AJoinAfterALeaveDuringAReconnectReportsItsOwnFailure)
{
    TempFolder media;
    const std::string flv = MakeAvFlv(media, 1);
    m_service = std::make_unique<ServiceDouble>(
        m_host, TwoSessions(R"("flv_host": ")" + SecondLoopbackAddress() + R"(", "flv": {"/live/s1.flv": {"media": ")" +
                            flv + R"("}})") +
                    "}");
    ASSERT_TRUE(m_service->Running());
    MakePlayer(m_host);
    ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // Played to its end, the stream is tried again.
    ASSERT_TRUE(SinkCalled("OnReconnecting"));
    EXPECT_EQ(m_facade.calls, std::vector<std::string>{"OnJoin 6"});
    m_player->Leave(0);
    m_facade.calls.clear();
    // The same session's double, without a stream.
    m_service.reset();
    m_service = std::make_unique<ServiceDouble>(m_host, TwoSessions("") + "}");
    ASSERT_TRUE(m_service->Running());

    RecordingPlayerSink sink;
    UserStatus status;
    m_player->RegisterWrapper(&m_facade, m_host, "top1:1935", 0, status);
    ASSERT_EQ(m_player->Join(&sink, 3, "c2", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpMainUntil([&] { return !m_facade.calls.empty(); }, kWait));
    EXPECT_EQ(m_facade.calls, std::vector<std::string>{"OnJoin 8"});
    EXPECT_EQ(sink.Count("OnReconnecting"), 0u);
}

// Far over a thousand bytes each once encoded: the server still gets the
// whole message.
TEST_F(RtmpCdnSessionTest, LongMessagesReachTheServerWhole)
{
    Start("");
    std::string chat;
    for (int i = 0; i < 120; ++i)
        chat += "\xE6\x97\xA5";
    ASSERT_EQ(m_player->Chat(chat, "", "m1", 9, "", ""), RV_OK);
    const std::string sent = SentXml(m_service->Await("send").text);
    EXPECT_EQ(sent.rfind(std::string(kXmlHead) + "<module name=\"chat\" userid=\"9\">", 0), 0u) << sent;
    const std::string end = "\">" + chat + "<richtext><![CDATA[]]></richtext></ems></module>";
    ASSERT_GE(sent.size(), end.size());
    EXPECT_EQ(sent.substr(sent.size() - end.size()), end);

    std::string question;
    while (question.size() < 600)
        question += "a+b c&d#e%f<g>";
    ASSERT_EQ(m_player->Question("q1", question), RV_OK);
    EXPECT_EQ(SentXml(m_service->Await("send").text), CLiveUserXml::Question(7, "q1", "Ann &lt;Lee&gt;", question));

    std::vector<LONGLONG> ids;
    for (LONGLONG id = 1000; id < 1100; ++id)
        ids.push_back(id);
    ASSERT_EQ(m_player->GetUserInfoById(ids.data(), static_cast<DWORD>(ids.size())), RV_OK);
    EXPECT_EQ(SentXml(m_service->Await("send").text), CLiveUserXml::UserInfoQuery(ids));
}

}  // namespace
