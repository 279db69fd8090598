/*
 * Drives CLivePlayerWrapper, the facade, through whole sessions with a ServiceDouble as load
 * balancer, a factory of fake players and a recording sink as the application. Join sends a ping,
 * the answer is handled while the main thread is pumped, and it leads to a player, a refusal code
 * or another ping. From there the tests call the facade's own callbacks, such as OnJoin and
 * OnPublishInit, in the player's or speaker's place. Players, speakers and sinks write to one log,
 * so the order of calls across them can be compared.
 */
#include "live/live_player_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/live/fake_live_player.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/service_double.h"

namespace {

// Generous: python3 and the network threads are slow on a loaded machine.
constexpr char kReportUrl[] = "http://report/";

// A sink whose join reports also land in the factory's log, so that tests
// see them in order with the player's calls.
class OrderedSink : public RecordingPlayerSink
{
public:
    explicit OrderedSink(std::vector<std::string>& log) : m_log(log) {}
    void OnJoin(RET_CODE code, const std::string& text) override
    {
        // Logged before it is recorded, so a test that waits for the recorded call finds the log
        // entry in place.
        m_log.push_back("sink OnJoin " + std::to_string(code));
        RecordingPlayerSink::OnJoin(code, text);
    }

private:
    std::vector<std::string>& m_log;
};

// One load balancer, facades made against it one after the other, each with
// fake players from one factory.
class LivePlayerWrapperTest : public ::testing::Test
{
protected:
    // `answers` is the JSON for the load balancer, a list used up in order, one answer for each
    // ping. A list with a single answer serves repeated pings too, which the failover test relies
    // on.
    void StartService(const std::string& answers)
    {
        m_service = std::make_unique<ServiceDouble>(m_host, R"({"load_balancer": )" + answers + "}");
        ASSERT_TRUE(m_service->Running());
    }

    std::unique_ptr<CLivePlayerWrapper> MakeFacade(const std::string& albAddress)
    {
        // The 3 and 7 come back as siteid and userid in the pings, and Ann as the user name in the
        // player's parameters.
        auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "Ann", albAddress, 0, 0, FALSE, "", kReportUrl,
                                                           FALSE, FALSE, 0);
        // Must be set before Join, as the player is made from this factory when the ping's answer
        // is handled.
        facade->SetPlayerFactory(&m_factory);
        return facade;
    }

    std::unique_ptr<CLivePlayerWrapper> MakeFacade() { return MakeFacade(m_service->AlbAddress()); }

    bool PumpUntil(const std::function<bool()>& done) { return PumpMainUntil(done, kWait); }
    bool PumpUntilMade(size_t count)
    {
        // The list of made players keeps growing through a test, over several facades too, so
        // `count` is a total and not the number made since the last wait.
        return PumpUntil([&] { return m_factory.made.size() >= count; });
    }
    std::string NextPing() { return m_service->Await("ping").text; }
    // The double's connections close as it stops; their last messages and
    // deferred deletions run before the process exits.
    void TearDown() override
    {
        m_service.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    const std::string m_host = OwnLoopbackAddress();
    std::unique_ptr<ServiceDouble> m_service;
    FakeLivePlayerFactory m_factory;
    // Holds a reference to the factory's log, so it has to be declared after m_factory. The
    // facades are locals of the tests and are gone before either.
    OrderedSink m_sink{m_factory.log};
};

// `more` lands inside the attributes object after topsvr, so it has to begin with a comma, as in
// `, "idcid": "5"`.
std::string Succeeded(const std::string& more = std::string())
{
    return R"({"attributes": {"result": "succeeded", "connectsvr": "10.0.0.1", "topsvr": "top1")" + more + "}}";
}

// Gives strings and numbers alike as text, and an empty string when the text does not parse or the
// member is missing or of another type. Numbers go through long long, so a 13-digit time prints
// without an exponent or a fraction.
std::string JsonMember(const std::string& json, const char* name)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> object(cJSON_Parse(json.c_str()), cJSON_Delete);
    const cJSON* item = object ? cJSON_GetObjectItem(object.get(), name) : nullptr;
    if (cJSON_IsString(item))
        return item->valuestring;
    return cJSON_IsNumber(item) ? std::to_string(static_cast<long long>(item->valuedouble)) : std::string();
}

}  // namespace

