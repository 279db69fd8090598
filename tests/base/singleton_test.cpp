/*
 * Checks that the singleton template builds one object under concurrent first use, that a global
 * clean-up deletes instances newest first, and that a stop flag starts out stopped. CService
 * records its constructions in a per-type count and its destructions in one list shared by the
 * instantiations. The tests compare both after driving Instance and CleanAll.
 */
#include "base/singleton.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/stop_flag.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<std::string>& Deletions()
{
    static std::vector<std::string> deletions;
    return deletions;
}

// Name makes each instantiation a separate type, so 'A' and 'B' have separate singletons and
// separate counts.
template <char Name>
struct CService {
    CService() { ++Constructions(); }
    ~CService() { Deletions().push_back(std::string(1, Name)); }
    static int& Constructions()
    {
        static int count = 0;
        return count;
    }
};

}  // namespace

// Singletons are the process's: each test starts from a fresh one, with no
// instance and no count of its own yet.
TEST(SingletonTest, ConcurrentFirstUseBuildsOneObject)
{
    RunInFreshProcess({}, [&] {
        std::vector<std::thread> threads;
        // Each thread writes its own slot, so the vector needs no lock; the joins come before the
        // reads.
        std::vector<CService<'x'>*> seen(8);
        for (size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, i] { seen[i] = CSingletonT<CService<'x'>>::Instance(); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (CService<'x'>* instance : seen) {
            EXPECT_EQ(seen[0], instance);
        }
        EXPECT_EQ(1, CService<'x'>::Constructions());
    });
}

TEST(SingletonTest, CleanAllDeletesNewestFirstAndAllowsRebuilding)
{
    RunInFreshProcess({}, [&] {
        CCleanBase::CleanAll();
        Deletions().clear();
        CSingletonT<CService<'A'>>::Instance();
        CSingletonT<CService<'B'>>::Instance();
        CSingletonT<CService<'C'>>::Instance();
        CCleanBase::CleanAll();
        EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), Deletions());

        // With nothing left to delete, a second clean-up keeps the list at three entries. The next
        // Instance call builds A anew, which takes its count from 1 to 2.
        CCleanBase::CleanAll();
        EXPECT_EQ(3u, Deletions().size());
        CSingletonT<CService<'A'>>::Instance();
        EXPECT_EQ(2, CService<'A'>::Constructions());
        CCleanBase::CleanAll();
    });
}

TEST(StopFlagTest, StartsStoppedAndStartingTwiceAsserts)
{
    LogCapture capture;
    CStopFlag flag;
    EXPECT_TRUE(flag.IsFlagStopped());
    flag.SetStartFlag();
    EXPECT_FALSE(flag.IsFlagStopped());
    flag.SetStartFlag();
    EXPECT_EQ(1u, capture.Count("Assert failed: m_stoppedFlag"));
    EXPECT_FALSE(flag.IsFlagStopped());
    flag.SetStopFlag();
    EXPECT_TRUE(flag.IsFlagStopped());
}
