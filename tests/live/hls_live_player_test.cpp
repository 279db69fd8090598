/*
 * Runs CHlsLivePlayer against a scripted server on a loopback address and checks both ends: the
 * requests the server receives, and the calls the player makes to its facade and its sink. A test
 * describes the server's answers as JSON, starts the ServiceDouble with them, joins, and then
 * takes the server's events by kind. The recorded calls are waited for by pumping the main loop,
 * so a test goes through the waiting helpers before it reads them. At the end player, server and
 * pending deletions are wound down in that order.
 */
#include "live/hls/hls_live_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/util_api.h"
#include "live/live_player_wrapper.h"
#include "tests/live/ems_step.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// Session id 77 returns in the play, send and playlist requests. User id 12 differs from the 7
// given to the constructor, so a sent chat shows which one went where: senderid is 12 and senderId
// is 7.
const char kJoined[] = R"({"result": 0, "sessionid": 77, "userid": 12, "streamurl": "/live/c1/index.m3u8"})";

// The facade's side of the player: what the player reports to it.
class HlsRecordingFacade : public CLivePlayerWrapper
{
public:
    HlsRecordingFacade()
        : CLivePlayerWrapper(3, 7, "Ann", "http://alb/", 0, 0, FALSE, "", "http://report/", FALSE, FALSE, 0)
    {
    }
    // Code and session are joined into one string, so code 6 with session 77 is kept as "OnJoin 6
    // 77", the form FacadeCalled compares as a whole.
    void OnJoin(RET_CODE code, const std::string& sessionId) override
    {
        calls.push_back("OnJoin " + std::to_string(code) + " " + sessionId);
    }
    void OnReconnecting() override { calls.push_back("OnReconnecting"); }
    // Kept apart from calls, so tests that compare the whole call list are not disturbed by a
    // status being handed over. A later status replaces the earlier one.
    void SetUserStatus(UserStatus& status) override { lastStatus = status.Get(); }
    void OnLiveDemand(BOOL bVod) override { calls.push_back("OnLiveDemand " + std::to_string(bVod)); }

    std::vector<std::string> calls;
    DWORD lastStatus = 0;
};

// The focus reply is expected as plain XML with its single quotes, unlike a vote or a chat, whose
// data arrives percent-encoded.
std::string FocusReply(DWORD status)
{
    return "send/c1?sessionid=77&data=" + std::string(kXmlHead) + "<module name='ems'><focus userstatus='" +
           std::to_string(status) + "' /></module>";
}

std::string RollCallReply(DWORD status)
{
    return "send/c1?sessionid=77&data=" + std::string(kXmlHead) + "<module name='ems'><rollcall userstatus='" +
           std::to_string(status) + "' /></module>";
}

class HlsLivePlayerTest : public ::testing::Test
{
protected:
    // hls: the double's "hls" member; more: other scenario members.
    void Start(const std::string& hls, const std::string& more = "")
    {
        // Since more is pasted directly behind hls, it has to begin with its own comma: "{}" and
        // ", \"pages\": {}" give {"hls": {}, "pages": {}}. When a double is still held, the new
        // one is built before the old one is destroyed.
        m_service = std::make_unique<ServiceDouble>(m_host, R"({"hls": )" + hls + more + "}");
        ASSERT_TRUE(m_service->Running());
    }

    // The ports are read from m_service, so Start has to come before this if the player is to
    // reach the double. The player is handed the address of m_facade, which therefore has to
    // outlive it. Making a player is also what empties the cache folder, as
    // OnlyAFolderOfItsOwnIsEmptied relies on.
    std::unique_ptr<CHlsLivePlayer> MakePlayer(const std::string& cacheFolder,
                                               IRtmpPlayer::RateValue rate = IRtmpPlayer::RATE_Normal)
    {
        auto player = std::make_unique<CHlsLivePlayer>(3, 7, "Ann <Lee>", "alb", 0, 0, FALSE, cacheFolder, FALSE,
                                                       FALSE, rate);
        ServerPortConfig ports;
        // Without a started double both ports stay 0, which is enough for tests that never get as
        // far as connecting.
        ports.wHttpPort = m_service ? m_service->HttpPort() : 0;
        ports.wWsPort = m_service ? m_service->WsPort() : 0;
        player->SetPortConfig(ports);
        player->RegisterWrapper(&m_facade, m_host, "top1:80", FALSE, UserStatus());
        return player;
    }

