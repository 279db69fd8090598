#include "net/ace_reactor_select.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/timer_wrapper.h"
#include "tests/net/net_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"

namespace {

const IEventHandler::MASK R = IEventHandler::READ_MASK;
const IEventHandler::MASK W = IEventHandler::WRITE_MASK;
const IEventHandler::MASK kAll = IEventHandler::EVENT_BITS_MASK;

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
class ChunkReader : public IEventHandler
{
public:
    explicit ChunkReader(OS_HANDLE fd) : m_fd(fd) {}
    ~ChunkReader() override { close(m_fd); }
    OS_HANDLE GetHandle() const override { return m_fd; }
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
    int OnClose(OS_HANDLE, MASK) override { return ++closes; }

    std::string received;
    std::atomic<int> closes{0};

private:
    OS_HANDLE m_fd;
};

// A loopback listener that hands its one connection to a ChunkReader.
class OneConnectionListener : public IEventHandler
{
public:
    explicit OneConnectionListener(CACEReactor* reactor) : m_reactor(reactor)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_fd, 1) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~OneConnectionListener() override { close(m_fd); }
    OS_HANDLE GetHandle() const override { return m_fd; }
    int OnInput(OS_HANDLE) override
    {
        OS_HANDLE fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd >= 0) {
            reader.reset(new ChunkReader(fd));
            m_reactor->RegisterHandler(reader.get(), R);
        }
        return 0;
    }

    int port = 0;
    std::unique_ptr<ChunkReader> reader;

private:
    CACEReactor* m_reactor;
    OS_HANDLE m_fd;
};

class CountingSink : public CTimerWrapperSink
{
public:
    void OnTimer(CTimerWrapper*) override { ++fired; }
    std::atomic<int> fired{0};
};

}  // namespace

TEST(ACEReactorSelectWaitTest, WaitFollowsTheNextTimer)
{
    struct Case
    {
        CTimeValueWrapper next;
        CTimeValueWrapper wait;
    };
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
    std::string payload(1 << 20, '\0');
    std::mt19937 random(1024);
    for (char& byte : payload) {
        byte = static_cast<char>(random());
    }
    char path[] = "/tmp/strovik_select_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(static_cast<ssize_t>(payload.size()), write(file, payload.data(), payload.size()));
    close(file);

    OneConnectionListener listener(Reactor());
    ASSERT_NE(0, listener.port);
    ASSERT_EQ(RV_OK, Run([&] { return Reactor()->RegisterHandler(&listener, IEventHandler::ACCEPT_MASK); }));
    const std::string client =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "s.sendall(open(sys.argv[2],'rb').read())\n"
        "s.close()\n";
    EXPECT_TRUE(RunProgram({"python3", "-c", client, std::to_string(listener.port), path}));
    unlink(path);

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
    ASSERT_LT(readWrite.GetHandle(), connecting.GetHandle());
    ASSERT_LT(connecting.GetHandle(), readOnly.GetHandle());
    std::vector<std::string> calls;  // select thread only
    readWrite.onInput = [&] { return calls.push_back("rw.in"), 0; };
    readWrite.onOutput = [&] { return calls.push_back("rw.out"), Reactor()->RemoveHandler(&readWrite, kAll); };
    // A connect is reported as output in both passes while it stays registered.
    connecting.onOutput = [&] {
        calls.push_back("connect.out");
        return connecting.outputs == 2 ? Reactor()->RemoveHandler(&connecting, kAll) : 0;
    };
    readOnly.onInput = [&] { return calls.push_back("r.in"), Reactor()->RemoveHandler(&readOnly, kAll); };
    Run([&] {
        readWrite.Poke();
        connecting.Poke();
        readOnly.Poke();
        Reactor()->RegisterHandler(&readWrite, R | W);
        Reactor()->RegisterHandler(&connecting, IEventHandler::CONNECT_MASK);
        Reactor()->RegisterHandler(&readOnly, R);
        return 0;
    });
    EXPECT_TRUE(WaitFor([&] { return readWrite.outputs + connecting.outputs + readOnly.inputs == 4; }));
    Run([] { return 0; });  // one more pass: nothing registered is left to report
    Run([&] {
        EXPECT_EQ((std::vector<std::string>{"rw.in", "connect.out", "r.in", "rw.out", "connect.out"}), calls);
        return 0;
    });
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
    Large large(FD_SETSIZE);
    Large outOfTable(2048);
    LogCapture log;
    Run([&] {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Reactor()->RegisterHandler(&large, R));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Reactor()->RegisterHandler(&outOfTable, R));
        EXPECT_EQ(RV_ERROR_NOT_FOUND, Reactor()->RemoveHandler(&large, kAll));
        return 0;
    });
    EXPECT_EQ(1u, log.Count("is beyond select's FD_SETSIZE="));
}

TEST_F(ACEReactorSelectTest, StopFromAnotherThreadEndsTheLoopAndLaterPostsNeverRun)
{
    IMsgQueue* queue = m_thread->GetMsgQueue();
    CEventWrapper release;
    std::atomic<bool> busy{false};
    queue->Post(new CFuncMsg([&] {
                    busy = true;
                    return release.Wait();
                }),
                IMsgQueue::MP_NORMAL);
    ASSERT_TRUE(WaitFor([&] { return busy.load(); }));
    LogCapture log;
    EXPECT_EQ(RV_OK, m_thread->Stop(nullptr));
    std::atomic<bool> ran{false};
    std::atomic<bool> disposed{false};
    queue->Post(new CFuncMsg([&] { return ran = true; }, [&] { disposed = true; }), IMsgQueue::MP_NORMAL);
    release.Signal();
    EXPECT_EQ(RV_OK, m_thread->Join(0));
    EXPECT_EQ(1u, log.Count("End."));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(disposed);
    m_thread->Destory(0);
    m_thread = nullptr;
}

TEST_F(ACEReactorSelectTest, SecondOpenFailsAndLeavesTheRunningReactorAlone)
{
    PairHandler h;
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, Run([&] {
                  Reactor()->RegisterHandler(&h, R);
                  return Reactor()->Open(m_thread);
              }));
    h.Poke();
    EXPECT_TRUE(WaitFor([&] { return h.inputs > 0; }));
    EXPECT_EQ(RV_OK, Run([&] { return Reactor()->RemoveHandler(&h, kAll); }));
}
