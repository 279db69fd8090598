// Every test of this program finds two network threads, made before any
// test runs: the network thread manager learns the process's threads once,
// when it is made, so a second thread made later by one test would be
// unknown to it in every test after, depending on which ran first.
#include <gtest/gtest.h>

#include "tests/net/net_test_util.h"

namespace {

class TwoNetworkThreads : public ::testing::Environment
{
public:
    void SetUp() override { EnsureTwoNetworkThreads(); }
};

::testing::Environment* const g_twoNetworkThreads = ::testing::AddGlobalTestEnvironment(new TwoNetworkThreads);

}  // namespace