TEST_F(LivePlayerWrapperTest, JoinPingsTheLoadBalancerWithIdsAsStoredAfterAnySlash)
{
    StartService("[" + Succeeded() + "]");
    const std::string withSlash = m_service->AlbAddress();
    // The same address with and without its last character, the slash, must give the same ping.
    for (const std::string& alb : {withSlash, withSlash.substr(0, withSlash.size() - 1)}) {
        auto facade = MakeFacade(alb);
        // An empty conference id and, on the next line, a null sink are refused at once with
        // 10001. The facade can still be joined afterwards.
        EXPECT_EQ(facade->Join(&m_sink, 0, "", "a b", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
        EXPECT_EQ(facade->Join(nullptr, 0, "c1", "a b", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), 10001);
        ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "a b", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        // The refused joins sent nothing: the first ping is this one.
        EXPECT_EQ(NextPing(), "albcmd/ping?siteid=3&confid=c1&servicetype=0&userid=7&failover=false&public=true"
                              "&idc=&confname=a+b&enablertmpcdn=true");
    }
    auto facade = MakeFacade();
    ASSERT_EQ(facade->SetIdcId("dc:1/2"), RV_OK);
    ASSERT_EQ(facade->Join(&m_sink, 2, "c:1/2", "x", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // The colon and the slash stay as they are in the conference and data centre ids. The name is
    // form-encoded instead, as "a b" above becomes a+b.
    EXPECT_EQ(NextPing(), "albcmd/ping?siteid=3&confid=c:1/2&servicetype=2&userid=7&failover=false&public=true"
                          "&idc=dc:1/2&confname=x&enablertmpcdn=true");
    // Only what cannot stand in a query value is escaped.
    facade = MakeFacade();
    ASSERT_EQ(facade->SetIdcId("d&1 #"), RV_OK);
    ASSERT_EQ(facade->Join(&m_sink, 2, "c%1+", "x", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    EXPECT_EQ(NextPing(), "albcmd/ping?siteid=3&confid=c%251%2B&servicetype=2&userid=7&failover=false&public=true"
                          "&idc=d%261%20%23&confname=x&enablertmpcdn=true");
}

TEST_F(LivePlayerWrapperTest, TheAnswerAndTheJoinFlagsChooseThePlayer)
{
    const struct {
        const char* attributes;
        BOOL useHttp;
        BOOL forceFlv;
        LivePlayType expected;
    } cases[] = {
        {"", FALSE, FALSE, PLAY_RTMP},
        {R"(, "forcehttp": "TRUE")", FALSE, FALSE, PLAY_RTMP},
        {R"(, "forcehttp": "true")", FALSE, FALSE, PLAY_HTTP_FLV},
        {"", TRUE, FALSE, PLAY_HTTP_FLV},
        {R"(, "cdn1": "rtmp://cdn/live")", TRUE, FALSE, PLAY_RTMP_CDN},
        {R"(, "cdn1": "RTMP://cdn/live")", FALSE, FALSE, PLAY_RTMP},
        {R"(, "cdn1": "rtmp://cdn/live", "forcehttp": "true")", FALSE, TRUE, PLAY_HLS},
    };
    std::string answers;
    for (const auto& c : cases)
        answers += (answers.empty() ? "" : ",") + Succeeded(c.attributes);
    StartService("[" + answers + "]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The factory is shared by the rounds, so this round's player sits at the count taken
        // before its join.
        const size_t index = m_factory.made.size();
        auto facade = MakeFacade();
        ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "a b", "ud", c.useHttp, IRtmpPlayer::RATE_Normal, c.forceFlv),
                  RV_OK);
        ASSERT_TRUE(PumpUntilMade(index + 1));
        const FakeLivePlayerFactory::Made& made = m_factory.made[index];
        EXPECT_EQ(made.type, c.expected);
        EXPECT_EQ(made.params.strConnectSvr, "10.0.0.1");
        EXPECT_EQ(made.params.strTopSvr, "top1");
        if (c.expected == PLAY_RTMP_CDN) {
            EXPECT_EQ(made.params.strRtmpCdnUrl, "rtmp://cdn/live");
        }
        // The player gets the conference name already encoded, a+b for "a b", and the caller's
        // useHttp value, not the choice made from the answer.
        EXPECT_EQ(m_factory.log.back(), "Join sink|c1|a+b|ud|" + std::to_string(c.useHttp));
    }
    EXPECT_EQ(m_sink.Count("OnJoin"), 0u);
}

TEST_F(LivePlayerWrapperTest, ARefusalReachesTheSinkAsItsCodeAndMakesNoPlayer)
{
    // Reason 5 becomes 12, reasons 3 and 6 become 11, and the others here become 8. An answer
    // without a result, or with one other than "succeeded", counts as a refusal as well.
    const struct {
        const char* answer;
        int code;
    } cases[] = {
        {R"({"attributes": {"result": "failed", "reason": "5"}})", 12},
        {R"({"attributes": {"result": "failed", "reason": "3"}})", 11},
        {R"({"attributes": {"result": "failed", "reason": "6"}})", 11},
        {R"({"attributes": {"result": "failed", "reason": "4"}})", 8},
        {R"({"attributes": {"reason": "5"}})", 12},
        {R"({"attributes": {"result": "no", "reason": "x"}})", 8},
    };
    std::string answers;
    for (const auto& c : cases)
        answers += (answers.empty() ? "" : ",") + std::string(c.answer);
    StartService("[" + answers + "]");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].answer);
        auto facade = MakeFacade();
        ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        // One sink serves the rounds, so round i waits for its report number i + 1.
        ASSERT_TRUE(PumpUntil([&] { return m_sink.Count("OnJoin") > i; }));
        EXPECT_EQ(m_sink.Calls("OnJoin")[i].args, (std::vector<std::string>{std::to_string(cases[i].code), ""}));
    }
    EXPECT_TRUE(m_factory.made.empty());
}

TEST_F(LivePlayerWrapperTest, AFailedOrForeignAnswerIsAskedAgainAfterASecond)
{
    // A server error, then a good status whose body is not the expected answer, then a usable one:
    // three pings in total before a player is made.
    StartService(R"([{"status": 500}, {"body": "<Other result=\"succeeded\"/>"}, )" + Succeeded() + "]");
    auto facade = MakeFacade();
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    std::vector<ServiceDouble::Event> pings;
    for (int i = 0; i < 3; ++i)
        pings.push_back(m_service->Await("ping"));
    ASSERT_TRUE(PumpUntilMade(1));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(pings[i].text, pings[0].text);
        // A little under the second of the retry delay, to leave room for timing differences
        // between sending and arrival.
        EXPECT_GE(pings[i].when - pings[i - 1].when, std::chrono::milliseconds(900));
    }
}

TEST_F(LivePlayerWrapperTest, LeaveDuringAPingEndsIt)
{
    // A failed ping would be repeated at once, a good one would build a player.
    for (const std::string& answer : {std::string(R"({"status": 500})"), Succeeded()}) {
        SCOPED_TRACE(answer);
        StartService("[" + answer + "]");
        auto facade = MakeFacade();
        // Shortened so that a ping repeated by mistake would arrive well within the wait below.
        facade->SetPingRetryDelay(CTimeValueWrapper(0L, 10000));
        ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        // The answer reaches the facade only when the main thread runs.
        EXPECT_EQ(facade->Leave(0), RV_OK);
        int pings = 0;
        // Await gives an empty event when its time runs out, which ends the loop; the limit of 5
        // ends it if the pings keep coming.
        while (pings < 5 && !m_service->Await("ping", 1500).kind.empty())
            ++pings;
        // Zero is allowed as well as one: Leave may come before the ping has gone out.
        EXPECT_LE(pings, 1);
        EXPECT_TRUE(m_factory.made.empty());
        m_service.reset();
    }
}

TEST_F(LivePlayerWrapperTest, ALoadBalancerAddressThatCannotBeAskedFailsTheJoin)
{
    for (const char* address : {"", "no address"}) {
        SCOPED_TRACE(address);
        OrderedSink sink(m_factory.log);
        // The address is passed in directly because this test starts no service, and the other
        // MakeFacade would read the address from one.
        auto facade = MakeFacade(address);
        facade->SetPingRetryDelay(CTimeValueWrapper(0L, 10000));
        ASSERT_EQ(facade->Join(&sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink.Count("OnJoin") == 1; }));
        EXPECT_EQ(sink.Calls("OnJoin")[0].args[0], std::to_string(RET_JOIN_FAILED));
        EXPECT_TRUE(m_factory.made.empty());
    }
}