    // The rate goes in twice, to the constructor and to Join. Assigning m_player builds the new
    // player before a former one is destroyed, so a test that joins in a loop resets m_player
    // first.
    void Join(IRtmpPlayer::RateValue rate = IRtmpPlayer::RATE_Normal)
    {
        m_player = MakePlayer(m_cache.Path(), rate);
        ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, rate, FALSE), RV_OK);
    }

    // Takes the play request off the double, so callers carry on with the first send, the focus
    // reply with status 0.
    void JoinAndPlay()
    {
        Join();
        ASSERT_EQ(m_service->Await("play").kind, "play");
    }

    // Matches the whole string and looks through everything recorded so far, so an entry from an
    // earlier step satisfies it at once. It pumps the main loop meanwhile and gives false when
    // kWait runs out.
    bool FacadeCalled(const std::string& call)
    {
        return PumpMainUntil(
            [&] { return std::find(m_facade.calls.begin(), m_facade.calls.end(), call) != m_facade.calls.end(); },
            kWait);
    }

    // The count is a total since the sink was made, not since the last wait: to wait for a second
    // call, pass 2.
    bool SinkCalled(const char* name, size_t count = 1)
    {
        return PumpMainUntil([&] { return m_sink.Count(name) >= count; }, kWait);
    }

    // The sink's calls as "Name|arg|arg...", leaving out the first
    // playlist's OnPublish(1) and the user records (they carry ticks).
    std::vector<std::string> SinkCalls() const
    {
        std::vector<std::string> out;
        for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
            // The filter goes by argument and not by position: OnPublish with 1 is left out
            // wherever it stands, while the "OnPublish|0" that follows a pause is kept.
            if ((call.name == "OnPublish" && call.args == std::vector<std::string>{"1"}) ||
                call.name == "OnGetUserInfoById")
                continue;
            std::string line = call.name;
            for (const std::string& arg : call.args)
                line += "|" + arg;
            out.push_back(line);
        }
        return out;
    }

    // The condition is never true, so the main loop is pumped for the full 300 ms. Tests use it
    // before they check that something did not happen, giving a late call the time to show up.
    static void Settle() { PumpMainUntil([] { return false; }, std::chrono::milliseconds(300)); }

    void TearDown() override
    {
        // The player goes first because it talks to the service and holds the facade and the sink.
        // The pumping then lets work already queued on the main loop run while those members still
        // exist, and the deferred deletes are flushed last.
        m_player.reset();
        m_service.reset();
        Settle();
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    // Given to the double as its address and to RegisterWrapper as the server, which is how the
    // player ends up at the double.
    const std::string m_host = OwnLoopbackAddress();
    TempFolder m_cache;
    std::unique_ptr<ServiceDouble> m_service;
    HlsRecordingFacade m_facade;
    RecordingPlayerSink m_sink;
    // Declared last and so destroyed first, since it was handed the addresses of m_facade and
    // m_sink above.
    std::unique_ptr<CHlsLivePlayer> m_player;
};

}  // namespace

// Follows one successful join through its requests: open, play, the first focus reply and the
// playlist. The facade hears a single OnJoin with code 6, and the sink gets OnPublish with 1.
TEST_F(HlsLivePlayerTest, JoinsThenAsksForPlayFocusAndThePlaylist)
{
    Start(std::string(R"({"join": )") + kJoined + "}");
    Join();
    // Site 3, user 7 and the name come from MakePlayer, topsvr from RegisterWrapper. The name is
    // form-encoded: "Ann <Lee>" turns into Ann+%3CLee%3E.
    EXPECT_EQ(m_service->Await("open").text, "open/c1?servicetype=3&topsvr=top1:80&siteid=3&userid=7"
                                             "&username=Ann+%3CLee%3E&userappdata=&failover=false&jointype=6");
    const std::string play = m_service->Await("play").text;
    // The value behind t= is not known to the test, so the text is compared from both ends: its
    // start, and its last 11 characters, the length of "&callback=?".
    EXPECT_EQ(play.rfind("play/c1?sessionid=77&t=", 0), 0u) << play;
    EXPECT_EQ(play.substr(play.size() - 11), "&callback=?");
    EXPECT_EQ(m_service->Await("send").text, FocusReply(0));
    EXPECT_EQ(m_service->Await("page").text.rfind("live/c1/index.m3u8?sessionid=77&t=", 0), 0u);
    ASSERT_TRUE(FacadeCalled("OnJoin 6 77"));
    ASSERT_TRUE(SinkCalled("OnPublish"));
    EXPECT_EQ(m_sink.Calls("OnPublish")[0].args[0], "1");
    EXPECT_EQ(m_facade.calls.size(), 1u);
}

// Each way a join can fail here has its own scenario and expected code: 9 for a server that says
// nothing, 8 for a channel closed before the result, 10 for a refusal and for an answer without a
// streamurl.
TEST_F(HlsLivePlayerTest, AFailedJoinIsReportedOnceWithItsCode)
{
    struct Case
    {
        const char* name;
        std::string scenario;
        const char* report;
    };
    const Case cases[] = {
        {"silence", "{}", "OnJoin 9 0"},
        {"closed before the result", R"({}, "command_channel": {"open": [{"close": 1000}]})", "OnJoin 8 0"},
        {"refused", R"({"join": {"result": 3, "streamurl": "/a.m3u8"}})", "OnJoin 10 0"},
        {"no playlist", R"({"join": {"result": 0, "sessionid": 5, "audioonlyurl": "/a.m3u8"}})", "OnJoin 10 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases expect the same "OnJoin 10 0", so a leftover entry would satisfy the
        // wait of the next case before its player had reported anything.
        m_facade.calls.clear();
        // The scenario's "hls" member comes first; a case may add more.
        const size_t hlsEnd = c.scenario.find("}, ");
        // In the closed case "}, " is found at index 1, so hls becomes "{}" and the rest, starting
        // with its comma, goes in as more. The other scenarios do not contain that sequence and
        // are passed whole.
        if (hlsEnd == std::string::npos)
            Start(c.scenario);
        else
            Start(c.scenario.substr(0, hlsEnd + 1), c.scenario.substr(hlsEnd + 1));
        // Taken after the double has started and before the join, so start-up time cannot count
        // towards the 2.9 seconds that the silent case must last.
        const auto begin = std::chrono::steady_clock::now();
        Join();
        ASSERT_TRUE(FacadeCalled(c.report));
        if (std::string(c.name) == "silence") {
            EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2900));
        }
        EXPECT_EQ(m_service->Await("closed").event, "closed");
        Settle();
        // Compared after Settle, so a second report or a reconnect that follows late would show up
        // as an extra entry.
        EXPECT_EQ(m_facade.calls, std::vector<std::string>{c.report});
        // Left: a new join needs the facade again.
        EXPECT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_ERROR_FAILURE);
        // Dropped before the next round, where Join would otherwise build a new player on the same
        // cache folder while this one still exists.
        m_player.reset();
    }
}

