// Test main shared by every suite.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/thread_manager.h"
#include "net/reactor_thread_factory.h"

namespace {

// Mesa's software rasterizer draws on the calling thread: its worker threads,
// still running at exit, crashed LeakSanitizer's stop-the-world now and then.
// Nor does it keep a shader cache on disk, which a test process would share
// with the others: its writer thread runs at the lowest priority, and a
// loaded machine starved it while the display's release waited for it.
void SingleThreadedSoftwareGl()
{
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace

int main(int argc, char** argv)
{
    SingleThreadedSoftwareGl();
    // As in the library, the network threads start with the main thread.
    CReactorThreadFactory::Install();
    // The test thread becomes the library's main thread before anything else.
    if (CThreadManager::Instance() == nullptr) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