TEST_F(LivePlayerWrapperTest, AJoinReportsAppliesTheClosedMediaFirstAndKeepsReportingUntilLeave)
{
    StartService("[" + Succeeded(R"(, "idcid": "5")") + "]");
    auto facade = MakeFacade();
    // Short enough for several keepAlive reports to fall inside the test.
    facade->SetKeepAlivePeriod(CTimeValueWrapper(0L, 100000));
    // Without a player the call returns 10001, but the wish is remembered and applied at the join
    // below.
    EXPECT_EQ(facade->CloseAudio(TRUE), 10001);
    EXPECT_EQ(facade->CloseVideo(TRUE), 10001);
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilMade(1));

    facade->OnJoin(RET_JOINED, "");
    // The last three log entries: both kinds of media are closed before the application hears of
    // the join, so it is never told of a session that still plays what it closed.
    EXPECT_EQ(std::vector<std::string>(m_factory.log.end() - 3, m_factory.log.end()),
              (std::vector<std::string>{"CloseAudio 1", "CloseVideo 1", "sink OnJoin 6"}));
    // The player's own text was empty; the application gets the idcid from the load balancer's
    // answer instead.
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args, (std::vector<std::string>{"6", "5"}));
    const std::vector<std::string> join = m_sink.Calls("OnReportDataTracking")[0].args;
    EXPECT_EQ(join[0], kReportUrl);
    EXPECT_EQ(JsonMember(join[1], "type"), "userJoin");
    EXPECT_EQ(JsonMember(join[1], "webcastId"), "c1");
    EXPECT_EQ(JsonMember(join[1], "userId"), "7");
    // The session id is the join's 13-digit time without its first four
    // digits; the report's own time is read a little later.
    const std::string timestamp = JsonMember(join[1], "timestamp");
    const std::string id = JsonMember(join[1], "id");
    ASSERT_EQ(timestamp.size(), 13u);
    ASSERT_EQ(id.size(), 9u);
    // Dropping four of 13 digits leaves nine, so 1700000001234 would give the id 000001234. The
    // report's time is cut the same way and may be up to ten seconds later.
    const long long lag = std::stoll(timestamp.substr(4)) - std::stoll(id);
    EXPECT_TRUE(lag >= 0 && lag < 10000) << timestamp << " " << id;

    // Three reports are the userJoin and at least two keepAlives, which shows that the timer
    // repeats.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Count("OnReportDataTracking") >= 3; }));
    const auto reported = m_sink.Calls("OnReportDataTracking");
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_EQ(JsonMember(reported[i].args[1], "type"), "keepAlive");

    // When the join does bring a text, that text becomes the session id of later reports in place
    // of the time.
    facade->OnJoin(RET_JOINED, "4711");
    EXPECT_EQ(JsonMember(m_sink.Calls("OnReportDataTracking").back().args[1], "id"), "4711");

    EXPECT_EQ(facade->Leave(0), RV_OK);
    EXPECT_EQ(facade->Leave(0), RV_OK);
    const size_t reports = m_sink.Count("OnReportDataTracking");
    // A join that arrives after Leave is dropped: it neither reaches the sink nor starts the
    // reports again, which the wait gives time to show.
    facade->OnJoin(RET_JOINED, "");
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(m_sink.Count("OnReportDataTracking"), reports);
    EXPECT_EQ(m_sink.Count("OnJoin"), 2u);
    // Both Leave calls reach the player, and the facade keeps it afterwards instead of deleting
    // it.
    EXPECT_EQ(std::count(m_factory.log.begin(), m_factory.log.end(), "Leave 0"), 2);
    EXPECT_NE(m_factory.current, nullptr);
}

