/*
 * Tests the life cycle of a thread wrapper: create, initialise, run, stop, join and destroy, for
 * joinable, detached and main-type threads. GatedThread blocks its body on an event, so that a
 * test decides when the thread ends and can act before or after that moment. An outside flag set
 * by its destructor tells when the object has gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "base/event_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "tests/support/log_capture.h"

namespace {

// A thread whose body waits for a go signal; it reports its own end.
class GatedThread : public CThreadWrapper
{
public:
    explicit GatedThread(std::atomic<bool>* deleted = nullptr) : m_deleted(deleted) {}
    ~GatedThread() override
    {
        if (m_deleted) {
            *m_deleted = true;
        }
    }
    void OnThreadInit() override
    {
        // Create is expected to return after this has run, so the test reads these plain fields
        // right after it.
        initValue = 42;
        initKnowsItsId = pthread_equal(GetId(), pthread_self()) != 0;
    }
    void OnThreadRun() override
    {
        // Joining itself must fail instead of blocking forever; the result is checked after the
        // outer Join.
        joinSelf = Join(0);
        go.Wait();
    }
    void OnRelease() override {}
    int Stop(CTimeValueWrapper*) override
    {
        // An automatic-reset event keeps the signal, so a Stop that comes before the body reaches
        // Wait still ends it.
        go.Signal();
        return RV_OK;
    }

    int initValue = 0;
    bool initKnowsItsId = false;
    std::atomic<int> joinSelf{0};
    CEventWrapper go;

private:
    std::atomic<bool>* m_deleted;
};

}  // namespace

TEST(ThreadWrapperTest, WrongTypeIsRefused)
{
    GatedThread thread;
    LogCapture log;
    EXPECT_EQ(RV_ERROR_UNEXPECTED,
              thread.Create(static_cast<CThreadManager::ThreadType>(3), CThreadManager::TF_JOINABLE, -1));
    EXPECT_EQ(1u, log.Count("wrong thread type! type =3"));
    EXPECT_EQ(static_cast<CThreadManager::ThreadType>(~0u), thread.GetType());
}

TEST(ThreadWrapperTest, CreateReturnsAfterInitAndJoinIsSafeTwice)
{
    for (DWORD flags : {0u, 1u, 3u}) {
        auto* thread = new GatedThread();
        ASSERT_EQ(RV_OK, thread->Create(CThreadManager::TT_TASK, static_cast<CThreadManager::ThreadFlag>(flags), -1));
        EXPECT_EQ(42, thread->initValue);
        EXPECT_TRUE(thread->initKnowsItsId);
        thread->Stop(nullptr);
        EXPECT_EQ(RV_OK, thread->Join(0)) << "flags " << flags;
        EXPECT_EQ(RV_ERROR_FAILURE, thread->Join(0));
        EXPECT_EQ(RV_ERROR_FAILURE, thread->joinSelf.load());
        EXPECT_EQ(RV_OK, thread->Destory(0));
    }
}

TEST(ThreadWrapperTest, MainTypeStartsNoThread)
{
    GatedThread thread;
    ASSERT_EQ(RV_OK, thread.Create(CThreadManager::TT_MAIN, CThreadManager::TF_JOINABLE, -1));
    EXPECT_TRUE(pthread_equal(pthread_self(), thread.GetId()));
    EXPECT_EQ(RV_ERROR_FAILURE, thread.Join(0));
    // No thread is started, so OnThreadInit doesn't run and the field keeps its 0.
    EXPECT_EQ(0, thread.initValue);
}

TEST(ThreadWrapperTest, DetachedThreadOutlivesDestoryUntilItEnds)
{
    std::atomic<bool> deleted{false};
    auto* thread = new GatedThread(&deleted);
    ASSERT_EQ(RV_OK, thread->Create(CThreadManager::TT_TASK, CThreadManager::TF_DETACHED, -1));
    EXPECT_EQ(RV_OK, thread->Destory(0));
    // The body is still at the gate, so the object must stay alive: go is used on the next line.
    // After the signal, just the outside flag may be touched.
    EXPECT_FALSE(deleted.load());
    thread->go.Signal();
    for (int i = 0; i < 1000 && !deleted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(deleted.load());
}

TEST(ThreadWrapperTest, DetachedThreadThatEndedFirstIsDeletedByDestory)
{
    std::atomic<bool> deleted{false};
    auto* thread = new GatedThread(&deleted);
    ASSERT_EQ(RV_OK, thread->Create(CThreadManager::TT_TASK, CThreadManager::TF_DETACHED, -1));
    // Capturing starts before the gate opens, so the quit line can't be missed.
    LogCapture log;
    std::ostringstream quitLine;  // the thread function's last line
    quitLine << "quit ... ,this=" << static_cast<CThreadWrapper*>(thread);
    thread->go.Signal();
    for (int i = 0; i < 1000 && log.Count(quitLine.str()) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread has ended, yet the object waits for Destory; in the test above it was the
    // thread's end that came second and led to the deletion.
    EXPECT_FALSE(deleted.load());
    EXPECT_EQ(RV_OK, thread->Destory(0));
    EXPECT_TRUE(deleted.load());
}

TEST(ThreadWrapperTest, BaseStopAndLoadAreNotImplemented)
{
    struct Bare : CThreadWrapper
    {
        void OnThreadRun() override {}
        void OnRelease() override {}
    } bare;
    // A nonzero start shows that the refused call leaves the output alone.
    DWORD load = 5;
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, bare.Stop(nullptr));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, bare.GetThreadLoad(load));
    EXPECT_EQ(5u, load);
}
