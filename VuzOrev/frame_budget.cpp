#include "VuzOrev/frame_budget.h"

#include <algorithm>

#include "VuzOrev/vz_log.h"

frame_budget::frame_budget(page_note* note)
    : m_note(note), m_work("more work than a frame draws", "more CPU time than a frame draws", k_max_cpu_seconds, note)
{
}

void frame_budget::start_frame(double viewport_pixels)
{
    m_max_pixels = k_max_coverage * std::max(viewport_pixels, k_min_viewport_pixels);
    m_edges = 0;
    m_glyphs = 0;
    m_pixels = 0;
    m_cut = false;
    m_work.start();
}

bool frame_budget::cut(const char* reason)
{
    m_cut = true;
    log_msg("error: frame cut short: %s\n", reason);
    note(reason);
    return false;
}

bool frame_budget::take(int64_t& taken, int64_t count, int64_t limit, const char* reason)
{
    if (is_cut())
        return false;
    if (count > limit - taken)
        return cut(reason);
    taken += count;
    return true;
}

bool frame_budget::take_edges(int64_t count)
{
    return take(m_edges, count, k_max_edges, "more edges than a frame draws");
}

bool frame_budget::take_draw(int64_t edges, double pixels)
{
    if (is_cut())
        return false;
    if (!(pixels <= m_max_pixels - m_pixels))
        return cut("more pixels than a frame draws");
    if (!take_edges(edges))
        return false;
    m_pixels += pixels;
    return true;
}

bool frame_budget::take_glyphs(int64_t count)
{
    return take(m_glyphs, count, k_max_glyphs, "more glyphs than a frame draws");
}
