#include "VuzOrev/frame_budget.h"

#include <algorithm>
#include <limits>

#include "VuzOrev/vz_log.h"

frame_budget::frame_budget(page_note* note)
    : m_note(note), m_work("more work than a frame draws", "more CPU time than a frame draws", k_max_cpu_seconds, note)
{
    const float infinite = std::numeric_limits<float>::infinity();
    m_stage.set_to(-infinite, -infinite, infinite, infinite);
}

void frame_budget::start_frame(int viewport_width, int viewport_height, const swf_rect& stage)
{
    const double viewport_pixels = static_cast<double>(viewport_width) * viewport_height;
    m_max_pixels = k_max_coverage * std::max(viewport_pixels, k_min_viewport_pixels);
    m_stage = stage;
    m_pixels_per_twip_x = viewport_width / static_cast<double>(stage.width());
    m_pixels_per_twip_y = viewport_height / static_cast<double>(stage.height());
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

frame_budget::screen_part frame_budget::on_screen(const swf_rect& bounds) const
{
    const double width = (std::min(bounds.get_x_max(), m_stage.get_x_max()) -
                          std::max(bounds.get_x_min(), m_stage.get_x_min())) * m_pixels_per_twip_x;
    const double height = (std::min(bounds.get_y_max(), m_stage.get_y_max()) -
                           std::max(bounds.get_y_min(), m_stage.get_y_min())) * m_pixels_per_twip_y;
    // Nothing of it on the viewport (or no number at all: nothing is drawn).
    if (!(width > 0 && height > 0))
        return screen_part();
    screen_part part;
    part.pixels = width * height;
    part.span = width + height;
    return part;
}
