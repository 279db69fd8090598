/*
 * Tests the millisecond tick counter, the Sleep function and the scope timer that logs its cost.
 * Elapsed time is checked mainly against lower bounds, since a busy machine can make a sleep
 * longer but not shorter.
 */
#include "base/tick.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/support/log_capture.h"

TEST(TickTest, ResetStartsNearZeroAndCountsMilliseconds)
{
    ResetTickCountBase();
    const DWORD start = get_tick_count();
    EXPECT_LT(start, 1000u);
    Sleep(50);
    const DWORD elapsed = get_tick_count() - start;
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(TickTest, DifferencesAcrossTheWrapStaySmall)
{
    const DWORD before = 0xFFFFFFF0u;
    const DWORD after = 0x00000010u;
    // Unsigned subtraction wraps: 16 ticks up to the overflow and 16 after it give 0x20, or 32.
    EXPECT_EQ(0x20u, after - before);
}

TEST(TickTest, SleepResumesAfterASignal)
{
    struct sigaction action = {};
    // An empty handler keeps SIGUSR1 from ending the process while still interrupting the sleep.
    action.sa_handler = [](int) {};
    struct sigaction previous = {};
    sigaction(SIGUSR1, &action, &previous);
    const pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(sleeper, SIGUSR1);
    });
    const auto start = std::chrono::steady_clock::now();
    Sleep(400);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    interrupter.join();
    // Restored after the join, so the signal can't arrive once the earlier action is back.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

TEST(TickTest, FuncExeTickLogsItsCost)
{
    LogCapture capture;
    {
        // The cost is logged when timer is destroyed, so this scope must close before the count.
        CFuncExeTick timer("decode");
        Sleep(20);
    }
    // Other threads (the network thread) may log meanwhile: look at ours only.
    const std::string prefix = "RAVLO level=2,logModule=0,message=decode cost ";
    ASSERT_EQ(1u, capture.Count(prefix));
    for (const std::string& line : capture.Lines()) {
        if (line.find(prefix) == 0) {
            EXPECT_GE(std::stol(line.substr(prefix.size())), 20);
            // The suffix has four characters, so finding it at size minus 4 means the line ends
            // with it.
            EXPECT_EQ(line.size() - 4, line.find("ms.!"));
        }
    }
}
