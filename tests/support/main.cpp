// Test main shared by every suite.
#include <gtest/gtest.h>

#include "base/thread_manager.h"
#include "net/reactor_thread_factory.h"

int main(int argc, char** argv)
{
    // As in the library, the network threads start with the main thread.
    CReactorThreadFactory::Install();
    // The test thread becomes the library's main thread before anything else.
    if (CThreadManager::Instance() == nullptr) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
