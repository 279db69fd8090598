// Test main shared by every suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/thread_manager.h"
#include "net/reactor_thread_factory.h"

namespace {

// Peers are Debian's own programs: its python3 has python3-websockets, and a
// version manager's shim earlier on PATH starts slowly on a loaded machine.
void PreferSystemPrograms()
{
    std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
    if (const char* inherited = std::getenv("PATH")) {
        path += ':';
        path += inherited;
    }
    setenv("PATH", path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv)
{
    PreferSystemPrograms();
    // As in the library, the network threads start with the main thread.
    CReactorThreadFactory::Install();
    // The test thread becomes the library's main thread before anything else.
    if (CThreadManager::Instance() == nullptr) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
