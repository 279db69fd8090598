/*
 * Keeps a page's accounts: bytes taken against a limit that grows with the page's size, memory
 * held now, and work, which m_work counts. start() opens them and grant() widens them, while the
 * take methods charge them and answer false when there is no room. When memory runs short, older
 * pictures are released before a request is refused. Overruns leave a note, and get_spent_reason()
 * tells which account ran out.
 */
#include "VuzOrev/page_budget.h"

#include <algorithm>
#include <limits>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

page_budget::page_budget()
    : m_work("more work than reading a page takes", "more CPU time than reading a page takes", k_max_cpu_seconds,
             &m_note, k_work_allowance)
{
}

// m_memory_taken is not reset here, so memory still held goes on counting against the new page;
// clear_memory() zeroes it.
void page_budget::start(int64_t page_bytes)
{
    m_limit = k_allowance + k_bytes_per_page_byte * page_bytes;
    m_taken = 0;
    m_memory_limit = k_max_memory;
    m_memory_spent = false;
    m_note.clear();
    m_refusal = nullptr;
    m_work.start();
    m_work.grant(k_turns_per_page_byte * page_bytes);
}

// A larger limit can bring the byte account back within bounds, but m_memory_spent stays set until
// start().
void page_budget::grant(int64_t bytes)
{
    m_limit += bytes;
    m_memory_limit += bytes;
    m_work.grant(k_turns_per_granted_byte * bytes);
}

namespace {

const char k_bytes_spent[] = "more than the page's bytes can hold";
const char k_memory_spent[] = "more than a page holds in memory";
const char k_pictures_spent[] = "more pictures than a page holds";

}  // namespace

// The bytes stay charged even when the answer is false. Only the crossing is logged: with a limit
// of 100 and 90 taken, 20 more is noted, and a further 5 is not.
bool page_budget::take(int64_t bytes)
{
    const bool was_over = m_taken > m_limit;
    m_taken += bytes;
    if (m_taken > m_limit && !was_over) {
        log_msg("error: page needs more than %lld bytes\n", static_cast<long long>(m_limit));
        note(k_bytes_spent);
    }
    // What was made is held, whether or not the account had room for it.
    if (m_memory_spent || !take_memory(bytes)) {
        m_memory_spent = true;
        hold(bytes);
    }
    return !is_spent();
}

// Work is charged first; if that fails, the size is not counted at all.
bool page_budget::take_object(int64_t size)
{
    return current_work().charge(k_read_object_turns) && take(size + k_object_overhead);
}

bool page_budget::take_memory(int64_t bytes)
{
    return take_memory(bytes, k_memory_spent);
}

// Without a reason, a refusal is neither logged nor noted.
bool page_budget::take_spare_memory(int64_t bytes)
{
    return take_memory(bytes, nullptr);
}

// A picture that fits also buys time to read it, but only while the page's own work is the current
// one.
bool page_budget::take_picture(int64_t bytes)
{
    if (!take_memory(bytes, k_pictures_spent))
        return false;
    if (&current_work() == &m_work)
        m_work.grant(k_turns_per_picture_byte * bytes, k_cpu_seconds_per_picture_byte * static_cast<double>(bytes));
    return true;
}

// Reserves nothing and releases no pictures. Subtracting from the limit avoids the overflow that
// adding bytes to the total could cause.
bool page_budget::has_room_for_picture(int64_t bytes)
{
    if (bytes <= m_memory_limit - m_memory_taken)
        return true;
    log_msg("error: a picture of %lld bytes; the page's memory holds %lld of %lld\n", static_cast<long long>(bytes),
            static_cast<long long>(m_memory_taken), static_cast<long long>(m_memory_limit));
    note_now(k_pictures_spent);
    return false;
}

bool page_budget::take_memory(int64_t bytes, const char* reason)
{
    // Only pictures the frame being drawn does not show give their room,
    // and only when theirs makes enough of it: a picture refused costs
    // none of them its texture.
    const int64_t shown_from = m_drawing ? m_frame : std::numeric_limits<int64_t>::max();
    // With 90 of 100 held, a request for 25 needs 15 from pictures. Room can be negative, because
    // take() holds bytes past the limit.
    const int64_t room = m_memory_limit - m_memory_taken;
    if (bytes > room && bytes - room <= m_pictures.releasable(shown_from)) {
        // Compares with m_memory_taken afresh on each pass, since room dates from before the
        // releases.
        while (bytes > m_memory_limit - m_memory_taken && m_pictures.release_oldest(shown_from)) {
        }
    }
    if (bytes > m_memory_limit - m_memory_taken) {
        if (reason == nullptr)
            return false;
        log_msg("error: %lld bytes more than the page's memory holds (%lld of %lld held)\n",
                static_cast<long long>(bytes), static_cast<long long>(m_memory_taken),
                static_cast<long long>(m_memory_limit));
        note_now(reason);
        return false;
    }
    hold(bytes);
    return true;
}

// Checks no limit; callers decide that first.
void page_budget::hold(int64_t bytes)
{
    m_memory_taken += bytes;
    m_memory_peak = std::max(m_memory_peak, m_memory_taken);
}

void page_budget::clear_memory()
{
    m_memory_taken = 0;
    m_memory_peak = 0;
}

void page_budget::begin_frame()
{
    ++m_frame;
    m_drawing = true;
}

// Work other than the page's own leaves its note with the engine context instead.
void page_budget::note_now(const char* reason)
{
    if (&current_work() == &m_work)
        note(reason);
    else
        get_engine_context()->m_cut_note.note(reason);
}

// The first refusal is the one kept, as a bare pointer, so reason must outlive it.
void page_budget::refuse(const char* reason)
{
    note(reason);
    if (m_refusal == nullptr)
        m_refusal = reason;
}

const char* page_budget::get_spent_reason() const
{
    if (m_taken > m_limit)
        return k_bytes_spent;
    return m_memory_spent ? k_memory_spent : m_work.get_stop_reason();
}

// min_bytes must be above zero. With 100 bytes left and records of at least 8, 12 fit, so a count
// of 20 is cut to 12.
int records_that_fit(swf_stream* in, int count, int min_bytes)
{
    const int fit = in->bytes_left_in_tag() / min_bytes;
    if (count <= fit)
        return count;
    log_msg("error: %d records of at least %d bytes in %d bytes\n", count, min_bytes, in->bytes_left_in_tag());
    current_page_budget().note("more records than their tag holds");
    return fit;
}
