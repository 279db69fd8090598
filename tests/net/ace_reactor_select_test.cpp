/*
 * Checks the select reactor, mostly on a network thread that the fixture starts for each test and
 * ends after it. Run passes registration, removal and checks to that thread, so plain vectors are
 * filled and read there without a lock, while the test polls counters with WaitFor. Handlers live
 * on the test's stack and have to leave the reactor before it returns. The wait-time cases call a
 * static function and need no thread.
 */
#include "net/ace_reactor_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timer_wrapper.h"
#include "tests/net/net_test_util.h"
#include "tests/net/python3_client.h"
#include "tests/support/log_capture.h"

namespace {

// A network thread running a select reactor, ended with the test.
class ACEReactorSelectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateReactorThread(CThreadManager::TT_NETWORK,
                                                                         new CACEReactorSelect(), -1, m_thread));
    }
    void TearDown() override
    {
        // Null when SetUp could not create the thread, or when a test has ended it itself.
        if (m_thread) {
            m_thread->Stop(nullptr);
            m_thread->Join(0);
            m_thread->Destory(0);
        }
    }

    CACEReactor* Reactor() const { return static_cast<CACEReactor*>(m_thread->GetReactor()); }
    int Run(const std::function<int()>& work) const { return RunOnThread(m_thread, work); }

    CThreadWrapper* m_thread = nullptr;
};

// Reads one chunk per call: select keeps reporting the socket while bytes wait.
class ChunkReader : public AcceptedReader
{
public:
    using AcceptedReader::AcceptedReader;
    // Reads at most 4096 bytes and returns 0 to stay registered, leaving the rest for later
    // passes; a 1 MiB payload thus takes at least 256 calls.
    int OnInput(OS_HANDLE) override
    {
        char buffer[4096];
        ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return -1;  // closed by the peer: the reactor removes us
        }
        received.append(buffer, static_cast<size_t>(n));
        return 0;
    }
};

}  // namespace

TEST(ACEReactorSelectWaitTest, WaitFollowsTheNextTimer)
{
    struct Case
    {
        CTimeValueWrapper next;
        CTimeValueWrapper wait;
    };
    // In the cases below two seconds the wait follows the timer, but its microsecond part is
    // raised to at least 40000: 10 ms becomes 40 ms and 1 s 10 ms becomes 1 s 40 ms, while 300 ms
    // and 1.5 s stay as they are. For 2 s, 3 s and s_max the wait is 1 s.
    const Case cases[] = {
        {CTimeValueWrapper::s_max, CTimeValueWrapper(1L)},
        {CTimeValueWrapper(0L, 10000), CTimeValueWrapper(0L, 40000)},
        {CTimeValueWrapper(0L, 300000), CTimeValueWrapper(0L, 300000)},
        {CTimeValueWrapper(1L, 500000), CTimeValueWrapper(1L, 500000)},
        {CTimeValueWrapper(1L, 10000), CTimeValueWrapper(1L, 40000)},
        {CTimeValueWrapper(2L), CTimeValueWrapper(1L)},
        {CTimeValueWrapper(3L), CTimeValueWrapper(1L)},
    };
    for (const Case& c : cases) {
        const CTimeValueWrapper wait = CACEReactorSelect::WaitTime(c.next);
        EXPECT_TRUE(wait == c.wait) << c.next.GetSec() << "s " << c.next.GetUsec() << "us gave " << wait.GetSec()
                                    << "s " << wait.GetUsec() << "us";
    }
}

TEST_F(ACEReactorSelectTest, ReaderReceivesEveryByteFromAPython3Client)
{
    const std::string payload = RandomPayload(1 << 20, 1024);
    OneConnectionListener<ChunkReader> listener(Reactor());
    ASSERT_NE(0, listener.port);
    ASSERT_EQ(RV_OK, Run([&] { return Reactor()->RegisterHandler(&listener, IEventHandler::ACCEPT_MASK); }));
    EXPECT_TRUE(SendFromPython3Client(listener.port, payload));

    EXPECT_TRUE(WaitFor([&] { return Run([&] { return listener.reader && listener.reader->closes > 0; }) != 0; }));
    Run([&] { return Reactor()->RemoveHandler(&listener, kAll); });
    ASSERT_TRUE(listener.reader);
    EXPECT_EQ(1, listener.reader->closes);
    EXPECT_TRUE(listener.reader->received == payload) << listener.reader->received.size() << " bytes";
}

