#include "VuzOrev/work_meter.h"

#include <algorithm>
#include <limits>

#include "VuzOrev/vz_log.h"
#include "base/build_speed.h"
#include "base/cpu_time.h"

work_meter::work_meter(const char* work_reason, const char* time_reason, double max_cpu_seconds, page_note* note,
                       int64_t max_turns)
    : m_work_reason(work_reason), m_time_reason(time_reason), m_max_cpu_seconds(max_cpu_seconds * BuildSlowdown()),
      m_note(note), m_clock(ThreadCpuSeconds), m_max_turns(max_turns),
      m_max_granted_turns(std::numeric_limits<int64_t>::max()),
      m_max_granted_cpu_seconds(std::numeric_limits<double>::infinity())
{
}

void work_meter::set_max_grants(int64_t turns, double cpu_seconds)
{
    m_max_granted_turns = turns;
    m_max_granted_cpu_seconds = cpu_seconds * BuildSlowdown();
}

bool work_meter::can_take(int64_t turns) const
{
    if (is_stopped() || (m_whole != nullptr && m_whole->is_stopped()))
        return false;
    // Turns within the meter's own room need no grant.
    const int64_t room = m_max_turns + m_granted_turns - m_turns;
    if (turns > room && turns - room > m_max_granted_turns - m_granted_turns)
        return false;
    if (m_max_granted_cpu_seconds == std::numeric_limits<double>::infinity())
        return true;
    // Nor past the most CPU time it may be granted, the turns taken at the
    // pace work ahead is weighed at: time already spent leaves less room
    // for work that cannot stop halfway (a texture made). Work that may
    // take all of the limit is asked for only while that much is left, so
    // that it is never refused for good.
    const double seconds_a_turn = k_pace_ahead * m_max_cpu_seconds / static_cast<double>(m_max_turns);
    const double needed = std::min(static_cast<double>(turns) * seconds_a_turn, m_max_cpu_seconds);
    const double spent = m_cpu_seconds + (m_started ? m_clock() - m_last_clock_read : 0);
    return spent + needed <= m_max_cpu_seconds + m_max_granted_cpu_seconds;
}

void work_meter::start()
{
    m_turns = 0;
    m_granted_turns = 0;
    m_granted_cpu_seconds = 0;
    m_next_clock_read = k_turns_between_clock_reads;
    m_cpu_seconds = 0;
    m_last_clock_read = m_clock();
    m_stop_reason = nullptr;
    m_started = true;
}

double work_meter::read_clock()
{
    const double now = m_clock();
    const double seconds = now - m_last_clock_read;
    m_last_clock_read = now;
    return seconds;
}

void work_meter::pause()
{
    if (m_started)
        spend(read_clock());
}

void work_meter::resume()
{
    m_last_clock_read = m_clock();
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
    turns = std::min(turns, m_max_granted_turns - m_granted_turns);
    cpu_seconds = std::min(cpu_seconds, (m_max_granted_cpu_seconds - m_granted_cpu_seconds) / BuildSlowdown());
    m_granted_turns += turns;
    m_granted_cpu_seconds += cpu_seconds * BuildSlowdown();
    if (m_whole != nullptr)
        m_whole->grant(turns, cpu_seconds);
}

bool work_meter::count(int64_t turns)
{
    if (is_stopped())
        return false;
    if (turns > m_max_turns + m_granted_turns - m_turns)
        return stop(m_work_reason);
    if (m_whole != nullptr && !m_whole->count(turns))
        return stop(m_whole->get_stop_reason());
    m_turns += turns;
    return true;
}

bool work_meter::spend(double cpu_seconds)
{
    // Time goes on after a stop, and is the whole's as well.
    m_cpu_seconds += cpu_seconds;
    const bool whole_runs = m_whole == nullptr || m_whole->spend(cpu_seconds);
    if (is_stopped())
        return false;
    if (m_cpu_seconds > m_max_cpu_seconds + m_granted_cpu_seconds)
        return stop(m_time_reason);
    return whole_runs || stop(m_whole->get_stop_reason());
}

bool work_meter::charge(int64_t turns)
{
    if (!m_started)
        return true;
    if (!count(turns))
        return false;
    return m_turns < m_next_clock_read || check_time();
}

bool work_meter::check_time()
{
    if (!m_started)
        return true;
    m_next_clock_read = m_turns + k_turns_between_clock_reads;
    return spend(read_clock());
}