TEST_F(LivePlayerWrapperTest, TheRtmpPlayerFailsOverSilentlyAndAReconnectMayTakeItAgain)
{
    StartService("[" + Succeeded() + "]");
    auto facade = MakeFacade();
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    EXPECT_NE(NextPing().find("failover=false"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(1));

    // The failure of the RTMP player stays hidden. OnJoin leaves and deletes that player and pings
    // again; with no join so far, the ping still says failover=false.
    facade->OnJoin(RET_JOIN_FAILED, "");
    EXPECT_EQ(std::vector<std::string>(m_factory.log.end() - 2, m_factory.log.end()),
              (std::vector<std::string>{"Leave 0", "deleted"}));
    EXPECT_NE(NextPing().find("failover=false"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(2));
    EXPECT_EQ(m_factory.made[1].type, PLAY_HTTP_FLV);
    // The last field is the useHttp value: it was FALSE in Join and is 1 for the fallback player.
    EXPECT_EQ(m_factory.log.back(), "Join sink|c1|||1");
    EXPECT_EQ(m_sink.Count("OnJoin"), 0u);

    // The other players' failures reach the application.
    facade->OnJoin(RET_JOINED, "");
    facade->OnJoin(RET_JOIN_FAILED, "");
    EXPECT_EQ(m_sink.Calls("OnJoin")[1].args[0], "8");

    // A reconnect is told to the application, pings with failover=true and drops the earlier move
    // away from RTMP, so the third player is an RTMP one again.
    facade->OnReconnecting();
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 1u);
    EXPECT_NE(NextPing().find("failover=true"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(3));
    EXPECT_EQ(m_factory.made[2].type, PLAY_RTMP);
    EXPECT_TRUE(m_factory.made[2].params.bFailover);

    // Joined once before: the next fallback says so.
    facade->OnJoin(RET_JOIN_FAILED, "");
    EXPECT_NE(NextPing().find("failover=true"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(4));
    EXPECT_EQ(m_factory.made[3].type, PLAY_HTTP_FLV);
}

TEST_F(LivePlayerWrapperTest, ASecondJoinReplacesThePlayerAndTheUserStatusCarriesOver)
{
    StartService("[" + Succeeded() + "]");
    auto facade = MakeFacade();
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilMade(1));
    UserStatus status;
    status.Set_IsHandup(TRUE);
    facade->SetUserStatus(status);

    ASSERT_EQ(facade->Join(&m_sink, 0, "c2", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // The old player is left and deleted inside the second Join, before its answer is in, so the
    // two players do not overlap.
    EXPECT_EQ(std::vector<std::string>(m_factory.log.end() - 2, m_factory.log.end()),
              (std::vector<std::string>{"Leave 0", "deleted"}));
    ASSERT_TRUE(PumpUntilMade(2));
    EXPECT_EQ(m_factory.log.back(), "Join sink|c2|||0");
    // Set on the first player and handed to the second through its parameters, without another
    // SetUserStatus.
    EXPECT_EQ(m_factory.made[1].params.userStatus.Get(), status.Get());
}

TEST_F(LivePlayerWrapperTest, UserOperationsStripEmojiReportAndNeedAPlayer)
{
    StartService("[" + Succeeded() + "]");
    auto facade = MakeFacade();
    EXPECT_EQ(facade->ChatToAll("hi", "", "", "", ""), 10001);
    EXPECT_EQ(facade->ChangeUserName("Bo"), 10001);
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilMade(1));
    EXPECT_EQ(m_sink.Count("OnReportDataTracking"), 0u);

    // The same emoji in two encodings: first as a surrogate pair with three bytes for each half,
    // then as one four-byte sequence. Either becomes a single [Emoji]. The literal is split before
    // "ab" because a and b are hex digits and would be read as part of \x80.
    EXPECT_EQ(facade->ChatToAll("\xED\xA0\xBD\xED\xB8\x80" "ab", "r\xF0\x9F\x98\x80", "", "", ""), RV_OK);
    EXPECT_EQ(m_factory.log.back(), "ChatToAll [Emoji]ab|r[Emoji]");
    EXPECT_EQ(facade->Question("q1", "x\xF0\x9F\x98\x80"), RV_OK);
    EXPECT_EQ(m_factory.log.back(), "Question q1|x[Emoji]");
    std::vector<std::string> types;
    for (const auto& call : m_sink.Calls("OnReportDataTracking"))
        types.push_back(JsonMember(call.args[1], "type"));
    // Exactly two entries: the chat refused before the join left no report.
    EXPECT_EQ(types, (std::vector<std::string>{"submitChat", "submitQuestion"}));

    // A name is kept for later players once the current one accepts it. "Bo" is refused, so the
    // player made after the reconnect gets "Cy".
    m_factory.current->result = 10001;
    EXPECT_EQ(facade->ChangeUserName("Bo"), 10001);
    m_factory.current->result = RV_OK;
    EXPECT_EQ(facade->ChangeUserName("Cy"), RV_OK);
    facade->OnReconnecting();
    ASSERT_TRUE(PumpUntilMade(2));
    EXPECT_EQ(m_factory.made[0].params.strUserName, "Ann");
    EXPECT_EQ(m_factory.made[1].params.strUserName, "Cy");
}

TEST_F(LivePlayerWrapperTest, ANetworkChangeForgetsTheDataCentreAndReconnectsOnlyAJoinedSession)
{
    StartService("[" + Succeeded() + "]");
    auto idle = MakeFacade();
    ASSERT_EQ(idle->SetIdcId("d1"), RV_OK);
    // With no join behind it, the call just clears the id: no reconnect is reported and no ping
    // goes out.
    idle->ClearIdcId();
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 0u);

    auto facade = MakeFacade();
    ASSERT_EQ(facade->SetIdcId("d1"), RV_OK);
    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // The idle facade sent no ping: this is the joined one's.
    EXPECT_NE(NextPing().find("failover=false&public=true&idc=d1&"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(1));
    facade->ClearIdcId();
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 1u);
    // The ping after the change has an empty idc, so the load balancer is not asked for the old
    // data centre again.
    EXPECT_NE(NextPing().find("failover=true&public=true&idc=&"), std::string::npos);
}

namespace {

// Adds a fake speaker factory that writes to the players' log, so the tests can check the order of
// calls between speaker, player and sink.
class LivePlayerWrapperSpeakerTest : public LivePlayerWrapperTest
{
protected:
    // A facade whose fake player has joined.
    std::unique_ptr<CLivePlayerWrapper> Joined()
    {
        auto facade = MakeFacade();
        facade->SetSpeakerFactory(&m_speakers);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return a facade.
        EXPECT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        EXPECT_TRUE(PumpUntilMade(1));
        return facade;
    }

    // The log from the first entry that starts with `from`.
    std::vector<std::string> LogFrom(const std::string& from) const
    {
        // Finds the first match since the log was last cleared. Without a match the result is
        // empty, so front() on it needs an entry known to be there.
        const auto first = std::find_if(m_factory.log.begin(), m_factory.log.end(),
                                        [&](const std::string& entry) { return entry.rfind(from, 0) == 0; });
        return std::vector<std::string>(first, m_factory.log.end());
    }

    FakeSpeakerFactory m_speakers{m_factory.log};
    LoggingPublishSink m_publishSink{m_factory.log};
};

}  // namespace

TEST_F(LivePlayerWrapperSpeakerTest, TheSpeakersCodecFollowsTheAudioTypeOrTheSession)
{
    StartService("[" + Succeeded() + "]");
    auto facade = MakeFacade();
    facade->SetSpeakerFactory(&m_speakers);
    // The quick form takes its ids from the session and fails before a join; OpenSpeaker brings
    // its own and works without one.
    EXPECT_EQ(facade->OpenSpeakerQuick(&m_publishSink, 0, 1, ""), nullptr);
    for (const char* type : {"AAC", "Speex", ""})
        EXPECT_NE(facade->OpenSpeaker(&m_publishSink, 1, 2, "u", "http://alb/", 0, 1, type), nullptr);
    EXPECT_EQ(facade->OpenSpeaker(&m_publishSink, 1, 2, "u", "http://alb/", 0, 1, "mp3"), nullptr);
    EXPECT_EQ(facade->OpenSpeaker(nullptr, 1, 2, "u", "http://alb/", 0, 1, ""), nullptr);
    ASSERT_EQ(m_speakers.made.size(), 3u);
    EXPECT_TRUE(m_speakers.made[0].bIsAac);
    EXPECT_FALSE(m_speakers.made[1].bIsAac);
    // An empty type follows the player's codec. There is no player yet, so this one is not AAC;
    // after the join below, with aac set on the player, the same empty type gives AAC.
    EXPECT_FALSE(m_speakers.made[2].bIsAac);
    EXPECT_EQ(m_speakers.made[2].strServerAddress, "");

    ASSERT_EQ(facade->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilMade(1));
    m_factory.current->aac = 1;
    m_factory.log.clear();
    ASSERT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 3, ""), nullptr);
    EXPECT_TRUE(m_speakers.made.back().bIsAac);
    EXPECT_EQ(m_speakers.made.back().strConfID, "c1");
    // A second open replaces the first speaker.
    EXPECT_EQ(m_factory.log,
              (std::vector<std::string>{"speaker Stop", "speaker deleted", "speaker made aac",
                                        "speaker RegisterWrapper facade 10.0.0.1", "speaker Start sink 3"}));
}

