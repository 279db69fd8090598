// A clock the test sets for a local recording's reader
// (CDFlvReaderImp::SetClock); each read is counted, so that the test can
// wait for the reader's ticks to have seen a time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "playback/sources/local/dflv_reader_imp.h"
#include "tests/support/pump_main.h"

class ManualClock
{
public:
    CDFlvReaderImp::Clock Function()
    {
        return [this] {
            ++reads;
            return now.load();
        };
    }
    // Sets the time and lets the reader tick on it `ticks` times.
    void AdvanceTo(ULONGLONG ms, int ticks = kTicks)
    {
        now = ms;
        const int seen = reads;
        EXPECT_TRUE(PumpMainUntil([&] { return reads >= seen + ticks; }));
    }

    static constexpr int kTicks = 3;
    std::atomic<ULONGLONG> now{0};
    std::atomic<int> reads{0};
};
