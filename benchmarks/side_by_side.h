// Ours next to a reference doing the same work, measured in one run: every
// iteration times both, in alternating order, so that the load of a shared
// machine falls on both alike. Reports the medians (ours_ms, ref_ms) and
// their ratio, ours / reference; the iteration time is ours (manual time).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <vector>

#include "base/cpu_time.h"

// How a side is timed: wall time, or the CPU time of the calling thread, for
// work done on that thread alone, which other load on the machine then
// cannot stretch.
enum class SideBySideClock { kWall, kThreadCpu };

inline double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Work that returns its own seconds times itself: what it cleans up after
// the measured part stays out.
template <class Work>
double SecondsOf(Work& work, SideBySideClock clock = SideBySideClock::kWall)
{
    if constexpr (std::is_same_v<decltype(work()), double>) {
        return work();
    }
    if (clock == SideBySideClock::kThreadCpu) {
        const double start = ThreadCpuSeconds();
        work();
        return ThreadCpuSeconds() - start;
    }
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The medians of both sides' times (seconds) and their ratio, as counters.
inline void ReportMedians(benchmark::State& state, const std::vector<double>& oursTimes,
                          const std::vector<double>& refTimes)
{
    const double oursMedian = Median(oursTimes);
    const double refMedian = Median(refTimes);
    state.counters["ours_ms"] = oursMedian * 1e3;
    state.counters["ref_ms"] = refMedian * 1e3;
    state.counters["ratio"] = refMedian > 0 ? oursMedian / refMedian : 0;
}

template <class Ours, class Reference>
void RunSideBySide(benchmark::State& state, Ours ours, Reference reference,
                   SideBySideClock clock = SideBySideClock::kWall)
{
    std::vector<double> oursTimes;
    std::vector<double> refTimes;
    for (auto _ : state) {
        double oursTime = 0;
        if (oursTimes.size() % 2 == 0) {
            oursTime = SecondsOf(ours, clock);
            refTimes.push_back(SecondsOf(reference, clock));
        } else {
            refTimes.push_back(SecondsOf(reference, clock));
            oursTime = SecondsOf(ours, clock);
        }
        oursTimes.push_back(oursTime);
        state.SetIterationTime(oursTime);
    }
    ReportMedians(state, oursTimes, refTimes);
}