TEST_F(LivePlayerWrapperSpeakerTest, TheSpeakerFollowsItsResultsAndOnDemandMode)
{
    StartService("[" + Succeeded() + "]");
    auto facade = Joined();
    // Closed before there is a speaker; it is passed on once publishing has started, as the log
    // below shows.
    EXPECT_EQ(facade->CloseVideo(TRUE), RV_OK);
    ASSERT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 3, "speex"), nullptr);
    facade->OnPublishInit(6, FALSE);
    // The player hears of the speaker first, with the published kinds 3, then the closed video is
    // applied, and last the application is told.
    EXPECT_EQ(LogFrom("StartSpeaker"),
              (std::vector<std::string>{"StartSpeaker 1 3", "speaker CloseVideo 1", "sink OnPublishInit 6 0"}));

    // A failure with a player is retried, not reported.
    facade->OnPublishInit(10, FALSE);
    EXPECT_EQ(m_factory.log.back(), "sink OnPublishInit 6 0");

    facade->OnChangePublishStatus(TRUE, TRUE);
    // Going on demand ends the speaker. The player is told with 0 and the kinds left, 2, because
    // the call before closed audio and took 1 from 3.
    facade->OnLiveDemand(TRUE);
    EXPECT_EQ(LogFrom("speaker ChangePublishStatus"),
              (std::vector<std::string>{"speaker ChangePublishStatus 1 1", "StartSpeaker 0 2", "speaker Stop",
                                        "speaker deleted"}));
    EXPECT_EQ(facade->OpenSpeakerQuick(&m_publishSink, 0, 1, ""), nullptr);
    facade->OnLiveDemand(FALSE);
    EXPECT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 1, ""), nullptr);
    EXPECT_EQ(m_sink.Count("OnLiveDemand"), 2u);
}

