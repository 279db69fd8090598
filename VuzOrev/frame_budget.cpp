/*
 * Prices the drawing of one frame and refuses work once it runs over. start_frame resets the
 * counts and derives the twip-to-pixel scales, and set_visible may then narrow the stage
 * rectangle. The estimators, which change nothing, turn stage coordinates into the pixels and span
 * that callers can charge. take_gl and take_glyphs admit work or cut the frame, and after a cut
 * both refuse until the next start_frame.
 */
#include "VuzOrev/frame_budget.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "VuzOrev/gl_turns.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/vz_log.h"

namespace {

// Indexed by gl_work, so the order must follow that enum.
const char* const k_gl_reasons[] = {
    "more draw calls than a frame makes",
    "more edges than a frame draws",
    "more pixels than a frame draws",
};

}  // namespace

frame_budget::frame_budget(page_note* note)
    : m_widest_line(std::numeric_limits<float>::infinity()), m_note(note),
      m_work("more work than a frame draws", "more CPU time than a frame draws", k_max_cpu_seconds, note)
{
    // Calls and edges both map to share 0, so this one grant covers their sum.
    m_shares[share_of(gl_calls)].granted = k_max_gl_turns;
    m_shares[share_of(gl_pixels)].granted = k_max_coverage * k_min_viewport_pixels * k_pixel_turns;
    m_work.set_max_grants(k_max_granted_turns, k_max_granted_cpu_seconds);
    // Gives charges made before the first start_frame a limit to be measured against.
    for (share& each : m_shares)
        each.limit = each.granted;
    const float infinite = std::numeric_limits<float>::infinity();
    // With an unbounded stage, on_screen clips nothing until a frame sets a real rectangle.
    m_stage.set_to(-infinite, -infinite, infinite, infinite);
}

void frame_budget::start_frame(int viewport_width, int viewport_height, const swf_rect& stage)
{
    for (share& each : m_shares) {
        each.limit = each.granted;
        each.taken = 0;
    }
    std::fill(std::begin(m_taken), std::end(m_taken), 0.0);
    // A viewport larger than the floor covers more pixels for the same page.
    const double viewport_pixels = static_cast<double>(viewport_width) * viewport_height;
    // The limit was reset just above, so the factor does not build up over frames. A 4096 x 1536
    // viewport doubles it; a 1024 x 768 one leaves it at the floor.
    m_shares[share_of(gl_pixels)].limit *= std::max(viewport_pixels, k_min_viewport_pixels) / k_min_viewport_pixels;
    m_stage = stage;
    m_pixels_per_twip_x = viewport_width / static_cast<double>(stage.width());
    m_pixels_per_twip_y = viewport_height / static_cast<double>(stage.height());
    m_glyphs = 0;
    m_cut = false;
    m_work.start();
}

// Call after start_frame, whose scales and stage it uses, and once a frame: a second call would
// measure its offsets from the already narrowed stage.
void frame_budget::set_visible(const swf_rect& part)
{
    const double pixels = std::max(0.0f, part.width()) * static_cast<double>(std::max(0.0f, part.height()));
    share& covered = m_shares[share_of(gl_pixels)];
    // Starts again from granted, replacing the enlargement start_frame made for the whole
    // viewport.
    covered.limit = covered.granted * std::max(pixels, k_min_viewport_pixels) / k_min_viewport_pixels;
    // An inverted stage maps nothing onto the viewport to clip.
    if (!(m_stage.width() > 0 && m_stage.height() > 0))
        return;
    // Both edges are offset from the old top left corner. At 0.05 pixels a twip, pixels 100 to 500
    // become twips 2000 to 10000 from it; the scales stay as they are.
    const float x_min = m_stage.get_x_min();
    const float y_min = m_stage.get_y_min();
    m_stage.set_to(static_cast<float>(x_min + part.get_x_min() / m_pixels_per_twip_x),
                   static_cast<float>(y_min + part.get_y_min() / m_pixels_per_twip_y),
                   static_cast<float>(x_min + part.get_x_max() / m_pixels_per_twip_x),
                   static_cast<float>(y_min + part.get_y_max() / m_pixels_per_twip_y));
}

// Callers test is_cut first, so this logs at most once a frame. It returns false for them to pass
// on.
bool frame_budget::cut(const char* reason)
{
    m_cut = true;
    log_msg("error: frame cut short: %s\n", reason);
    note(reason);
    return false;
}

bool frame_budget::take_gl(gl_work work, double turns)
{
    if (is_cut())
        return false;
    share& taken = m_shares[share_of(work)];
    // No number at all is as much as the frame may do.
    if (!(turns <= taken.limit - taken.taken)) {
        // Of the kinds sharing the share, the one that would take the most.
        int most = work;
        // The refused turns count towards their own kind. With a limit of 1000, calls at 100 and
        // edges at 700, a call asking for 250 is refused, and edges are named because 700 exceeds
        // 350.
        double most_taken = m_taken[work] + turns;
        for (int other = gl_calls; other <= gl_pixels; ++other) {
            if (share_of(static_cast<gl_work>(other)) == share_of(work) && m_taken[other] > most_taken) {
                most = other;
                most_taken = m_taken[other];
            }
        }
        return cut(k_gl_reasons[most]);
    }
    // Only admitted turns are added, so a NaN never reaches the sums or the integer cast below.
    // The share keeps fractions that the meter drops: 12.7 turns charge it 12.
    taken.taken += turns;
    m_taken[work] += turns;
    // The drawing thread's calls and edges are part of the frame's work.
    return share_of(work) != 0 || m_work.charge(static_cast<int64_t>(turns));
}

