#include "VuzOrev/page_budget.h"

#include "VuzOrev/engine_context.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

void page_budget::start(int64_t page_bytes)
{
    m_limit = k_allowance + k_bytes_per_page_byte * page_bytes;
    m_taken = 0;
    m_picture_limit = k_max_picture_bytes;
    m_pictures_taken = 0;
    m_note = nullptr;
}

bool page_budget::take(int64_t bytes)
{
    const bool was_spent = is_spent();
    m_taken += bytes;
    if (is_spent() && !was_spent) {
        log_msg("error: page needs more than %lld bytes\n", static_cast<long long>(m_limit));
        note("more than the page's bytes can hold");
    }
    return !is_spent();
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

void page_budget::note(const char* reason)
{
    if (m_note == nullptr)
        m_note = reason;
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
