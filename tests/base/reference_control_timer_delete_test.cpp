/*
 * Checks that the last release puts off the deletion, so that a method can drop its own object's
 * last reference and still finish. The outcome depends on the releasing thread: the main thread
 * deletes in its next heartbeat, the network thread soon after the call returns, and a thread
 * without a timer queue not at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/reference_control_timer_delete.h"
#include "base/thread_manager.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"

namespace {

// Drops its owner's last reference from inside its own method.
class Deferred : public CReferenceControlTimerDeleteT<CMutexWrapper>
{
public:
    explicit Deferred(std::atomic<bool>& deleted) : m_deleted(deleted) {}
    ~Deferred() override { m_deleted = true; }

    // Returns whether the object was still intact after its last release.
    bool ReleaseLastFromInside()
    {
        ReleaseReference();
        // Writing to a member after the last release is valid only because the deletion waits for
        // a later turn of this thread.
        m_touched = 7;
        return !m_deleted && m_touched == 7;
    }

private:
    std::atomic<bool>& m_deleted;
    int m_touched = 0;
};

}  // namespace

TEST(ReferenceControlTimerDeleteTest, MainThreadDeletesOnlyInTheNextHeartBeat)
{
    std::atomic<bool> deleted{false};
    auto* object = new Deferred(deleted);
    object->AddReference();
    EXPECT_TRUE(object->ReleaseLastFromInside());
    EXPECT_FALSE(deleted);
    CThreadManager::Instance()->GetMainThread()->HeartBeat();
    EXPECT_TRUE(deleted);
}

TEST(ReferenceControlTimerDeleteTest, NetworkThreadDeletesAfterTheCallReturns)
{
    std::atomic<bool> deleted{false};
    bool intact = false;
    RunOnThread(CThreadManager::Instance()->GetDefaultNetworkThread(), [&] {
        auto* raw = new Deferred(deleted);
        raw->AddReference();
        intact = raw->ReleaseLastFromInside();
        return 0;
    });
    EXPECT_TRUE(intact);
    // The network thread deletes in its own time, so this polls for about a second at least, 500
    // times 2ms, before giving up.
    for (int i = 0; i < 500 && !deleted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(deleted);
}

TEST(ReferenceControlTimerDeleteTest, UnknownThreadKeepsTheObjectAndWarns)
{
    std::atomic<bool> deleted{false};
    auto* object = new Deferred(deleted);
    object->AddReference();
    LogCapture log;
    // A plain std::thread is unknown to the thread manager, so the deletion can't be scheduled.
    // The object is kept with a warning, and the test has to delete it itself.
    std::thread([&] { object->ReleaseReference(); }).join();
    EXPECT_EQ(1u, log.Count("CTimerDeleteT::Launch, Schedule() failed! rv=10005"));
    EXPECT_FALSE(deleted);
    delete object;
}
