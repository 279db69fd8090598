// The RTMP player inside a session: ems messages, chat, questions and votes,
// invitations and roll calls, users, and the double-teacher switch, through
// the facade against the service double.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/live/ems_step.h"
#include "tests/live/rtmp_player_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// One parameter of an "rtmp-invoke" event's text ("name txid type [...]"):
// a string as it is, a number in decimal, null as "null".
std::string InvokeParam(const std::string& text, int index)
{
    // The array starts at the first '[' of the text, after the name, the transaction id and the
    // type. With "sendEms 0 20 [null, 78, ...]", index 1 gives "78". The smart pointer frees the
    // parsed tree on return, after the string has been copied out.
    const size_t array = text.find('[');
    std::unique_ptr<cJSON, void (*)(cJSON*)> params(
        cJSON_Parse(array == std::string::npos ? "" : text.c_str() + array), cJSON_Delete);
    // cJSON gives a null item for an index past the end, and both type tests below are false for
    // null, so a missing parameter reads as "null" just like a JSON null.
    const cJSON* item = params ? cJSON_GetArrayItem(params.get(), index) : nullptr;
    if (cJSON_IsString(item))
        return item->valuestring;
    // The double is read and cast because it holds ids beyond the range of an int; a fraction
    // would be dropped.
    if (cJSON_IsNumber(item))
        return std::to_string(static_cast<long long>(item->valuedouble));
    return "null";
}

// The text with the digits after `key` (a tick or a time) replaced by "N".
std::string Masked(std::string text, const std::string& key)
{
    // The first place where the key stands counts. The key carries the opening quote, so "time=\""
    // turns time="1700" into time="N" and the expected text can be compared whole.
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const size_t from = at + key.size();
    // When the digits run to the end of the text, end is npos; end - from is then larger than what
    // is left, and replace stops at the end of the string.
    const size_t end = text.find_first_not_of("0123456789", from);
    return text.replace(from, end - from, "N");
}

// Adds two ways to read a session: NextInvoke looks at what the server received, CallsOf at what
// the sink was told.
class RtmpPlayerSessionTest : public RtmpPlayerTest
{
protected:
    // The next command the player sent with that name.
    std::string NextInvoke(const std::string& name)
    {
        // Commands with other names are read and dropped on the way, so a test has to ask for
        // commands in the order they are sent. An event without text ends the search, and the
        // caller then compares against an empty string.
        for (ServiceDouble::Event event = m_service->Await("rtmp-invoke"); !event.text.empty();
             event = m_service->Await("rtmp-invoke")) {
            // The space belongs to the comparison: without it, "sendEms" would also match
            // "sendEmsGroup 0 20 ...".
            if (event.text.compare(0, name.size() + 1, name + " ") == 0)
                return event.text;
        }
        return std::string();
    }

    // The calls of those names, each as "name arg arg...".
    std::vector<std::string> CallsOf(const std::set<std::string>& names) const
    {
        // The calls stay in the order the sink recorded them, so comparing the whole list also
        // checks their order across different names.
        std::vector<std::string> calls;
        for (const RecordingPlayerSink::Call& call : m_sink.Calls()) {
            if (!names.count(call.name))
                continue;
            std::string text = call.name;
            // An empty argument still adds its space. A roster entry without a name therefore
            // shows as "OnRoster 6  0 0 0   ", with two spaces after the 6 and three at the end
            // for the last three empty strings.
            for (const std::string& arg : call.args)
                text += " " + arg;
            calls.push_back(text);
        }
        return calls;
    }
};

}  // namespace

