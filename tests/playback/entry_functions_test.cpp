// The entry functions and their registry: the environment, the live facade
// slots with handles checked against the registry, the speaker's
// preconditions, the heartbeat warnings, the log level and the word filter.
#include "playback/entry/entry_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/tick.h"
#include "http/plain_http_address.h"
#include "live/live_player_wrapper.h"
#include "playback/entry/off_line_play_instantce.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

class EntryFunctionsTest : public ::testing::Test
{
protected:
    void TearDown() override { ClearOfflinePlayEnv(); }
};

TEST(ServiceAddressTest, SecureAddressBecomesPlain)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://alb.example:443/path/", "http://alb.example/path/"},
        {"https://alb.example/a:443/b", "http://alb.example/a/b"},
        {"https://alb.example:8443/", "http://alb.example:8443/"},
        {"HTTPS://alb.example:443/", "HTTPS://alb.example:443/"},
        {"http://alb.example:443/", "http://alb.example:443/"},
    };
    for (const Case& c : cases) {
        std::string address = c.in;
        ConvertHttpsToHttp(address);
        EXPECT_EQ(address, c.out) << c.in;
    }
}

TEST_F(EntryFunctionsTest, AudioOutputFollowsTheEnvironment)
{
    struct Case
    {
        int type;
        long rate;
        long channels;
    };
    const Case cases[] = {{0, 16000, 1}, {2, 44000, 1}, {3, 48000, 1}, {5, 32000, 2},
                          {6, 44000, 2}, {7, 48000, 2}, {9, 16000, 1}, {-1, 16000, 1}};
    for (const Case& c : cases) {
        InitOfflinePlayEnv(FALSE, 0, 0, c.type, FALSE, 0);
        long rate = 0;
        long channels = 0;
        GetAudioOutputInfo(rate, channels);
        EXPECT_EQ(rate, c.rate) << c.type;
        EXPECT_EQ(channels, c.channels) << c.type;
    }
}

TEST_F(EntryFunctionsTest, LivePlayersAreDestroyedOnlyThroughTheirOwnHandles)
{
    InitOfflinePlayEnv(FALSE, 0, 0, 0, FALSE, 0);
    IRtmpPlayer* first = CreateRtmpPlayer(1, 2, "Ann", "https://alb.example:443/", "", "", FALSE);
    IRtmpPlayer* second = CreateRtmpPlayer(1, 2, "Ann", "http://alb.example/", "", "", FALSE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);

    // A facade the registry did not make is left alone (ASan would see a
    // double delete otherwise).
    auto stranger = std::make_unique<CLivePlayerWrapper>(1, 2, "Bo", "", 0, 0, FALSE, "", "", FALSE, FALSE, 0);
    DestroyRtmpPlayer(stranger.get());
    DestroyRtmpPlayer(nullptr);

    DestroyRtmpPlayer(first);
    DestroyRtmpPlayer(first);  // gone already: ignored
    // `second` goes with the registry.
}

TEST_F(EntryFunctionsTest, DestroyingWithoutARegistryOnlyLogs)
{
    LogCapture log;
    ClearOfflinePlayEnv();
    // The facade stays the caller's: the sanitizer sees a second delete.
    auto facade = std::make_unique<CLivePlayerWrapper>(1, 2, "Bo", "", 0, 0, FALSE, "", "", FALSE, FALSE, 0);
    DestroyRtmpPlayer(facade.get());
    DestroySpeaker(nullptr);
    EXPECT_EQ(log.Count("Assert failed: COffLinePlayInstantce::s_instance"), 2u);
    // A network change is logged and makes no registry.
    NetChange();
    EXPECT_EQ(log.Count("NetChange"), 1u);
    EXPECT_EQ(COffLinePlayInstantce::s_instance, nullptr);
}