// The user leaves an on-demand session and joins another with the same
// facade. Its player reports only a change from a live session, so the
// new session, live, says nothing: the user may speak in it.
TEST_F(LivePlayerWrapperSpeakerTest, ASessionJoinedAfterAnOnDemandOneMaySpeak)
{
    StartService("[" + Succeeded() + "]");
    auto facade = Joined();
    facade->OnLiveDemand(TRUE);
    // Refused while the session is on demand; the second session must not inherit this.
    EXPECT_EQ(facade->OpenSpeakerQuick(&m_publishSink, 0, 1, ""), nullptr);
    EXPECT_EQ(facade->Leave(0), RV_OK);

    ASSERT_EQ(facade->Join(&m_sink, 0, "c2", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    ASSERT_TRUE(PumpUntilMade(2));
    EXPECT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 1, ""), nullptr);
}

TEST_F(LivePlayerWrapperSpeakerTest, ClosingAudioOrVideoSilencesThePublishingSpeakerToo)
{
    StartService("[" + Succeeded() + "]");
    auto facade = Joined();
    ASSERT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 3, ""), nullptr);
    facade->OnPublishInit(6, FALSE);
    m_factory.log.clear();
    EXPECT_EQ(facade->CloseAudio(TRUE), RV_OK);
    EXPECT_EQ(facade->CloseVideo(TRUE), RV_OK);
    EXPECT_EQ(facade->CloseAudio(FALSE), RV_OK);
    EXPECT_EQ(facade->CloseVideo(FALSE), RV_OK);
    // In each pair the speaker is changed before the player, for opening as well as for closing.
    EXPECT_EQ(m_factory.log, (std::vector<std::string>{"speaker CloseAudio 1", "CloseAudio 1", "speaker CloseVideo 1",
                                                       "CloseVideo 1", "speaker CloseAudio 0", "CloseAudio 0",
                                                       "speaker CloseVideo 0", "CloseVideo 0"}));

    // The RTMP player fails over: while no player exists the speaker still
    // publishes, and goes quiet at once; the next join closes both again.
    facade->OnJoin(RET_JOIN_FAILED, "");
    m_factory.log.clear();
    // 10001 says that no player took the call, yet the speaker has been silenced and the wish is
    // kept for the next join.
    EXPECT_EQ(facade->CloseAudio(TRUE), 10001);
    EXPECT_EQ(facade->CloseVideo(TRUE), 10001);
    EXPECT_EQ(m_factory.log, (std::vector<std::string>{"speaker CloseAudio 1", "speaker CloseVideo 1"}));
    ASSERT_TRUE(PumpUntilMade(2));
    m_factory.log.clear();
    facade->OnJoin(RET_JOINED, "");
    EXPECT_EQ(m_factory.log, (std::vector<std::string>{"speaker CloseAudio 1", "speaker CloseVideo 1", "CloseAudio 1",
                                                       "CloseVideo 1", "sink OnJoin 6"}));
}