TEST_F(RtmpPlayerSessionTest, ChatInvitationsAndRollCallsTravelAsTheServerExpects)
{
    // The value 42 comes back below as a parameter of the group chat command, and the 78 given to
    // the second Ems call comes back in the roll call's acknowledgement.
    StartService("", R"([{"join_result": 0, "after_play": [
        {"data": ["onResInfoNotify", "<ResourceInfo><Resource name=\"PUBLIC_CHAT_ID\" value=\"42\"/></ResourceInfo>"]},
        )" + Ems(R"(<ems type="webAudio" cmd="invite"/>)") + ", " +
                         Ems(R"(<ems type="rollCall2" timeout="30"/>)", 78) + "]}]");
    auto facade = Join();
    // The roll call is the last message of the script, so once it has reached the sink the
    // invitation before it has been handled too.
    ASSERT_TRUE(PumpUntilCount("OnRollCall", 1));

    // These three reads also check the order: a status sent before the first reply would be
    // dropped by NextInvoke and the next line would fail.
    EXPECT_EQ(NextInvoke("_result"), "_result 0 17 [null, null]");
    EXPECT_EQ(NextInvoke("userStatus"), "userStatus 0 20 [null, 2048]");
    EXPECT_EQ(NextInvoke("_result"), "_result 0 17 [null, null]");
    EXPECT_EQ(CallsOf({"OnInvite", "OnRollCall"}), (std::vector<std::string>{"OnInvite 1 1", "OnRollCall 30"}));

    // The user's text keeps its bytes; the id cannot break the attribute.
    EXPECT_EQ(facade->ChatToAll("a]]>b<c", "", "m\"1", "", ""), RV_OK);
    // Parameter 1 is the chat id from the resource message, and parameter 2 is the XML, whose send
    // time has to be masked because it changes with each run.
    const std::string chat = NextInvoke("sendEmsGroup");
    EXPECT_EQ(chat.substr(0, chat.find('[')), "sendEmsGroup 0 20 ");
    EXPECT_EQ(InvokeParam(chat, 1), "42");
    // A CDATA section ends at "]]>", so that sequence in the user's text is split over two
    // sections: the first ends after "]]" and the second starts with ">". A parser that joins them
    // gets a]]>b<c back, which the service double's own reading confirms next.
    EXPECT_EQ(Masked(InvokeParam(chat, 2), "sendTime=\""),
              R"(<?xml version="1.0" encoding="UTF-8" ?><ems type="chat" group="1" id="m&quot;1" )"
              R"(sender="Ann Lee" senderId="7" toSubclass="" toGroup="" sendTime="N">)"
              R"(<![CDATA[a]]]]><![CDATA[>b<c]]><richtext><![CDATA[]]></richtext></ems>)");
    EXPECT_EQ(m_service->Await("ems-xml").text, "chat a]]>b<c richtext=");
    // Other tracking reports can come before or after the one for the chat, so the condition
    // searches the recorded calls again on each try instead of looking at the last one.
    ASSERT_TRUE(PumpMainUntil(
        [&] {
            for (const RecordingPlayerSink::Call& call : m_sink.Calls("OnReportDataTracking"))
                if (call.args[1].find("\"submitChat\"") != std::string::npos)
                    return true;
            return false;
        },
        kWait));

    // Accepting adds to the status and keeps what the invitation set: 2048 + 4096 = 6144.
    EXPECT_EQ(facade->HandleInvite(1, TRUE), RV_OK);
    EXPECT_EQ(NextInvoke("userStatus"), "userStatus 0 20 [null, 6144]");
    EXPECT_EQ(facade->HandleRollCall(TRUE), RV_OK);
    const std::string ack = NextInvoke("sendEms");
    EXPECT_EQ(InvokeParam(ack, 1), "78");
    EXPECT_EQ(Masked(InvokeParam(ack, 2), "time=\""), R"(<ems type="rollCall2Ack" senderId="7" time="N"></ems>)");
    // Kind 4 is refused with 10001 although it is called just like kind 1 above.
    EXPECT_EQ(facade->HandleInvite(4, TRUE), 10001);
}

TEST_F(RtmpPlayerSessionTest, AMutedUserCannotChatOrAskButStillVotes)
{
    // The last argument of Ems, 9, returns as the first parameter of the _result reply. The
    // messages of the test above leave it out, and their replies have just the two nulls.
    StartService("", R"([{"join_result": 0, "after_play": [)" + Ems(R"(<ems type="muteChat" on="1"/>)", 0, 9) +
                         "]}]");
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnMute", 1));
    EXPECT_EQ(m_sink.Calls("OnMute")[0].args[0], "1");
    // The status is read before the reply because it is sent first; reading them the other way
    // round would drop it.
    EXPECT_EQ(NextInvoke("userStatus"), "userStatus 0 17 [null, 128]");
    EXPECT_EQ(NextInvoke("_result"), "_result 0 17 [9, null, null]");

    // Chat and questions are refused in the return value of the call, while the vote below must
    // still arrive at the server with its XML unchanged.
    EXPECT_EQ(facade->ChatToAll("hi", "", "m1", "", ""), 10001);
    EXPECT_EQ(facade->Question("q1", "why"), 10001);
    EXPECT_EQ(facade->VoteSubmit("<v/>"), RV_OK);
    EXPECT_EQ(NextInvoke("voteSubmit"), "voteSubmit 0 17 [null, \"<v/>\"]");
}

