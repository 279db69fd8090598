#include "VuzOrev/work_meter.h"

#include "VuzOrev/vz_log.h"
#include "base/build_speed.h"
#include "base/cpu_time.h"

work_meter::work_meter(const char* work_reason, const char* time_reason, double max_cpu_seconds, page_note* note,
                       int64_t max_turns)
    : m_work_reason(work_reason), m_time_reason(time_reason), m_max_cpu_seconds(max_cpu_seconds * k_build_slowdown),
      m_note(note), m_clock(ThreadCpuSeconds), m_max_turns(max_turns)
{
}

void work_meter::start()
{
    m_turns = 0;
    m_granted_turns = 0;
    m_granted_cpu_seconds = 0;
    m_next_clock_read = k_turns_between_clock_reads;
    m_cpu_start = m_clock();
    m_stop_reason = nullptr;
    m_started = true;
}

void work_meter::pause()
{
    m_paused_at = m_clock();
}

void work_meter::resume()
{
    m_cpu_start += m_clock() - m_paused_at;
}

bool work_meter::stop(const char* reason)
{
    m_stop_reason = reason;
    log_msg("error: %s\n", reason);
    m_note->note(reason);
    return false;
}

void work_meter::grant(int64_t turns, double cpu_seconds)
{
    m_granted_turns += turns;
    m_granted_cpu_seconds += cpu_seconds * k_build_slowdown;
}

bool work_meter::charge(int64_t turns)
{
    if (!m_started)
        return true;
    if (is_stopped())
        return false;
    if (turns > m_max_turns + m_granted_turns - m_turns)
        return stop(m_work_reason);
    m_turns += turns;
    if (m_turns < m_next_clock_read)
        return true;
    m_next_clock_read = m_turns + k_turns_between_clock_reads;
    return check_time();
}

bool work_meter::check_time()
{
    if (!m_started)
        return true;
    if (is_stopped())
        return false;
    if (m_clock() - m_cpu_start > m_max_cpu_seconds + m_granted_cpu_seconds)
        return stop(m_time_reason);
    return true;
}
