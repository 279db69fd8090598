// The harness that starts the tests' and the benchmarks' peers.
#include "tests/support/loopback_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

namespace {

using ::testing::HasSubstr;

// PATH with a folder of the test's own first, as a version manager puts its
// shims; the inherited one again when it goes.
class PathWithFolderFirst
{
public:
    explicit PathWithFolderFirst(const std::string& folder) : m_inherited(std::getenv("PATH"))
    {
        setenv("PATH", (folder + ":" + m_inherited).c_str(), 1);
    }
    ~PathWithFolderFirst() { setenv("PATH", m_inherited.c_str(), 1); }
    PathWithFolderFirst(const PathWithFolderFirst&) = delete;
    PathWithFolderFirst& operator=(const PathWithFolderFirst&) = delete;

private:
    std::string m_inherited;
};

// A program that fails as a python3 without the peers' modules does.
constexpr char kPython3WithoutWebsockets[] =
    "#!/bin/sh\n"
    "echo \"ModuleNotFoundError: No module named 'websockets'\" >&2\n"
    "exit 1\n";

constexpr char kFailingScript[] = "import sys; sys.stderr.write('no key in the config\\n'); sys.exit(3)";

}  // namespace

TEST(LoopbackPeerTest, StartsTheServiceDoubleWhateverPython3ComesFirstOnPath)
{
    TempFolder shims;
    WriteWholeFile(shims / "python3", kPython3WithoutWebsockets);
    ASSERT_EQ(0, chmod((shims / "python3").c_str(), 0755));
    PathWithFolderFirst path(shims.Path());

    ServiceDouble service("127.0.0.1", "{}");
    EXPECT_TRUE(service.Running());
}

TEST(LoopbackPeerTest, SaysWhichProgramFailedAndWhy)
{
    struct Case
    {
        std::vector<std::string> argv;
        // Waited for on a port, or else read from.
        bool onPort;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {{"strovik-no-such-peer", "--port", "1"},
         false,
         {"peer strovik-no-such-peer --port 1 could not start: No such file or directory"}},
        {{"python3", "-c", kFailingScript},
         false,
         {"/python3 -c import sys", "exited with status 3", "its standard error ends:\nno key in the config"}},
        {{"python3", "-c", kFailingScript},
         true,
         {"/python3 -c import sys", "exited with status 3 before accepting on 127.0.0.1:", "no key in the config"}},
        {{"sh", "-c", "kill -9 $$"}, false, {"/sh -c kill -9 $$ was ended by signal 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0] + (c.onPort ? " on a port" : " read from"));
        std::unique_ptr<LoopbackPeer> peer;
        if (c.onPort) {
            peer = std::make_unique<LoopbackPeer>(c.argv, FreeLoopbackPort());
        } else {
            peer = std::make_unique<LoopbackPeer>(c.argv);
            EXPECT_EQ("", peer->ReadLine());
        }
        EXPECT_FALSE(c.onPort && peer->Running());
        for (const std::string& part : c.said) {
            EXPECT_THAT(peer->Failure(), HasSubstr(part));
        }
    }
}

// A peer that closes its output and keeps running is stopped after a grace
// time, and the test hears why, instead of waiting for it for ever.
TEST(LoopbackPeerTest, StopsAPeerThatKeepsRunningAfterItsOutputEnded)
{
    LoopbackPeer peer({"sh", "-c", "echo ready; exec >&-; exec sleep 600"});
    EXPECT_EQ("ready", peer.ReadLine());
    EXPECT_EQ("", peer.ReadLine());
    EXPECT_THAT(peer.Failure(), HasSubstr("kept running 3 s after closing its output, and was ended by signal 15"));
}

// A server that signals its whole group at its stop gets a group of its own,
// yet stays in the test's session: a session of its own would be scheduled
// as a group of its own, which a loaded machine leaves without a turn for
// half a minute. One that does not stop when asked goes with its workers.
TEST(LoopbackPeerTest, AServerWithAGroupOfItsOwnStaysInTheTestsSessionAndLeavesNoWorkerBehind)
{
    TempFolder folder;
    const unsigned short port = FreeLoopbackPort();
    const std::string server = "trap '' TERM; ps -o sid= -p $$ > " + (folder / "session") + "; sleep 600 & echo $! > " +
                               (folder / "worker") + "; exec python3 -m http.server --bind 127.0.0.1 " +
                               std::to_string(port);
    {
        LoopbackPeer peer({"sh", "-c", server}, port, "127.0.0.1", ProcessGroup::kOwn);
        ASSERT_TRUE(peer.Running());
        EXPECT_EQ(getsid(0), std::stoi(ReadWholeFile(folder / "session")));
    }
    // Killed, it may wait a while as a zombie for the system to reap it.
    const std::string worker = "/proc/" + std::to_string(std::stoi(ReadWholeFile(folder / "worker"))) + "/stat";
    EXPECT_TRUE(WaitFor([&] {
        const std::string stat = ReadWholeFile(worker);
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));
}