TEST_F(RtmpPlayerSessionTest, EmsMessagesReachTheSinkInOrderAndAnEjectionLeaves)
{
    // This message is written out as a raw invoke with the name onEmsGroup. It has both senderId
    // and senderid: XML names are case-sensitive, so 12 and 77 are two values and end up in
    // different arguments of OnGroupChat.
    const std::string group =
        R"({"invoke": ["onEmsGroup", 0, 0, 5, {"bytes": "<ems type=\"chat\" id=\"c1\" sender=\"Bo\" senderId=\"12\" )"
        R"(senderid=\"77\" utctime=\"99\" senderRole=\"2\" toSubclass=\"s\" toGroup=\"g\">hi<richtext>rt</richtext></ems>"}]})";
    // Several elements share one message here on purpose. A qaenable stands behind the hongbao.key
    // element and another behind the ejectUser element, to show what happens to the rest of a
    // message after those two.
    StartService("", R"([{"join_result": 0, "after_play": [)" +
                         Ems(R"(<ems type="chatenable" enable="true"/><ems type="hongbao.key"><broadmessage a="1"/></ems>)"
                             R"(<ems type="qaenable" enable="true"/>)") +
                         ", " + Ems(R"(<chatcensor type="msg" id="9"/>)") + ", " + group + ", " +
                         Ems(R"(<ems type="fileArrived" action="append"><filename>a.pdf</filename></ems>)"
                             R"(<ems type="fileArrived" action="remove"><filename>a.pdf</filename>)"
                             R"(<fileurl>http://x/a.pdf</fileurl></ems>)") +
                         ", " +
                         Ems(R"(<ems type="broadmessage"><broadmessage type="common"><n k="v">t</n></broadmessage></ems>)"
                             R"(<ems type="broadmessage"><broadmessage type="doubleteacher" action="3"/></ems>)"
                             R"(<ems type="USER_LOG_GET" nType="3" param="p"/><ems type="publicMsg" time="5">news</ems>)") +
                         ", " + Ems(R"(<ems type="ejectUser" reason="r"/><ems type="qaenable" enable="true"/>)") +
                         "]}]");
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnLeave", 1));
    // The names include calls that must not come. Neither qaenable gives an OnQaEnable, and the
    // doubleteacher action 3 gives no status change. Of the two file messages, the append without
    // a fileurl gives no call and the remove gives "OnFileShare 2".
    EXPECT_EQ(CallsOf({"OnChatEnable", "OnQaEnable", "OnHongBaoTipNotify", "OnChatcensor", "OnGroupChat",
                       "OnFileShare", "OnCommonBroadMessage", "OnDoubleTeacherStatusChange", "OnLogNotice",
                       "OnPublicMsg", "OnLeave"}),
              (std::vector<std::string>{"OnChatEnable 1", "OnHongBaoTipNotify <broadmessage a=\"1\" />",
                                        "OnChatcensor msg 9", "OnGroupChat 12 Bo 99 2 hi rt 77 c1 s g",
                                        "OnFileShare 2 a.pdf http://x/a.pdf", "OnCommonBroadMessage <n k=\"v\">t</n>",
                                        "OnLogNotice 3 p", "OnPublicMsg 0 news 5", "OnLeave 2"}));
    EXPECT_EQ(m_service->Await("rtmp-closed").event, "rtmp-closed");
    // Settling before the counts gives a second OnLeave or a reconnect time to show up after the
    // connection has closed.
    Settle();
    EXPECT_EQ(m_sink.Count("OnLeave"), 1u);
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 0u);
}

