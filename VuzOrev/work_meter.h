// What one operation on a page may make the engine do: reading the page,
// one advance of its timelines, one frame drawn, one step of the host
// between them. Every loop whose number of turns comes from the page
// charges its turns as it turns, whether or not a turn makes anything, each
// weighted by what it costs beside the cheapest; past the cap, far above
// any real page, the meter stops and so does the operation where it is:
// the page is refused (reading), the advance or the frame is cut. The
// meter also reads the operation's CPU time, every so many turns and
// whenever asked (at each draw call), a backstop for work that no charge
// covers. A stop is noted, with its reason, on the page's note for the
// host's log. An operation may be part of a larger one (the open of a
// page), whose meter its turns and time count to as well. One thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"

class work_meter
{
public:
    // Seconds of CPU the calling thread has used (ThreadCpuSeconds by
    // default).
    using cpu_clock = double (*)();

    // About a quarter of a second of the cheapest turns in a Release build.
    static constexpr int64_t k_max_turns = int64_t(1) << 26;
    // The CPU time an operation may take in a Release build: well inside
    // the second it is allowed, and three times what its turns stand for,
    // so that the turns stop it first even where a busy machine makes the
    // same work take twice the thread's time or more.
    static constexpr double k_max_cpu_seconds = 0.75;
    // Work asked for ahead (can_take) is weighed at two thirds of the pace
    // the limit allows its turns: twice what a turn stands for, what a new
    // texture's storage took at the most on a machine at load 8-12
    // (gl_turns.h). A busier machine's frame goes on with it when it has
    // started afresh, and its clock stops what follows.
    static constexpr double k_pace_ahead = 2.0 / 3;
    // Turns between two readings of the CPU clock: about a quarter of a
    // millisecond of the cheapest.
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
    // its input declares it needs beside the meter's own allowance, as far
    // as the most an operation may be granted. The whole it is part of gets
    // the same room.
    void grant(int64_t turns, double cpu_seconds = 0);
    // The most grants may lift its limits by, in all: an operation whose
    // limits are the most it may cost, grants or not (no most by default).
    void set_max_grants(int64_t turns, double cpu_seconds);
    // Whether `turns` more, granted first, would stay within what the
    // operation may be granted, in turns and, with its CPU time spent, in
    // time; nothing is counted.
    bool can_take(int64_t turns) const;
    // Counts turns about to be made; false once the operation must stop
    // (noted the first time), and for the rest of it. Before its first
    // start a meter counts nothing.
    bool charge(int64_t turns);
    // Reads the CPU clock now, whatever was charged since the last reading:
    // for work that costs far more than its turns (a draw call). False once
    // the operation must stop, as charge().
    bool check_time();
    // An operation nested in this one (an advance or a frame within a step
    // of the host) begins and ends: its CPU time is not this one's.
    void pause();
    void resume();
    // The operation is part of whole from now on, or of nothing when null:
    // its turns, grants and CPU time count to whole as well, and it stops
    // with whole's reason once whole stops. A whole reads no clock of its
    // own (its parts may run on different threads); it is started before
    // any part charges it.
    void set_whole(work_meter* whole) { m_whole = whole; }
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
    // What grants may add up to; the seconds scaled for this build.
    int64_t m_max_granted_turns;
    double m_max_granted_cpu_seconds;
    int64_t m_turns = 0;
    int64_t m_next_clock_read = k_turns_between_clock_reads;
    // CPU time of the operation counted so far, and the clock's reading it
    // was counted up to.
    double m_cpu_seconds = 0;
    double m_last_clock_read = 0;
    // Work outside any operation (an engine call that no host step began)
    // is not metered.
    bool m_started = false;
    work_meter* m_whole = nullptr;
    const char* m_stop_reason = nullptr;

    // The turns and the seconds against this meter's limits and its
    // whole's.
    bool count(int64_t turns);
    bool spend(double cpu_seconds);
    // The CPU time since the last reading.
    double read_clock();
    bool stop(const char* reason);
};