TEST_F(LivePlayerWrapperSpeakerTest, PublishedKindsFollowTheInvitations)
{
    struct Case
    {
        DWORD before;
        BOOL bAudio;
        BOOL bClose;
        DWORD after;
    };
    // Audio is 1 and video is 2. Closing takes the kind away, so 3 without audio is 2; opening
    // adds it, so 2 with audio is 3. A speaker that publishes nothing stays at 0 when audio is
    // opened.
    const Case cases[] = {{1, TRUE, TRUE, 0},  {1, FALSE, FALSE, 3}, {2, FALSE, TRUE, 0}, {2, TRUE, FALSE, 3},
                          {3, TRUE, TRUE, 2},  {3, FALSE, TRUE, 1},  {0, TRUE, FALSE, 0}, {3, TRUE, FALSE, 3},
                          {1, FALSE, TRUE, 1}};
    StartService("[" + Succeeded() + "]");
    auto facade = Joined();
    for (const Case& c : cases) {
        ASSERT_NE(facade->OpenSpeaker(&m_publishSink, 1, 2, "u", "http://alb/", 0, c.before, ""), nullptr);
        facade->OnChangePublishStatus(c.bAudio, c.bClose);
        // Closing makes the facade tell the player the current kinds, which is how the test reads
        // them.
        facade->CloseSpeaker();
        EXPECT_EQ(LogFrom("StartSpeaker").front(), "StartSpeaker 0 " + std::to_string(c.after))
            << c.before << " " << c.bAudio << " " << c.bClose;
        // LogFrom takes the first match, so the next round needs an empty log.
        m_factory.log.clear();
    }
}

TEST_F(LivePlayerWrapperSpeakerTest, ALostSpeakerStartsAgainASecondLaterAndAfterEachJoin)
{
    StartService("[" + Succeeded() + "]");
    auto facade = Joined();
    ASSERT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 3, ""), nullptr);
    m_factory.log.clear();
    facade->OnPublishReconnecting();
    // Four entries: the stop at the moment of the loss, then the stop, registration and start of
    // the delayed restart.
    ASSERT_TRUE(PumpUntil([&] { return m_factory.log.size() >= 4; }));
    const std::vector<std::string> restart = {"speaker Stop", "speaker RegisterWrapper facade 10.0.0.1",
                                              "speaker Start sink 3"};
    EXPECT_EQ(m_factory.log, (std::vector<std::string>{"speaker Stop", restart[0], restart[1], restart[2]}));

    m_factory.log.clear();
    facade->OnJoin(RET_JOINED, "");
    ASSERT_TRUE(PumpUntil([&] { return m_factory.log.size() >= 4; }));
    // The join report comes first in the log, so the comparison begins at the first speaker entry.
    EXPECT_EQ(LogFrom("speaker"), restart);
}