TEST_F(RtmpPlayerSessionTest, UsersAreCachedFromRostersAndRepliesAndTheRestAskedFor)
{
    // User 5 comes in with type 3 and goes with type 1, user 6 has an id and nothing else, and
    // user 8 comes with the second list. Users 9 and 10 are in a user.app.info reply, where 10 has
    // no name.
    StartService("", R"([{"join_result": 0, "after_play": [
        {"data": ["onRosterInfolist", "<RosterInfoHistroy><roster id=\"5\" rostername=\"Eve\" notifytype=\"3\" chatuserid=\"1\" userRole=\"2\" userappinfo=\"x\" groupid=\"g\" groupname=\"n\"/><roster id=\"6\"/></RosterInfoHistroy>"]},
        {"data": ["onRosterInfolist", "<RosterInfoNotify><roster id=\"5\" rostername=\"Eve\" notifytype=\"1\"/><roster id=\"8\" rostername=\"Ida\" notifytype=\"2\"/></RosterInfoNotify>"]},
        )" + Ems(R"(<ems type="user.app.info"><user globaluserid="9" username="Max" userRole="1" userappinfo="y"/>)"
                 R"(<user globaluserid="10"/></ems>)") +
                         "]}]");
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnGetUserInfoById", 1));
    // The arguments are id, name, notifytype, chatuserid, userRole, userappinfo, groupid and
    // groupname. Missing numbers are passed as 0 and missing strings as empty ones.
    EXPECT_EQ(CallsOf({"OnRoster"}),
              (std::vector<std::string>{"OnRoster 5 Eve 3 1 2 x g n", "OnRoster 6  0 0 0   ",
                                        "OnRoster 5 Eve 1 0 0   ", "OnRoster 8 Ida 2 0 0   "}));
    std::vector<std::string> reply = m_sink.Calls("OnGetUserInfoById")[0].args;
    ASSERT_EQ(reply.size(), 3u);
    // rfind with position 0 is a prefix test, so the fields after the checked ones are left open.
    // The first field is a result: 0 for the known user 9, 10011 for user 10.
    EXPECT_EQ(reply[1].rfind("0|9|Max|1|y|", 0), 0u) << reply[1];
    EXPECT_EQ(reply[2].rfind("10011|10||0||", 0), 0u) << reply[2];

    // 5 left, 6 had nothing to keep, 10 is unknown to the server.
    LONGLONG ids[] = {5, 8, 9, 6, 10};
    EXPECT_EQ(facade->GetUserInfoById(ids, 5), RV_OK);
    // The count is checked right after the call without pumping, so the users already held, 8 and
    // 9, have to be reported before GetUserInfoById returns.
    ASSERT_EQ(m_sink.Count("OnGetUserInfoById"), 2u);
    reply = m_sink.Calls("OnGetUserInfoById")[1].args;
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[1].rfind("0|8|Ida|", 0), 0u) << reply[1];
    EXPECT_EQ(reply[2].rfind("0|9|Max|", 0), 0u) << reply[2];
    // The three ids that are not held go out in a single request, in the order of the array, and
    // usernum gives their number.
    EXPECT_EQ(NextInvoke("sendEms"), R"(sendEms 0 20 [null, 0, "<ems type=\"user.app.info\" usernum=\"3\">)"
                                     R"(<user globaluserid=\"5\" /><user globaluserid=\"6\" />)"
                                     R"(<user globaluserid=\"10\" /></ems>"])");

    EXPECT_EQ(facade->ChangeUserName("Zed"), RV_OK);
    EXPECT_EQ(NextInvoke("rosterinfoSubmit"), R"(rosterinfoSubmit 0 20 ["Zed"])");
}

