// The teardowns' flush of deferred deletions: a network thread that runs no
// timer fails the test instead of hanging it or passing in silence, and the
// flush given up on runs later without harm.
#include "tests/support/deferred_deletes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "tests/support/func_msg.h"

namespace {

TEST(DeferredDeletesTest, AStuckNetworkThreadFailsTheFlush)
{
    std::vector<CThreadWrapper*> threads;
    CThreadManager::Instance()->GetNetworkThreadList(threads);
    ASSERT_FALSE(threads.empty());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    threads[0]->GetMsgQueue()->Post(new CFuncMsg([released] {
        released.wait();
        return 0;
    }),
                                    IMsgQueue::MP_NORMAL);
    EXPECT_NONFATAL_FAILURE(FlushDeferredDeletes(std::chrono::milliseconds(20)), "ran no timer");
    release.set_value();
    FlushDeferredDeletes();
}

}  // namespace
