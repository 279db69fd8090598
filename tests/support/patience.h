// How long a test waits for what it expects before it fails: generous, since
// a busy machine may take many times longer than an idle one to get there.
// It is half of a test's time under ctest (STROVIK_TEST_TIMEOUT), so that a
// test whose wait ran out still says so before ctest ends it.
#pragma once

#include <chrono>
#include <cstddef>

inline constexpr std::chrono::seconds kWait(60);

// The wait of each case of a table of `cases` whose waits may each run out
// without ending the test: together they wait one kWait at most, so that
// every case fails, and says so, within the test's time.
constexpr std::chrono::milliseconds CaseWait(size_t cases)
{
    return std::chrono::milliseconds(kWait) / static_cast<std::chrono::milliseconds::rep>(cases);
}
