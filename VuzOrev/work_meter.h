// What one operation on a page may make the engine do: reading the page,
// one advance of its timelines, one frame drawn, one step of the host
// between them. Every loop whose number of turns comes from the page
// charges its turns as it turns, whether or not a turn makes anything, each
// weighted by what it costs beside the cheapest; past the cap, far above
// any real page, the meter stops and so does the operation where it is:
// the page is refused (reading), the advance or the frame is cut. Every so
// many turns the meter also reads the operation's CPU time, a backstop for
// work that no charge covers. A stop is noted, with its reason, on the
// page's note for the host's log. One thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"

class work_meter
{
public:
    // Seconds of CPU the calling thread has used (ThreadCpuSeconds by
    // default).
    using cpu_clock = double (*)();

    // About half a second of the cheapest turns in a Release build.
    static constexpr int64_t k_max_turns = int64_t(1) << 27;
    // Turns between two readings of the CPU clock.
    static constexpr int64_t k_turns_between_clock_reads = int64_t(1) << 16;

    // The reasons are string literals; the note outlives the meter.
    work_meter(const char* work_reason, const char* time_reason, double max_cpu_seconds, page_note* note,
               int64_t max_turns = k_max_turns);
    work_meter(const work_meter&) = delete;
    work_meter& operator=(const work_meter&) = delete;

    // An operation begins: nothing charged, not stopped, nothing granted.
    void start();
    // More room for the operation under way, in turns and seconds of CPU
    // (Release seconds, scaled like the limit), until the next start: what
    // its input declares it needs beside the meter's own allowance.
    void grant(int64_t turns, double cpu_seconds = 0);
    // Counts turns about to be made; false once the operation must stop
    // (noted the first time), and for the rest of it. Before its first
    // start a meter counts nothing.
    bool charge(int64_t turns);
    // Reads the CPU clock now, whatever was charged since the last reading;
    // false once the operation must stop, as charge().
    bool check_time();
    // An operation nested in this one (an advance or a frame within a step
    // of the host) begins and ends: its CPU time is not this one's.
    void pause();
    void resume();
    bool is_stopped() const { return m_stop_reason != nullptr; }
    // Why the operation stopped; null while it runs.
    const char* get_stop_reason() const { return m_stop_reason; }
    int64_t get_turns() const { return m_turns; }

    // For tests: another clock, and another cap before grants.
    void set_cpu_clock(cpu_clock clock) { m_clock = clock; }
    void set_max_turns(int64_t turns) { m_max_turns = turns; }

private:
    const char* m_work_reason;
    const char* m_time_reason;
    // Scaled for this build (build_speed.h).
    double m_max_cpu_seconds;
    page_note* m_note;
    cpu_clock m_clock;
    int64_t m_max_turns;
    int64_t m_granted_turns = 0;
    double m_granted_cpu_seconds = 0;
    int64_t m_turns = 0;
    int64_t m_next_clock_read = k_turns_between_clock_reads;
    double m_cpu_start = 0;
    // Work outside any operation (an engine call that no host step began)
    // is not metered.
    bool m_started = false;
    double m_paused_at = 0;
    const char* m_stop_reason = nullptr;

    bool stop(const char* reason);
};