// No double is started, so the refusals have to come from the calls themselves: an empty
// conference id, a null sink, and a double-teacher join with no server registered.
TEST_F(HlsLivePlayerTest, JoinRefusesWhatItCannotUse)
{
    auto player = MakePlayer("");
    EXPECT_EQ(player->Join(&m_sink, 3, "", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_ERROR_FAILURE);
    EXPECT_EQ(player->Join(nullptr, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_ERROR_FAILURE);
    // No server to connect to: the double-teacher join says so too.
    player->RegisterWrapper(&m_facade, "", "", FALSE, UserStatus());
    DoubleTeacherStatus status;
    status.dwStatus = 1;
    EXPECT_NE(player->DTJoin(&m_sink, 3, "m1", "", "s1", "", status, "", "", "", FALSE, IRtmpPlayer::RATE_Normal,
                             FALSE),
              RV_OK);
}

// Walks through the control messages that change the user's status and checks the word sent back
// after them. The expected word is built up in the same order as the messages, so flags set
// earlier stay in the later replies.
TEST_F(HlsLivePlayerTest, SessionControlRepliesWithTheStatusWord)
{
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
          MetadataStep({EmsModule("<ems type='onResInfoNotify'><ResourceInfo>"
                                  "<Resource name='PUBLIC_CHAT_ID' value='900'/></ResourceInfo></ems>"),
                        EmsModule("<ems type='pause'/>"), EmsModule("<ems type='muteChat' on='1' senderid='4'/>"),
                        EmsModule("<ems type='rollCall' senderid='5' timeout='30'/>"),
                        EmsModule("<ems type='webAudio' cmd='invite'/>"),
                        EmsModule("<ems type='webAudio' cmd='ring'/>")}) +
          "]}");
    JoinAndPlay();
    EXPECT_EQ(m_service->Await("send").text, FocusReply(0));
    UserStatus status;
    status.Set_IsMute(TRUE);
    EXPECT_EQ(m_service->Await("send").text, FocusReply(status.Get()));
    // The roll call is followed by two sends with the same word, first in a rollcall element and
    // then in a focus element.
    status.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
    EXPECT_EQ(m_service->Await("send").text, RollCallReply(status.Get()));
    EXPECT_EQ(m_service->Await("send").text, FocusReply(status.Get()));
    status.Set_IsAudioInviting(TRUE);
    EXPECT_EQ(m_service->Await("send").text, FocusReply(status.Get()));
    ASSERT_TRUE(SinkCalled("OnInvite"));
    // The second webAudio message, with cmd 'ring', adds no further OnInvite, and the resource
    // notice leaves no call here either.
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"OnPublish|0", "OnMute|1", "OnRollCall|30", "OnInvite|1|1"}));

    // Muted: chat and questions stay here; votes still go.
    EXPECT_EQ(m_player->ChatToAll("hi", "", "1", "", ""), RV_ERROR_FAILURE);
    EXPECT_EQ(m_player->Question("q1", "why"), RV_ERROR_FAILURE);
    EXPECT_EQ(m_player->VoteSubmit("<vote id='1'/>"), RV_OK);
    // The next send is the vote, which shows that the refused chat and question put nothing on the
    // wire before it. The encoding turns the space into + and the quotes into %27.
    EXPECT_EQ(m_service->Await("send").text, "send/c1?sessionid=77&data=%3Cvote+id%3D%271%27%2F%3E");
    EXPECT_EQ(m_player->HandleRollCall(TRUE), RV_OK);
    // Answered takes the place of Waiting, while the mute and audio-inviting flags set above
    // remain in the word.
    status.Set_RollcallStatus(UserStatus::ROLLCALL_Answered);
    EXPECT_EQ(m_service->Await("send").text, RollCallReply(status.Get()));
}

// The server ejects the user and then closes the channel. Unlike the close in
// LosingTheChannelReconnectsThroughTheFacade, this one must not lead to OnReconnecting or to
// another open.
TEST_F(HlsLivePlayerTest, AnEjectedUserLeavesAndDoesNotComeBack)
{
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
          MetadataStep({EmsModule("<ems type='ejectUser' senderid='4' reason='x'/>")}) + R"(, {"close": 1000}]})");
    JoinAndPlay();
    ASSERT_TRUE(SinkCalled("OnLeave"));
    EXPECT_EQ(m_sink.Calls("OnLeave")[0].args[0], "2");
    EXPECT_EQ(m_service->Await("closed").event, "closed");
    Settle();
    EXPECT_EQ(m_facade.calls, std::vector<std::string>{"OnJoin 6 77"});
    // An event with an empty kind means that nothing came within the 500 ms, so no new open was
    // made.
    EXPECT_TRUE(m_service->Await("open", 500).kind.empty());
}