// The HLS player the facade makes: it speaks the session's codec and tells
// the session while the speaker publishes.
TEST_F(LivePlayerWrapperSpeakerTest, TheHlsPlayerIsInSpeakerModeWhileTheSpeakerPublishes)
{
    m_service = std::make_unique<ServiceDouble>(
        m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                    R"(", "topsvr": "top1"}}], "hls": {"join": {"result": 0, "sessionid": 77, "userid": 12,)"
                    R"( "streamurl": "/live/c1/index.m3u8"}}})");
    ASSERT_TRUE(m_service->Running());
    // For this type the factory makes the real player, so its requests can be read at the service.
    m_factory.real = {PLAY_HLS};
    auto facade = MakeFacade();
    facade->SetSpeakerFactory(&m_speakers);
    facade->SetPortConfig({m_service->HttpPort(), m_service->WsPort()});
    ASSERT_EQ(facade->Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, TRUE), RV_OK);
    const std::string focus = "send/c1?sessionid=77&data=<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<module name='ems'><focus userstatus='";
    // The first status is 0, as there is no speaker yet. Reading it here keeps it apart from the
    // one that publishing causes.
    EXPECT_EQ(m_service->Await("send").text, focus + "0' /></module>");
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Count("OnJoin") == 1; }));

    ASSERT_NE(facade->OpenSpeakerQuick(&m_publishSink, 0, 3, ""), nullptr);
    // No type was given, so the codec comes from the HLS player, which reports AAC.
    EXPECT_TRUE(m_speakers.made.back().bIsAac);
    facade->OnPublishInit(RET_JOINED, TRUE);
    // Kinds 3 covers audio and video, so the inviting and chatting flags of both are expected in
    // the status.
    UserStatus speaking;
    speaking.Set_IsAudioInviting(TRUE);
    speaking.Set_IsAudioChatting(TRUE);
    speaking.Set_IsVideoInviting(TRUE);
    speaking.Set_IsVideoChatting(TRUE);
    EXPECT_EQ(m_service->Await("send").text, focus + std::to_string(speaking.Get()) + "' /></module>");

    facade->CloseSpeaker();
    EXPECT_EQ(m_service->Await("send").text, focus + "0' /></module>");
}

TEST_F(LivePlayerWrapperTest, DoubleTeacherSessionsAndRateSwitches)
{
    StartService("[" + Succeeded() + "]");
    auto facade = MakeFacade();
    DoubleTeacherStatus main;
    main.dwStatus = 1;
    EXPECT_EQ(facade->DTJoin(nullptr, 0, "m1", "", "s1", "", main, "", "", "", FALSE, IRtmpPlayer::RATE_Normal,
                             FALSE),
              10001);
    ASSERT_EQ(facade->DTJoin(&m_sink, 0, "m1", "main 1", "s1", "sub", main, "g", "n", "", FALSE,
                             IRtmpPlayer::RATE_Normal, FALSE),
              RV_OK);
    EXPECT_NE(NextPing().find("&confid=m1&"), std::string::npos);
    // A player without double-teacher sessions refuses, and that is reported.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Count("OnJoin") == 1; }));
    EXPECT_EQ(m_sink.Calls("OnJoin")[0].args[0], "10");

    // The switch changes what the next ping asks for, and nothing else.
    DoubleTeacherStatus sub;
    facade->DTSwitchConference(sub);
    // The switch sends nothing by itself. Setting the data centre during a session pings again,
    // and that ping shows the conference s1 and the name "sub".
    EXPECT_EQ(facade->SetIdcId("d2"), RV_OK);
    const std::string ping = NextPing();
    EXPECT_NE(ping.find("&confid=s1&"), std::string::npos) << ping;
    EXPECT_NE(ping.find("failover=true"), std::string::npos) << ping;
    EXPECT_NE(ping.find("&confname=sub&"), std::string::npos) << ping;

    auto second = MakeFacade();
    ASSERT_EQ(second->Join(&m_sink, 0, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
    // Takes the join's own ping, so that the next one read is the one from the rate switch.
    NextPing();
    // The third player in total: the first facade's two pings account for one each, and this
    // facade's join for the other.
    ASSERT_TRUE(PumpUntilMade(3));
    EXPECT_EQ(second->SwitchRate(IRtmpPlayer::RATE_AudioOnly), RV_OK);
    EXPECT_NE(NextPing().find("failover=true"), std::string::npos);
    ASSERT_TRUE(PumpUntilMade(4));
    // The audio-only rate moves the session to the HLS player, although the join and the answer
    // asked for nothing of the kind.
    EXPECT_EQ(m_factory.made[3].type, PLAY_HLS);
    EXPECT_EQ(m_factory.made[3].params.rateValue, IRtmpPlayer::RATE_AudioOnly);
}
