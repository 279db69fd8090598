#include "VuzOrev/page_budget.h"

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

page_budget::page_budget()
    : m_work("more work than reading a page takes", "more CPU time than reading a page takes", k_max_cpu_seconds,
             &m_note, k_work_allowance)
{
}

void page_budget::start(int64_t page_bytes)
{
    m_limit = k_allowance + k_bytes_per_page_byte * page_bytes;
    m_taken = 0;
    m_picture_limit = k_max_picture_bytes;
    m_pictures_taken = 0;
    m_note.clear();
    m_refusal = nullptr;
    m_work.start();
    m_work.grant(k_turns_per_page_byte * page_bytes);
}

void page_budget::grant(int64_t bytes)
{
    m_limit += bytes;
    m_picture_limit += bytes;
    m_work.grant(k_turns_per_granted_byte * bytes, k_cpu_seconds_per_granted_byte * static_cast<double>(bytes));
}

namespace {

const char k_bytes_spent[] = "more than the page's bytes can hold";

}  // namespace

bool page_budget::take(int64_t bytes)
{
    const bool was_over = m_taken > m_limit;
    m_taken += bytes;
    if (m_taken > m_limit && !was_over) {
        log_msg("error: page needs more than %lld bytes\n", static_cast<long long>(m_limit));
        note(k_bytes_spent);
    }
    return !is_spent();
}

bool page_budget::take_object(int64_t size)
{
    return current_work().charge(k_read_object_turns) && take(size + k_object_overhead);
}

bool page_budget::take_picture(int64_t bytes)
{
    if (bytes > m_picture_limit - m_pictures_taken) {
        log_msg("error: pictures need more than %lld bytes\n", static_cast<long long>(m_picture_limit));
        note("more pictures than a page holds");
        return false;
    }
    m_pictures_taken += bytes;
    return true;
}

bool page_budget::take_memory(int64_t bytes)
{
    if (bytes > m_picture_limit - m_pictures_taken) {
        note("more than the page's memory holds");
        return false;
    }
    m_pictures_taken += bytes;
    return true;
}

void page_budget::refuse(const char* reason)
{
    note(reason);
    if (m_refusal == nullptr)
        m_refusal = reason;
}

const char* page_budget::get_spent_reason() const
{
    return m_taken > m_limit ? k_bytes_spent : m_work.get_stop_reason();
}

int records_that_fit(swf_stream* in, int count, int min_bytes)
{
    const int fit = in->bytes_left_in_tag() / min_bytes;
    if (count <= fit)
        return count;
    log_msg("error: %d records of at least %d bytes in %d bytes\n", count, min_bytes, in->bytes_left_in_tag());
    current_page_budget().note("more records than their tag holds");
    return fit;
}