// Sends a long run of messages in one step and compares the resulting sink calls as one ordered
// list. Messages that should be ignored stand between the others, so a call made for one of them
// would break the list at its place.
TEST_F(HlsLivePlayerTest, MessagesReachTheSinkAsTheyRead)
{
    // Several entries probe an edge. A repeated sharing state or head count is reported once; a
    // layout type of 'x' reads as 0; group='1' makes a group chat but group='true' does not;
    // senderId 88 wins over senderid 77; questions without an id, a file without its address or
    // with action 'move', and a javascript: address give no call.
    const std::vector<std::string> messages = {
        "<chatcensor type='msg' id='42'/>",
        EmsModule("<chatcensor type='user' id='9'/>"),
        EmsModule(""),
        "<other/>",
        "<module name='nosuch'/>",
        "<module name='null'/>",
        "<module name='videoparam'><videoparam isas='true' width='1' height='2'/></module>",
        "<module name='videoparam'><videoparam isas='true'/></module>",
        "<module name='videoparam'><videoparam isas='false'/></module>",
        "<module name='layout'><layout type='3'/></module>",
        "<module name='layout'><layout type='x'/></module>",
        EmsModule(
            "<ems type='chat' id='c9' sender='Bo' senderid='77' utctime='1700' senderRole='2' group='1'>hi</ems>"),
        EmsModule("<ems type='chat' id='c10' sender='Bo' senderId='88' senderid='77' group='true' toGroup='g'>a"
            "<richtext></richtext></ems>"),
        EmsModule("<ems type='publicMsg' sender='Bo' time='99' senderid='5'>notice</ems>"),
        "<module name='qa'><qa><question id='q1' user='Al' questionownerid='6' timestamp='10'>why</question>"
        "<answer user='Bo' timestamp='11'>because</answer></qa></module>",
        "<module name='qa'><qa><question id='' user='Al'>why</question></qa></module>",
        "<module name='qahistroy'><qa id='q2'/><qa/></module>",
        "<module name='vote'><item id='1'/></module>",
        "<module name='lottery'><lottery cmd='2' info='x'/></module>",
        "<module name='thirdsurvey'><url>https://survey.example/a</url></module>",
        "<module name='thirdsurvey'><url>javascript:alert(1)</url></module>",
        "<module name='usernum'><usernum num='5'/></module>",
        "<module name='usernum'><usernum num='5'/></module>",
        EmsModule("<ems type='onRosterInfolist'><RosterInfoNotify><roster id='31' rostername='Cy' notifytype='0' "
            "userRole='1' chatuserid='3'/></RosterInfoNotify></ems>"),
        EmsModule("<ems type='user.app.info'><user globaluserid='41' username='Di' userRole='2'/>"
            "<user globaluserid='42'/></ems>"),
        "<module name='livetext'><LiveTextItem lang='en'>hello</LiveTextItem></module>",
        EmsModule("<ems type='text' lang='fr'>salut</ems>"),
        EmsModule("<ems type='fileArrived' action='append'><filename>a.pdf</filename><fileurl>http://f/a.pdf</fileurl>"
            "</ems>"),
        EmsModule("<ems type='fileArrived' action='append'><filename>a.pdf</filename></ems>"),
        EmsModule("<ems type='fileArrived' action='move'><filename>a.pdf</filename><fileurl>u</fileurl></ems>"),
        EmsModule("<ems type='hongbao.key'><broadmessage/></ems>"),
        EmsModule("<ems type='broadmessage'><broadmessage type='common'><extendedMessage/></broadmessage></ems>"),
        EmsModule("<ems type='broadmessage'><broadmessage type='medal' n='1'/></ems>"),
        EmsModule("<ems type='broadmessage'><broadmessage type='doubleteacher' action='1'/></ems>"),
        EmsModule("<ems type='webVideo' cmd='invite'/>"),
        EmsModule("<ems type='qaenable' enable='true'/>"),
        EmsModule("<ems type='chatenable' enable='false'/>"),
        EmsModule("<ems type='USER_LOG_GET' nType='3' param='p'/>"),
        EmsModule("<ems type='RoleStatus'/>"),
    };
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
          MetadataStep(messages, R"(, "timestamp": 1234, "vod": "true")") + "," +
          MetadataStep({"<module name='null'/>"}, R"(, "vod": "true")") + "]}");
    JoinAndPlay();
    // The log request is the last message that should produce a call, so once it has arrived the
    // earlier ones have been through. Settle then leaves room for unwanted extras.
    ASSERT_TRUE(SinkCalled("OnLogNotice"));
    Settle();
    // In the group chat "hi" stands twice: without a richtext element the plain text fills that
    // argument too, whereas the empty richtext of c10 gives an empty one. The vote is written out
    // again from the parsed XML, hence its double quotes and indentation.
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{
                               "OnChatcensor|msg|42",
                               "OnChatcensor|user|9",
                               "OnScreenStatus|1",
                               "OnScreenStatus|0",
                               "OnModuleFocus|3",
                               "OnModuleFocus|0",
                               "OnGroupChat|77|Bo|1700|2|hi|hi|77|c9||",
                               "OnChat|88|Bo|0|0|a||77|c10||g",
                               "OnPublicMsg|5|notice|99",
                               "OnQA|q1|why|Al||because|Bo|10|11|6|0",
                               "OnQA|q2||||||0|0|0|1",
                               "OnVote|<module name=\"vote\">\n    <item id=\"1\" />\n</module>\n",
                               "OnLottery|2|x",
                               "OnOpenUrl|https://survey.example/a",
                               "OnRosterTotal|5",
                               "OnRoster|31|Cy|0|3|1|||",
                               "OnLiveText|en|hello",
                               "OnLiveText|fr|salut",
                               "OnFileShare|1|a.pdf|http://f/a.pdf",
                               "OnHongBaoTipNotify|<broadmessage />",
                               "OnCommonBroadMessage|",
                               "OnPraiseMedalNotify|<broadmessage type=\"medal\" n=\"1\" />",
                               "OnQaEnable|1",
                               "OnChatEnable|0",
                               "OnLogNotice|3|p",
                           }));
    // Both metadata steps carry vod "true", yet the facade is told once.
    EXPECT_EQ(m_facade.calls, (std::vector<std::string>{"OnJoin 6 77", "OnLiveDemand 1"}));
    // Records carry the tick they arrived at.
    const std::vector<std::string> infos = m_sink.Calls("OnGetUserInfoById")[0].args;
    // One leading argument and then a record per user. Just the start of each record is compared
    // because of the tick; user 42, who came without a name, has 10011 in front where user 41 has
    // 0.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[1].rfind("0|41|Di|2||", 0), 0u);
    EXPECT_EQ(infos[2].rfind("10011|42||0||", 0), 0u);

    // The roster and the answers filled the user cache.
    LONGLONG ids[] = {31, 41, 42};
    EXPECT_EQ(m_player->GetUserInfoById(ids, 3), RV_OK);
    ASSERT_TRUE(SinkCalled("OnGetUserInfoById", 2));
    // Again three arguments: the leading one and two records, for 31 and 41. User 42 is missing
    // here and is asked for from the server instead, so the request below has usernum 1 and names
    // 42 alone.
    EXPECT_EQ(m_sink.Calls("OnGetUserInfoById")[1].args.size(), 3u);
    EXPECT_EQ(m_service->Await("send").text, FocusReply(0));
    EXPECT_EQ(m_service->Await("send").text,
              "send/c1?sessionid=77&data=" + std::string(kXmlHead) +
                  "<module name=\"ems\"><ems type=\"user.app.info\" usernum=\"1\"><user globaluserid=\"42\" />"
                  "</ems></module>");
}

