#include "net/reactor_thread.h"

#include <gtest/gtest.h>

#include "net/ace_reactor_epoll.h"
#include "tests/net/net_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// An epoll reactor whose backend refuses every descriptor, so that its Open
// fails after binding to the thread's queues.
class RefusingReactor : public CACEReactorEpoll
{
protected:
    int OnHandleRegister(OS_HANDLE, IEventHandler::MASK, const IEventHandler*) override { return RV_ERROR_FAILURE; }
};

}  // namespace

TEST(ReactorThreadTest, FailedOpenEndsTheThreadAndLaterStopIsSafe)
{
    LogCapture log;
    CThreadWrapper* thread = nullptr;
    ASSERT_EQ(RV_OK,
              CThreadManager::Instance()->CreateReactorThread(CThreadManager::TT_NETWORK, new RefusingReactor(), -1,
                                                              thread));
    EXPECT_TRUE(WaitFor([&] { return log.Count("End.") == 1; }));
    EXPECT_EQ(1u, log.Count("m_reactor->Open() failed! rv="));
    EXPECT_EQ(nullptr, thread->GetMsgQueue());
    // The queues are gone: stopping must not reach for them.
    EXPECT_EQ(RV_OK, thread->Stop(nullptr));
    EXPECT_EQ(RV_OK, thread->Join(0));
    thread->Destory(0);
}

TEST(ReactorThreadTest, SecondInitializeKeepsTheFirstReactor)
{
    CReactorThread thread;
    IACEReactor* first = new CACEReactorEpoll();
    IACEReactor* second = new CACEReactorEpoll();
    EXPECT_EQ(RV_OK, thread.Initialize(first));
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, thread.Initialize(second));
    EXPECT_EQ(first, thread.GetReactor());
    delete second;

    CReactorThread empty;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, empty.Stop(nullptr));
}