TEST_F(RtmpPlayerSessionTest, ADoubleTeacherSwitchMovesThePlayerToTheOtherConference)
{
    // The script has two connections: the first sends action 2 after the play starts, and the
    // second accepts the join that follows the switch.
    StartService("", R"([{"join_result": 0, "after_play": [)" +
                         Ems(R"(<ems type="broadmessage"><broadmessage type="doubleteacher" action="2"/></ems>)") +
                         R"(]}, {"join_result": 0}])");
    ASSERT_TRUE(m_service->Running());
    // The facade is built by hand because the test enters through DTJoin, which takes the main
    // conference m1 and the sub conference s1 together.
    auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "Ann", m_service->AlbAddress(), 0, 0, FALSE, "", "",
                                                       FALSE, FALSE, 0);
    facade->SetPlayerFactory(&m_factory);
    DoubleTeacherStatus main;
    main.dwStatus = 1;
    ASSERT_EQ(facade->DTJoin(&m_sink, 3, "m1", "main", "s1", "sub", main, "g1", "grp", "", FALSE,
                             IRtmpPlayer::RATE_Normal, FALSE),
              RV_OK);
    EXPECT_NE(m_service->Await("ping").text.find("&confid=m1&"), std::string::npos);
    const std::string first = m_service->Await("rtmp-connect").text;
    EXPECT_NE(first.find("/m1?"), std::string::npos) << first;
    EXPECT_NE(first.find("&groupid=g1&groupname=grp&subclassid=s1"), std::string::npos) << first;

    // The status is sent on the first connection before the move; the next ping already asks for
    // s1.
    EXPECT_EQ(NextInvoke("userStatus"), "userStatus 0 20 [null, 0]");
    EXPECT_EQ(m_service->Await("ping").text,
              "albcmd/ping?siteid=3&confid=s1&servicetype=3&userid=7&confname=sub&failover=false&public=true");
    EXPECT_NE(m_service->Await("rtmp-connect").text.find("/s1?"), std::string::npos);
    ASSERT_TRUE(PumpUntilCount("OnJoin", 2));
    // Between the two joins the sink hears that the status is 0, live demand is off and the
    // invitations 1 to 3 are off, so nothing of the old conference stays on in the new one.
    EXPECT_EQ(CallsOf({"OnDoubleTeacherStatusChange", "OnLiveDemand", "OnInvite", "OnJoin"}),
              (std::vector<std::string>{"OnJoin 6 ", "OnDoubleTeacherStatusChange 0", "OnLiveDemand 0",
                                        "OnInvite 1 0", "OnInvite 2 0", "OnInvite 3 0", "OnJoin 6 "}));
    // One player was made in the whole test, so the same object changed conferences. A reconnect
    // through the facade would have made a second.
    EXPECT_EQ(m_factory.made.size(), 1u);
}

TEST_F(RtmpPlayerSessionTest, ARefusalOfTheOwnQueryAfterASwitchEndsTheJoin)
{
    // The load balancer accepts the first query and refuses the second with reason 6, so the
    // refusal hits the query that follows the switch.
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                    R"("}}, {"attributes": {"result": "failed", "reason": "6"}}], "rtmp": [{"join_result": 0,
                    "after_play": [)" +
                    Ems(R"(<ems type="broadmessage"><broadmessage type="doubleteacher" action="1"/></ems>)") +
                    "]}]}");
    ASSERT_TRUE(m_service->Running());
    auto facade = Join();
    // The first ping belongs to the ordinary join and is read off, so that the next Await gives
    // the one sent after the switch.
    m_service->Await("ping");
    EXPECT_EQ(m_service->Await("ping").kind, "ping");
    ASSERT_TRUE(PumpUntilCount("OnJoin", 2));
    // The refusal arrives as a second OnJoin, after the successful one, with the code 11 for
    // reason 6.
    EXPECT_EQ(m_sink.Calls("OnJoin")[1].args[0], "11");
}

TEST_F(RtmpPlayerSessionTest, ASharedFileIsDownloadedToTheGivenPath)
{
    // The double serves the files from the same address as the load balancer. AlbAddress ends with
    // a slash, so adding "share/a.pdf" to it below reaches the path "/share/a.pdf".
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                    R"("}}], "rtmp": [{"join_result": 0}], "http": {"/share/a.pdf": [{"body": "PDF bytes"}],
                    "/share/gone.pdf": [{"status": 404}]}})");
    ASSERT_TRUE(m_service->Running());
    TempFolder folder;
    auto facade = Join();
    ASSERT_TRUE(PumpUntilCount("OnJoin", 1));
    const std::string url = m_service->AlbAddress() + "share/a.pdf";
    // RV_OK says that the download was taken on; its outcome comes later with OnFileShareDl, whose
    // first argument is "1" for success.
    EXPECT_EQ(facade->DlFileShare(url, folder / "a.pdf"), RV_OK);
    ASSERT_TRUE(PumpUntilCount("OnFileShareDl", 1));
    EXPECT_EQ(m_sink.Calls("OnFileShareDl")[0].args, (std::vector<std::string>{"1", url, folder / "a.pdf"}));
    EXPECT_EQ(ReadWholeFile(folder / "a.pdf"), "PDF bytes");

    const std::string gone = m_service->AlbAddress() + "share/gone.pdf";
    // The 404 does not change the return value either: it shows as "0" in the second callback.
    EXPECT_EQ(facade->DlFileShare(gone, folder / "gone.pdf"), RV_OK);
    ASSERT_TRUE(PumpUntilCount("OnFileShareDl", 2));
    EXPECT_EQ(m_sink.Calls("OnFileShareDl")[1].args[0], "0");
}