// Chats with characters that matter to XML and to a query string, then undoes the encoding to
// check both layers separately.
TEST_F(HlsLivePlayerTest, ChatGoesOutEscapedAndEncoded)
{
    Start(std::string(R"({"join": )") + kJoined + "}");
    JoinAndPlay();
    EXPECT_EQ(m_service->Await("send").text, FocusReply(0));
    EXPECT_EQ(m_player->Chat("a&b <c>", "r]]>s", "i\"1", 900, "sc", "g"), RV_OK);
    const std::string sent = m_service->Await("send").text;
    const std::string prefix = "send/c1?sessionid=77&data=";
    ASSERT_EQ(sent.rfind(prefix, 0), 0u) << sent;
    // Nothing behind the prefix may contain a bare bracket, ampersand, quote or space; a bare &
    // would end the data parameter early.
    EXPECT_EQ(sent.find_first_of("<>&\" ", prefix.size()), std::string::npos) << sent;
    std::string xml;
    CUtilAPI::URLDecode(sent.c_str() + prefix.size(), xml);
    // The send time is the tick of the call.
    const size_t time = xml.find("sendTime=\"") + 10;
    // The 10 is the length of sendTime=" so that time points at the value. If the attribute were
    // missing, find would give npos and the sum would wrap round to 9, which is why the check
    // compares with npos + 10.
    ASSERT_NE(time, std::string::npos + 10);
    xml.replace(time, xml.find('"', time) - time, "T");
    // A CDATA section cannot contain "]]>", so the rich text "r]]>s" is split over two: the first
    // holds "r]]" and the second ">s". The 900 passed to Chat appears as the module's userid.
    EXPECT_EQ(xml, std::string(kXmlHead) +
                       "<module name=\"chat\" userid=\"900\"><ems type=\"chat\" id=\"i&quot;1\" "
                       "sender=\"Ann &lt;Lee&gt;\" senderid=\"12\" senderId=\"7\" group=\"0\" toSubClass=\"sc\" "
                       "toGroup=\"g\" sendTime=\"T\">a&amp;b &lt;c&gt;<richtext><![CDATA[r]]]]><![CDATA[>s]]>"
                       "</richtext></ems></module>");
}

// Three document messages: a page with a slide inside, a page whose path climbs out of the folder,
// and a plain page. The first and third are fetched, stored and shown in order, and the annotation
// file is fetched once for both.
TEST_F(HlsLivePlayerTest, PagesLandInTheCacheFolderAndAnnotationsFollow)
{
    const std::string slidePage = "<module name='document' doctype='2'><page hls='7_1.swf' width='800' "
                                  "height='600'><slide n='1'/></page></module>";
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
              MetadataStep({slidePage, "<module name='document'><page hls='../x.swf'/></module>",
                            "<module name='document' doctype='2'><page hls='7_2.swf' width='8' height='6'/>"
                            "</module>"},
                           R"(, "timestamp": 1234)") +
              "]}",
          R"(, "pages": {"live/c1/7_1.swf": [{"body": "SWF1"}], "live/c1/7_2.swf": [{"body": "SWF2"}],)"
          R"( "live/c1/anno.xml": [{"body": "<module name='annotation'><command type='line'/></module>"}]})");
    JoinAndPlay();
    ASSERT_TRUE(SinkCalled("OnPage", 2));
    ASSERT_TRUE(SinkCalled("OnAnnotaion"));
    Settle();
    // The annotation file may come before or after the second page.
    const std::vector<RecordingPlayerSink::Call> annotations = m_sink.Calls("OnAnnotaion");
    ASSERT_EQ(annotations.size(), 1u);
    // The annotation does not carry the step's timestamp 1234 but 4294967295, the largest 32-bit
    // unsigned value.
    EXPECT_EQ(annotations[0].args, (std::vector<std::string>{"4294967295", "<command type=\"line\" />\n"}));
    const std::string folder = m_cache.Path() + "/";
    std::vector<std::string> pageCalls = SinkCalls();
    pageCalls.erase(std::remove_if(pageCalls.begin(), pageCalls.end(),
                                   [](const std::string& call) { return call.rfind("OnAnnotaion", 0) == 0; }),
                    pageCalls.end());
    // OnDocSwitch comes once, as both pages have doctype 2 and names starting with 7_. The last
    // argument of OnPage names the file holding the page's inner XML; it is empty for 7_2.swf,
    // which has none.
    EXPECT_EQ(pageCalls, (std::vector<std::string>{
                               "OnDocSwitch|2|7",
                               "OnPage|1234|" + folder + "7_1.swf|800|600|" + folder + "7_1.xml",
                               "OnPage|1234|" + folder + "7_2.swf|8|6|",
                           }));
    EXPECT_EQ(ReadWholeFile(folder + "7_1.swf"), "SWF1");
    EXPECT_EQ(ReadWholeFile(folder + "7_1.xml"), "<slide n=\"1\" />\n");
    EXPECT_FALSE(std::filesystem::exists(m_cache.Path() + "/../x.swf"));
    int annoFetches = 0;
    // Reads the double's remaining events until none arrives for 300 ms, so the count below covers
    // the requests up to a quiet moment. The comparison adds 1 for each request for the annotation
    // file and 0 for others.
    for (ServiceDouble::Event e = m_service->Next(300); !e.event.empty(); e = m_service->Next(300)) {
        EXPECT_EQ(e.text.find("x.swf"), std::string::npos);
        annoFetches += e.text == "live/c1/anno.xml";
    }
    EXPECT_EQ(annoFetches, 1);
}