TEST_F(ACEReactorSelectTest, ReadPassOverAllDescriptorsComesBeforeTheWritePass)
{
    PairHandler readWrite;      // readable and writable
    PairHandler connecting;     // readable and writable, registered for a connect
    PairHandler readOnly(true);  // a pipe: readable only
    // Each pass goes through the descriptors in rising order, so the expected sequence holds only
    // if the handles were opened in this order.
    ASSERT_LT(readWrite.GetHandle(), connecting.GetHandle());
    ASSERT_LT(connecting.GetHandle(), readOnly.GetHandle());
    std::vector<std::string> calls;  // select thread only
    readWrite.onInput = [&] { return calls.push_back("rw.in"), 0; };
    readWrite.onOutput = [&] { return calls.push_back("rw.out"), Reactor()->RemoveHandler(&readWrite, kAll); };
    // A connect is reported as output in both passes while it stays registered.
    connecting.onOutput = [&] {
        calls.push_back("connect.out");
        // The first call comes from the read pass and keeps the registration; the second comes
        // from the write pass and ends it.
        return connecting.outputs == 2 ? Reactor()->RemoveHandler(&connecting, kAll) : 0;
    };
    readOnly.onInput = [&] { return calls.push_back("r.in"), Reactor()->RemoveHandler(&readOnly, kAll); };
    Run([&] {
        // Made readable and registered in one piece of work, so that the first select afterwards
        // finds all three ready at once.
        readWrite.Poke();
        connecting.Poke();
        readOnly.Poke();
        Reactor()->RegisterHandler(&readWrite, kRead | kWrite);
        Reactor()->RegisterHandler(&connecting, IEventHandler::CONNECT_MASK);
        Reactor()->RegisterHandler(&readOnly, kRead);
        return 0;
    });
    // One output for readWrite, two for connecting and one input for readOnly make 4.
    EXPECT_TRUE(WaitFor([&] { return readWrite.outputs + connecting.outputs + readOnly.inputs == 4; }));
    Run([] { return 0; });  // one more pass: nothing registered is left to report
    Run([&] {
        EXPECT_EQ((std::vector<std::string>{"rw.in", "connect.out", "r.in", "rw.out", "connect.out"}), calls);
        return 0;
    });
    // connecting had bytes to read, yet readiness under CONNECT_MASK is reported as output.
    EXPECT_EQ(0, connecting.inputs);
}

TEST_F(ACEReactorSelectTest, MessagesAndTimersRunOnTheSelectThread)
{
    const OS_THREAD_ID selectId = m_thread->GetId();
    std::vector<int> order;  // select thread only
    std::atomic<int> ran{0};
    std::atomic<int> offThread{0};
    for (int i = 0; i < 25; ++i) {
        m_thread->GetMsgQueue()->Post(new CFuncMsg([&, i] {
                                          offThread += pthread_equal(pthread_self(), selectId) ? 0 : 1;
                                          order.push_back(i);
                                          return ++ran;
                                      }),
                                      IMsgQueue::MP_NORMAL);
    }
    EXPECT_TRUE(WaitFor([&] { return ran == 25; }));
    Run([&] {
        EXPECT_EQ(25u, order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(static_cast<int>(i), order[i]);
        }
        return 0;
    });
    EXPECT_EQ(0, offThread);

    CTimerWrapper timer;
    CountingSink sink;
    // Three firings 50 ms apart, after which the timer is expected to be unscheduled without a
    // Cancel.
    ASSERT_EQ(RV_OK, Run([&] { return timer.Schedule(&sink, CTimeValueWrapper(0L, 50000), 3); }));
    EXPECT_TRUE(WaitFor([&] { return sink.fired == 3; }));
    EXPECT_FALSE(Run([&] { return timer.IsScheduled(); }));
}

TEST_F(ACEReactorSelectTest, DescriptorsBeyondTheSetSizeAreRefused)
{
    struct Large : IEventHandler
    {
        explicit Large(OS_HANDLE fd) : m_fd(fd) {}
        OS_HANDLE GetHandle() const override { return m_fd; }
        OS_HANDLE m_fd;
    };
    // Descriptors in a set run from 0 to FD_SETSIZE - 1, so this is the first one that does not
    // fit. The test opens no such descriptor; the handler only reports the number.
    Large large(FD_SETSIZE);
    Large outOfTable(2048);
    LogCapture log;
    Run([&] {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Reactor()->RegisterHandler(&large, kRead));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Reactor()->RegisterHandler(&outOfTable, kRead));
        // A refused registration leaves no entry behind, so there is nothing to remove.
        EXPECT_EQ(RV_ERROR_NOT_FOUND, Reactor()->RemoveHandler(&large, kAll));
        return 0;
    });
    // Both registrations fail with the same code but only one writes this line, so a separate
    // check turns the other away.
    EXPECT_EQ(1u, log.Count("is beyond select's FD_SETSIZE="));
}

TEST_F(ACEReactorSelectTest, StopFromAnotherThreadEndsTheLoopAndLaterPostsNeverRun)
{
    IMsgQueue* queue = m_thread->GetMsgQueue();
    CEventWrapper release;
    // Holding the loop makes sure that the post below reaches the queue after Stop but before the
    // thread ends.
    ASSERT_TRUE(HoldThread(queue, release));
    LogCapture log;
    EXPECT_EQ(RV_OK, m_thread->Stop(nullptr));
    std::atomic<bool> ran{false};
    std::atomic<bool> disposed{false};
    queue->Post(new CFuncMsg([&] { return ran = true; }, [&] { disposed = true; }), IMsgQueue::MP_NORMAL);
    release.Signal();
    EXPECT_EQ(RV_OK, m_thread->Join(0));
    EXPECT_EQ(1u, log.Count("End."));
    EXPECT_FALSE(ran);
    // A message that never runs still has its dispose function called.
    EXPECT_TRUE(disposed);
    m_thread->Destory(0);
    // Tells TearDown that the thread is already gone.
    m_thread = nullptr;
}

TEST_F(ACEReactorSelectTest, SecondOpenFailsAndLeavesTheRunningReactorAlone)
{
    PairHandler h;
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, Run([&] {
                  // Registered before the second Open, so that the input below shows the
                  // registration survived the failed call.
                  Reactor()->RegisterHandler(&h, kRead);
                  return Reactor()->Open(m_thread);
              }));
    h.Poke();
    EXPECT_TRUE(WaitFor([&] { return h.inputs > 0; }));
    EXPECT_EQ(RV_OK, Run([&] { return Reactor()->RemoveHandler(&h, kAll); }));
}
