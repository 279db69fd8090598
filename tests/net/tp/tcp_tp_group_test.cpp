// A TP listener balancing by group over two network threads: sessions of
// one multicast id share a thread, and a session moved to another thread
// keeps its timer there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/tp/tp_base.h"
#include "tests/net/tp/tp_test_util.h"

namespace {

class TcpTPGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CThreadWrapper*> threads;
        CThreadManager::Instance()->GetNetworkThreadList(threads);
        ASSERT_GE(threads.size(), 2u);
        DWORD load = 0;
        for (CThreadWrapper* thread : threads) {
            ASSERT_EQ(RV_OK, CTPMgr::Instance()->GetThreadLoad(thread->GetId(), load));
        }
    }
};

TEST_F(TcpTPGroupTest, SessionsOfAGroupShareAThreadAndKeepTheirTimers)
{
    FastTPClock clock(40);
    TPEchoServer server(LB_GROUP);
    const std::vector<std::string> groups = {"g1", "g2", "g1"};
    std::vector<std::unique_ptr<TPPeer>> peers;
    for (const std::string& group : groups) {
        peers.emplace_back(new TPPeer({"client", std::to_string(server.port), Hex(group), "5", "300"}));
    }
    for (auto& peer : peers) {
        EXPECT_EQ("resp 1 0", peer->Line());
        EXPECT_EQ("echo 5 300 ok", peer->Line());
    }
    ASSERT_TRUE(WaitFor([&] { return server.connects.Count() == groups.size(); }, kPatience));
    std::map<std::string, std::set<pthread_t>> threads;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string group;
        server.OnSession(i, [&](ITransport* session) { session->GetOption(TP_OPT_GROUP_ID, &group); });
        threads[group].insert(server.connects.At(i).thread);
    }
    ASSERT_EQ(1u, threads["g1"].size()) << "one group, one thread";
    ASSERT_EQ(1u, threads["g2"].size());
    EXPECT_FALSE(pthread_equal(*threads["g1"].begin(), *threads["g2"].begin()))
        << "a new group goes to the least loaded thread";

    // Silent peers: every session keeps them alive from its own thread's
    // timer, which had to start again where the session moved, then drops them.
    for (auto& peer : peers) {
        std::vector<std::string> lines;
        for (std::string line = peer->Line(); !line.empty() && line != "eof"; line = peer->Line()) {
            lines.push_back(line);
        }
        EXPECT_GE(std::count(lines.begin(), lines.end(), "pdu 3"), 2);
    }
    ASSERT_TRUE(WaitFor([&] { return server.sink.Disconnects().size() == groups.size(); }, kPatience));
}

} // namespace