// The annotation file here carries an ejectUser command. Arriving by this route it must not have
// the effect it has in the metadata, where it leads to OnLeave.
TEST_F(HlsLivePlayerTest, TheAnnotationFileCannotEjectTheUser)
{
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
              MetadataStep({"<module name='document'><page hls='7_1.swf'/></module>"}) + "]}",
          R"(, "pages": {"live/c1/7_1.swf": [{"body": "SWF1"}],)"
          R"( "live/c1/anno.xml": [{"body": "<module name='ems'><ems type='ejectUser'/></module>"}]})");
    JoinAndPlay();
    ASSERT_TRUE(SinkCalled("OnPage"));
    ServiceDouble::Event page = m_service->Await("page");
    // Skips other page requests until the annotation file is asked for, or until an empty event
    // says that time ran out. Without this the missing OnLeave could just mean that the file was
    // never fetched.
    while (!page.text.empty() && page.text != "live/c1/anno.xml")
        page = m_service->Await("page");
    EXPECT_EQ(page.text, "live/c1/anno.xml");
    Settle();
    EXPECT_EQ(m_sink.Count("OnLeave"), 0u);
}

// Puts a file where each folder setting could lead and checks whether it survives the making of a
// player. Just the plain absolute path of a real directory may be emptied; an empty, root,
// relative, linked or ".." path leaves the file alone.
TEST_F(HlsLivePlayerTest, OnlyAFolderOfItsOwnIsEmptied)
{
    TempFolder outside;
    const std::string link = m_cache / "link";
    std::filesystem::create_directory_symlink(outside.Path(), link);
    const std::string relative = "strovik-hls-relative";
    std::filesystem::create_directory(relative);
    struct Case
    {
        std::string folder;
        std::string sentinel;
        bool emptied;
    };
    // The empty folder has its file in the working directory, where an empty path could end up,
    // and the root case writes none. The ".." path resolves to the same cache folder as the last
    // case, so the spelling alone decides. The emptied case comes last because the link lies in
    // that folder too.
    const Case cases[] = {
        {"", "sentinel-empty", false},
        {"/", "", false},
        {relative, relative + "/sentinel", false},
        {link, outside / "sentinel", false},
        {m_cache.Path() + "/../" + std::filesystem::path(m_cache.Path()).filename().string(), m_cache / "s1", false},
        {m_cache.Path(), m_cache / "s2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        if (!c.sentinel.empty())
            std::ofstream(c.sentinel) << "x";
        MakePlayer(c.folder);
        if (!c.sentinel.empty()) {
            EXPECT_EQ(std::filesystem::exists(c.sentinel), !c.emptied);
        }
    }
    // These two were made in the working directory and not in a TempFolder, so the test removes
    // them itself.
    std::filesystem::remove("sentinel-empty");
    std::filesystem::remove_all(relative);
}

// The server closes the channel with 1001 after play. The facade must get OnReconnecting, and by
// then also the user's status, so that the raised hand is carried over.
TEST_F(HlsLivePlayerTest, LosingTheChannelReconnectsThroughTheFacade)
{
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [{"close": 1001}]})");
    UserStatus status;
    status.Set_IsHandup(TRUE);
    JoinAndPlay();
    // The link may be gone already; the status keeps the hand either way.
    m_player->HandUp(TRUE);
    ASSERT_TRUE(FacadeCalled("OnReconnecting"));
    EXPECT_EQ(m_facade.lastStatus, status.Get());
}

