#include "net/acceptor/tcp_acceptor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// CPU time the thread has used.
std::chrono::nanoseconds ThreadCpuTime(pthread_t thread)
{
    clockid_t clock = 0;
    timespec used = {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        ADD_FAILURE() << "no CPU clock for the thread";
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Takes every descriptor the process may still open, under a lowered limit;
// gives them back when it goes.
class DescriptorExhaustion
{
public:
    DescriptorExhaustion()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = dup(STDIN_FILENO); fd >= 0; fd = dup(STDIN_FILENO)) {
            m_taken.push_back(fd);
        }
    }
    ~DescriptorExhaustion()
    {
        for (int fd : m_taken) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

private:
    rlimit m_saved = {};
    std::vector<int> m_taken;
};

// Fires on the network thread.
class TimerFlag : public CTimerWrapperSink
{
public:
    void OnTimer(CTimerWrapper* /*timer*/) override { fired = true; }

    CTimerWrapper timer;
    std::atomic<bool> fired{false};
};

}  // namespace

// A client waits in the backlog while no descriptor is left: the listener
// rests instead of failing accept on every pass, says so once, and takes the
// client once descriptors are free again.
TEST(TcpAcceptorTest, RunningOutOfDescriptorsPausesTheListener)
{
    RecordingConnectSink sink;
    CSmartPointer<CTcpAcceptor> acceptor;
    sockaddr_in bound = {};
    OnNetwork([&] {
        acceptor = new CTcpAcceptor();
        ASSERT_EQ(0, acceptor->StartListen(&sink, CNetAddress("127.0.0.1", 0)));
        socklen_t length = sizeof(bound);
        getsockname(acceptor->GetHandle(), reinterpret_cast<sockaddr*>(&bound), &length);
    });
    // The listener turns readable once a client's first byte is in.
    const auto connectClient = [&bound](int client) {
        return connect(client, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) == 0
            && send(client, "x", 1, MSG_NOSIGNAL) == 1;
    };
    const int clients[2] = {socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0),
                            socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    ASSERT_TRUE(clients[0] >= 0 && clients[1] >= 0);

    // UBSan checks a kind of virtual call the first time it meets it through
    // a pipe, which cannot be opened once no descriptor is left: the calls
    // of accepting and of pausing are all made once beforehand.
    ASSERT_TRUE(connectClient(clients[0]));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 1; }));
    TimerFlag ticks;
    OnNetwork([&] {
        ticks.timer.Schedule(&ticks, CTimeValueWrapper(0L, 1000), 1);
        static_cast<CTimerWrapperSink*>(acceptor.Get())->OnTimer(nullptr);
    });
    ASSERT_TRUE(WaitFor([&] { return ticks.fired.load(); }));

    LogCapture log;
    {
        DescriptorExhaustion exhaustion;
        ASSERT_TRUE(connectClient(clients[1]));
        ASSERT_TRUE(WaitFor([&] { return log.Count("accept() failed! err=24") > 0; }));

        const pthread_t network = NetworkThread()->GetId();
        const auto before = ThreadCpuTime(network);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto used = ThreadCpuTime(network) - before;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(used * 20, elapsed) << "the network thread used more than 5 % of a core";
        EXPECT_EQ(1u, log.Count("accept() failed!"));
    }
    EXPECT_TRUE(WaitFor([&] { return sink.Count() == 2; }));
    EXPECT_EQ(1u, log.Count("accepting again"));

    OnNetwork([&] {
        sink.Clear();
        acceptor->StopListen(0);
        acceptor = nullptr;
    });
    FlushDeferredDeletes();
    close(clients[0]);
    close(clients[1]);
}