bool frame_budget::take_glyphs(int64_t count)
{
    if (is_cut())
        return false;
    // Subtracting from the cap avoids overflowing the sum for a huge count. A run is taken whole
    // or not at all: after 8000 glyphs, 192 more pass and 193 cut the frame.
    if (count > k_max_glyphs - m_glyphs)
        return cut("more glyphs than a frame draws");
    m_glyphs += count;
    return true;
}

double frame_budget::pixels_per_twip() const
{
    return std::max(m_pixels_per_twip_x, m_pixels_per_twip_y);
}

frame_budget::screen_part frame_budget::on_screen(const swf_rect& bounds) const
{
    // Negative when the two do not overlap. Both sides are tested below because two negative ones
    // would multiply to a positive area.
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

float frame_budget::line_width(float width_twips, const swf_matrix& m) const
{
    // Takes the larger axis scale, so a stretched stage does not underprice the line. 20 twips at
    // matrix scale 2 and 0.05 pixels a twip give 2 pixels.
    const double pixels = width_twips * static_cast<double>(m.get_max_scale()) * pixels_per_twip();
    // A hairline, and a width of no number, is a pixel wide.
    if (!(pixels >= 1))
        return 1;
    return static_cast<float>(std::min(pixels, static_cast<double>(m_widest_line)));
}

frame_budget::screen_part frame_budget::segment_on_screen(const swf_point& a, const swf_point& b, float width) const
{
    // Clipped (Liang-Barsky) to the stage widened by half the line on each
    // side, in stage twips.
    const double half_x = width / 2.0 / m_pixels_per_twip_x;
    const double half_y = width / 2.0 / m_pixels_per_twip_y;
    const double dx = static_cast<double>(b.m_x) - a.m_x;
    const double dy = static_cast<double>(b.m_y) - a.m_y;
    // One entry for each border: left, right, top, bottom. The segment meets border i at the
    // fraction q[i] / p[i] of its length, entering where p is negative and leaving where it is
    // positive.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.m_x - (m_stage.get_x_min() - half_x), m_stage.get_x_max() + half_x - a.m_x,
                         a.m_y - (m_stage.get_y_min() - half_y), m_stage.get_y_max() + half_y - a.m_y};
    double t0 = 0;
    double t1 = 1;
    for (int i = 0; i < 4; ++i) {
        // Parallel to this border, so it is either wholly outside or not limited by it. A segment
        // of no length passes here four times and is charged as a dot of width x width pixels.
        if (p[i] == 0) {
            if (!(q[i] >= 0))
                return screen_part();
            continue;
        }
        // For a stage from 0 to 1000 twips, a half width of 20 and x running from -1020 to 980,
        // the left border gives -1000 / -2000, so t0 becomes 0.5; the right gives 1.02, and t1
        // stays 1.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // Leaving one border before entering another means the segment passes a corner without
    // touching the stage.
    if (!(t0 <= t1))
        return screen_part();
    const double across = std::fabs(dx) * (t1 - t0) * m_pixels_per_twip_x;
    const double down = std::fabs(dy) * (t1 - t0) * m_pixels_per_twip_y;
    screen_part part;
    // The quad GL draws, its ends out half the width.
    part.pixels = (std::hypot(across, down) + width) * width;
    part.span = across + down + 2 * width;
    return part;
}

frame_budget::screen_part frame_budget::triangle_on_screen(const swf_point& a, const swf_point& b,
                                                         const swf_point& c) const
{
    swf_rect box;
    box.set_to(std::min({a.m_x, b.m_x, c.m_x}), std::min({a.m_y, b.m_y, c.m_y}), std::max({a.m_x, b.m_x, c.m_x}),
               std::max({a.m_y, b.m_y, c.m_y}));
    // The span stays that of the clipped box; only the pixels may be lowered below.
    screen_part part = on_screen(box);
    // Twice the signed area; fabs makes the winding irrelevant. A right triangle with legs of 400
    // twips at 0.05 pixels a twip covers 200 pixels, half its 20 x 20 box.
    const double cross = (static_cast<double>(b.m_x) - a.m_x) * (static_cast<double>(c.m_y) - a.m_y) -
                         (static_cast<double>(b.m_y) - a.m_y) * (static_cast<double>(c.m_x) - a.m_x);
    const double area = std::fabs(cross) / 2 * m_pixels_per_twip_x * m_pixels_per_twip_y;
    // No number at all is as much as its box.
    if (area < part.pixels)
        part.pixels = area;
    return part;
}