TEST_F(EntryFunctionsTest, RecordedPlayersAreOneSingleAndAnyMultiInstanceAndCheckedByHandle)
{
    LogCapture log;
    const std::string alb = "http://alb.example/";
    IOfflinePlayer* single = CreateOfflinePlayer(1, 2, "Ann", alb, "", "");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(CreateOnlinePlayer(1, 2, "Ann", alb, "", "", "", false), nullptr);
    IOfflinePlayer* first = CreateOnlinePlayer(1, 2, "Ann", alb, "", "", "", true);
    IOfflinePlayer* second = CreateOnlinePlayer(1, 2, "Ann", alb, "", "", "", true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    EXPECT_EQ(DestroyOfflinePlayer(first), RV_OK);
    // A handle the registry does not know (any more) releases nothing.
    EXPECT_EQ(DestroyOfflinePlayer(first), RV_ERROR_FAILURE);
    EXPECT_EQ(CreateOfflinePlayer(1, 2, "Ann", alb, "", ""), nullptr);
    EXPECT_EQ(DestroyOfflinePlayer(single), RV_OK);
    EXPECT_NE(CreateOfflinePlayer(1, 2, "Ann", alb, "", ""), nullptr);
    // The two players released end themselves on the main thread's timer;
    // `second` and the new single one go with the registry.
    EXPECT_TRUE(PumpMainUntil([&] { return log.Count("destory end...") == 2; }));

    ClearOfflinePlayEnv();
    EXPECT_EQ(DestroyOfflinePlayer(second), RV_ERROR_INVALID_STATE);
}

TEST_F(EntryFunctionsTest, SpeakerNeedsALivePlayer)
{
    EXPECT_EQ(CreateSpeaker(nullptr, 1, 2, "Ann", "http://alb.example/", 0, 3, "aac"), nullptr);
    EXPECT_EQ(CreateSpeakerQuick(nullptr, 0, 3, ""), nullptr);
    EXPECT_EQ(CreateRtmpPublisher(), nullptr);
}

TEST_F(EntryFunctionsTest, HeartBeatWarnsOfLongGapsAndSlowBeats)
{
    // The gap since a beat before this test is none of its business.
    OPHeartBeat();
    LogCapture log;
    OPHeartBeat();
    EXPECT_EQ(log.Count("CAUTION1: heart interval"), 0u);
    EXPECT_EQ(log.Count("OPHeartBeat spend too many time:"), 0u);

    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    OPHeartBeat();
    EXPECT_EQ(log.Count("CAUTION1: heart interval"), 1u);

    // The heartbeat runs the main thread's messages: a slow one shows.
    CThreadManager::Instance()->GetMainThread()->GetMsgQueue()->Post(
        new CFuncMsg([] {
            Sleep(600);
            return 0;
        }),
        IMsgQueue::MP_NORMAL);
    OPHeartBeat();
    const auto slow = log.Matching("OPHeartBeat spend too many time:");
    ASSERT_EQ(slow.size(), 1u);
    const std::string spent = slow[0].substr(slow[0].find("time:") + 5);
    EXPECT_GE(std::stoul(spent), 600u);
}

TEST_F(EntryFunctionsTest, LogLevelTakesOnlyKnownLevels)
{
    LogCapture log;
    set_log_level(0);
    set_log_level(5);
    RV_LOG_WARN("warning under level 0");
    RV_LOG_ERROR("error under level 0");
    set_log_level(2);
    RV_LOG_INFO("info under level 2");
    EXPECT_EQ(log.Count("warning under level 0"), 0u);
    EXPECT_EQ(log.Count("error under level 0"), 1u);
    EXPECT_EQ(log.Count("info under level 2"), 1u);
}

TEST_F(EntryFunctionsTest, FilterTextMasksListedWordsOnceTheListIsIn)
{
    std::string out = "untouched";
    EXPECT_EQ(FilterText("this is bad", out), 10002);
    EXPECT_EQ(out, "untouched");

    TempFolder folder;
    WriteWholeFile(folder / "words.txt", "\xEF\xBB\xBFugly\r\nbad");
    const unsigned short port = FreeLoopbackPort();
    LoopbackPeer server({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                         folder.Path()},
                        port);
    ASSERT_TRUE(server.Running());

    CreateSensiviteTextFilter("http://127.0.0.1:" + std::to_string(port) + "/words.txt");
    // Before the list is in, texts pass unchanged.
    ASSERT_EQ(FilterText("this is BAD", out), 0);
    ASSERT_TRUE(PumpMainUntil([&] {
        FilterText("this is BAD", out);
        return out != "this is BAD";
    }));
    EXPECT_EQ(out, "this is ***");
    FilterText("b a d", out);
    EXPECT_EQ(out, "* * *");
    FilterText("b.a.d", out);
    EXPECT_EQ(out, "b.a.d");
    FilterText("so UGLY", out);
    EXPECT_EQ(out, "so ****");

    CreateSensiviteTextFilter("http://127.0.0.1:1/other.txt");  // the filter stays
    FilterText("bad", out);
    EXPECT_EQ(out, "***");
    DestroySensiviteTextFilter();
    EXPECT_EQ(FilterText("bad", out), 10002);
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}

}  // namespace