// With a CDN set, the playlist path gains the CDN's own prefix and the host part of the registered
// server: "/cdn" and "edge:8080" give cdn/edge/live/c1/index.m3u8, with the port left out.
TEST_F(HlsLivePlayerTest, ThePlaylistFollowsTheCdnAndTheRate)
{
    const std::string cdn = "http://" + OwnLoopbackAddress() + ":";
    Start(R"({"join": {"result": 0, "sessionid": 77, "streamurl": "/live/c1/index.m3u8",)"
          R"( "audioonlyurl": "/live/c1/audio.m3u8"}})");
    m_player = MakePlayer(m_cache.Path());
    // Replaces the registration made by MakePlayer. It has to happen before Join, which uses the
    // registered server.
    m_player->RegisterWrapper(&m_facade, m_host, "edge:8080", FALSE, UserStatus());
    m_player->SetCdnInfo("", cdn + std::to_string(m_service->HttpPort()) + "/cdn");
    ASSERT_EQ(m_player->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    EXPECT_NE(m_service->Await("open").text.find("&jointype=6&cdn=true"), std::string::npos);
    EXPECT_EQ(m_service->Await("page").text.rfind("cdn/edge/live/c1/index.m3u8?sessionid=77&t=", 0), 0u);

    EXPECT_EQ(m_player->SwitchRate(IRtmpPlayer::RATE_Normal), RV_OK);
    // The join answer offers a normal and an audio-only playlist but none for low video, so this
    // switch is refused, while switching to the rate already playing succeeds.
    EXPECT_EQ(m_player->SwitchRate(IRtmpPlayer::RATE_LowVideo), RV_ERROR_FAILURE);
    // Closing the video moves the player to the audio-only playlist, and opening it again brings
    // back the normal one; the path of the next page request shows which is in use.
    EXPECT_EQ(m_player->CloseVideo(TRUE), RV_OK);
    EXPECT_EQ(m_service->Await("page").text.rfind("cdn/edge/live/c1/audio.m3u8?", 0), 0u);
    EXPECT_EQ(m_player->CloseVideo(FALSE), RV_OK);
    EXPECT_EQ(m_service->Await("page").text.rfind("cdn/edge/live/c1/index.m3u8?", 0), 0u);
}

// The user leaves one session while its segment is downloading, with a
// page shown, a screen shared and the session on demand, and joins another
// on the same player whose segment and page are named as the old ones. The
// new session starts from its own state alone: its segment and its page
// are fetched, the page shown, and the screen sharing, the on-demand state
// and the head count are reported again.
TEST_F(HlsLivePlayerTest, AJoinAfterALeaveStartsFromTheNewSessionAlone)
{
    const std::string shown = "<module name='document'><page hls='a_1.swf' width='800' height='600'/></module>"
                              "<module name='videoparam'><videoparam isas='true'/></module>"
                              "<module name='usernum'><usernum num='12'/></module>";
    std::string opens;
    // The first session's segment is held, so its download is still open when the user leaves. The
    // second session has a segment of the same name that is answered at once.
    std::string http = R"("/live/c1/seg0.ts": [{"body": "", "hold": "/never"}], "/live/c2/seg0.ts": [{"body": ""}])";
    for (const std::string conference : {"c1", "c2"}) {
        const std::string folder = "/live/" + conference + "/";
        // Answers each open by its conference, so c1 and c2 get different playlists under the same
        // session id. The raw strings use the delimiter j because the text contains )" itself,
        // which would end an ordinary raw string.
        opens += (opens.empty() ? "" : ", ") + std::string(R"j({"when": "open/)j") + conference +
                 R"j(", "frame": "joinresult({\"result\": 0, \"sessionid\": 77, \"streamurl\": \")j" + folder +
                 R"j(index.m3u8\"})"})j";
        http += ", \"" + folder + R"(index.m3u8": [{"body": "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n"}], ")" +
                folder + R"(a_1.swf": [{"body": "page of )" + conference + R"("}])";
    }
    Start(R"({"after_play": [)" + MetadataStep({shown}, R"(, "vod": "true")") + "]}",
          R"(, "command_channel": {"open": [)" + opens + R"(]}, "http": {)" + http + "}");
    // Whether the player asks for a path of the double's in time; it polls
    // its playlist meanwhile.
    const auto fetched = [&](const std::string& path) {
        // One deadline for the whole search. Each playlist poll is another http event, so waiting
        // for the events to stop might not end.
        const auto giveUp = std::chrono::steady_clock::now() + kWait;
        for (std::string request = m_service->Await("http").text;
             !request.empty() && std::chrono::steady_clock::now() < giveUp; request = m_service->Await("http").text) {
            if (request.rfind("GET " + path, 0) == 0)
                return true;
        }
        return false;
    };
    const auto join = [&](RecordingPlayerSink& sink, const char* conference) {
        // A left player has let go of its facade, as AFailedJoinIsReportedOnceWithItsCode shows,
        // so it is registered again before each join.
        m_player->RegisterWrapper(&m_facade, m_host, "top1:80", FALSE, UserStatus());
        return m_player->Join(&sink, 3, conference, "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    };
    m_player = MakePlayer(m_cache.Path());
    ASSERT_EQ(join(m_sink, "c1"), RV_OK);
    ASSERT_TRUE(fetched("/live/c1/seg0.ts"));
    // Makes sure the first session has shown its page and reported its head count before the user
    // leaves; otherwise there would be no old state to carry over.
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnPage") == 1 && m_sink.Count("OnRosterTotal") == 1; },
                              kWait));
    m_player->Leave(0);

    // A sink of its own lets the counts for c2 start at zero. It is destroyed when the test body
    // ends, before TearDown drops the player, so the player leaves at the end of the test.
    RecordingPlayerSink sink;
    ASSERT_EQ(join(sink, "c2"), RV_OK);
    EXPECT_TRUE(fetched("/live/c2/seg0.ts"));
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Count("OnPage") == 1 && sink.Count("OnRosterTotal") == 1; }, kWait));
    // Both sessions name the page a_1.swf, so its content is what tells a fresh download from a
    // file left behind by c1.
    EXPECT_EQ(ReadWholeFile(sink.Calls("OnPage")[0].args[1]), "page of c2");
    ASSERT_EQ(sink.Count("OnScreenStatus"), 1u);
    EXPECT_EQ(sink.Calls("OnScreenStatus")[0].args, std::vector<std::string>{"1"});
    EXPECT_EQ(sink.Calls("OnRosterTotal")[0].args, std::vector<std::string>{"12"});
    // The facade is shared by both sessions and its list is not cleared, so one report from each
    // adds up to two.
    EXPECT_EQ(std::count(m_facade.calls.begin(), m_facade.calls.end(), "OnLiveDemand 1"), 2);
    m_player->Leave(0);
}

TEST_F(HlsLivePlayerTest, ATargetDurationOutOfRangeKeepsThePlaylistPolledOften)
{
    // The playlist's target duration alone times the next poll.
    const char* const durations[] = {"-1", "4294967296", "1e300", "nan"};
    constexpr int kPolls = 3;
    // The waits of all cases together are 4 durations times 3 polls, so CaseWait is given 12.
    const int pollWaitMs = static_cast<int>(CaseWait(std::size(durations) * kPolls).count());
    for (const char* duration : durations) {
        SCOPED_TRACE(duration);
        Start(std::string(R"({"join": )") + kJoined + "}",
              R"(, "http": {"/live/c1/index.m3u8": [{"body": "#EXTM3U\n#EXT-X-TARGETDURATION:)" +
                  std::string(duration) + R"(\n"}]})");
        Join();
        // The first request follows the join; the second and third show that the timer kept a
        // usable interval.
        for (int poll = 0; poll < kPolls; ++poll)
            EXPECT_EQ(m_service->Await("http", pollWaitMs).text.rfind("GET /live/c1/index.m3u8?", 0), 0u) << poll;
        m_player.reset();
        m_service.reset();
    }
}

// Runs the user's actions in turn on one joined player and compares the next request after each.
// The status builds up from case to case, so the order of the table matters.
TEST_F(HlsLivePlayerTest, UserActionsSendTheirRequests)
{
    Start(std::string(R"({"join": )") + kJoined + R"(, "after_play": [)" +
          MetadataStep({EmsModule("<ems type='rollCall2' senderid='5' timeout='9'/>")}) + "]}");
    JoinAndPlay();
    ASSERT_TRUE(SinkCalled("OnRollCall"));
    EXPECT_EQ(m_service->Await("send").text, FocusReply(0));
    UserStatus handUp;
    handUp.Set_IsHandup(TRUE);
    // Starts from the hand-up word because that case runs first and its flag is still set when the
    // speaker starts.
    UserStatus speaking = handUp;
    speaking.Set_IsAudioInviting(TRUE);
    speaking.Set_IsAudioChatting(TRUE);
    speaking.Set_IsVideoInviting(TRUE);
    speaking.Set_IsVideoChatting(TRUE);
    const std::string head = kXmlHead;
    struct Case
    {
        const char* name;
        std::function<int()> action;
        // The data parameter as the server reads it, percent-decoded.
        std::string data;
    };
    // The entries are built in order, so the speaker entry has its word before the refused
    // invitation clears the audio-inviting flag in the same object. The speaker is started twice
    // but may send once: a second request would be taken for that of the next case.
    const Case cases[] = {
        {"hand up", [&] { return m_player->HandUp(TRUE); },
         head + "<module name='ems'><focus userstatus='" + std::to_string(handUp.Get()) + "' /></module>"},
        {"question", [&] { return m_player->Question("q1", "a&b]]>c"); },
         head + "<module name=\"qa\" userid=\"7\"><qamsg id=\"q1\" name=\"Ann &lt;Lee&gt;\">"
                "<![CDATA[a&b]]]]><![CDATA[>c]]></qamsg></module>"},
        {"same question", [&] { return m_player->SameQuestion("q&1"); },
         head + "<module name=\"qa\" userid=\"7\"><qaasksame id=\"q&amp;1\" name=\"Ann &lt;Lee&gt;\"/></module>"},
        {"speaker", [&] {
             m_player->StartSpeaker(1, 3);
             m_player->StartSpeaker(1, 3);
             return 0;
         },
         head + "<module name='ems'><focus userstatus='" + std::to_string(speaking.Get()) + "' /></module>"},
        {"refused invitation", [&] { return m_player->HandleInvite(1, FALSE); },
         head + "<module name='ems'><focus userstatus='" +
             std::to_string((speaking.Set_IsAudioInviting(FALSE), speaking.Get())) + "' /></module>"},
        {"roll call answer", [&] { return m_player->HandleRollCall(TRUE); },
         head + "<module name=\"rollCall2Ack\"><ems type=\"rollCall2Ack\" senderId=\"7\" destid=5 time=\"T\" />"
                "</module>"},
        {"rename", [&] { return m_player->ChangeUserName("Bo's & Co"); },
         head + "<module name='rosterinfo'><roster name='Bo&apos;s &amp; Co'></roster></module>"},
    };
    const std::string prefix = "send/c1?sessionid=77&data=";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.action(), RV_OK);
        const std::string sent = m_service->Await("send").text;
        ASSERT_EQ(sent.rfind(prefix, 0), 0u) << sent;
        std::string data = sent.substr(prefix.size());
        // Focus replies arrive as plain XML while the other requests are percent-encoded, so the
        // data is decoded if it starts with an encoded "<".
        if (data.rfind("%3C", 0) == 0)
            CUtilAPI::URLDecode(data.c_str(), data);
        // The roll call answer carries the time it was sent, which the test cannot know; the value
        // between the quotes becomes T. The other requests have no such attribute and stay as they
        // are.
        const size_t time = data.find("time=\"");
        if (time != std::string::npos)
            data.replace(time + 6, data.find('"', time + 6) - time - 6, "T");
        EXPECT_EQ(data, c.data);
    }
    EXPECT_EQ(m_player->HandleInvite(7, TRUE), RV_ERROR_FAILURE);
    // Starts at 0 so that the 1 expected below has to come from the call.
    BYTE audioType = 0;
    EXPECT_EQ(m_player->GetAudioType(audioType), RV_OK);
    EXPECT_EQ(audioType, 1);
}
