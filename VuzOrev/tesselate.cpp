#include "VuzOrev/tesselate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/page_budget.h"

namespace {

// The shape being tessellated.
struct tesselator_state
{
    trapezoid_accepter* accepter = nullptr;
    std::vector<fill_segment> segments;
    std::vector<swf_point> path;
    // The slab being cut.
    std::vector<fill_segment> slab;
    float tolerance = 1;
    int left_style = -1;
    int right_style = -1;
    int line_style = -1;
    swf_point last_point;
    bool shape_has_fill = false;
    int64_t work_left = std::numeric_limits<int64_t>::max();
    // What the working lists grew by for the page shown, and the page's
    // memory that counts it.
    int64_t held = 0;
    page_budget* account = nullptr;
};

tesselator_state s_state;

// The working lists keep their room from outline to outline while a page
// is shown, and k_tesselate_kept_bytes after it: what they grow by beyond
// that is counted in the page's memory until the page is freed.
size_t working_bytes()
{
    return (s_state.segments.capacity() + s_state.slab.capacity()) * sizeof(fill_segment) +
           s_state.path.capacity() * sizeof(swf_point);
}

// Room for count more items, counted in the page's memory before the list
// grows; false when the memory cannot hold it.
template <typename Item>
bool make_room(std::vector<Item>& items, size_t count = 1)
{
    if (count <= items.capacity() - items.size())
        return true;
    const size_t more = std::max({items.capacity(), items.size() + count - items.capacity(), size_t(64)});
    const size_t grown = working_bytes() + more * sizeof(Item);
    const int64_t counted = grown > k_tesselate_kept_bytes ? static_cast<int64_t>(grown - k_tesselate_kept_bytes) : 0;
    page_budget& account = current_page_budget();
    if (s_state.account != &account)
        tesselate_release_working_memory();
    if (counted > s_state.held) {
        if (!account.take_spare_memory(counted - s_state.held))
            return false;
        s_state.held = counted;
        s_state.account = &account;
    }
    items.reserve(items.capacity() + more);
    return true;
}

// What the sweep's steps cost beside the cheapest turn (what the accepter
// makes of a trapezoid is its own to charge), measured in a Release build
// (the cheapest turn 2.6-2.9 ns in the same runs) on
// repro-85000-coincident-squares-at-31-scale-bands, a region query making
// its 31 mesh sets of straight edges in 2.7 s, and on
// repro-random-sprites-placing-each-other-deep-then-drawn, a frame making
// 11 sets of curves cut at their bound in 0.8-1.1 s.
// A segment flattened (its curve split) and stored for the sweep: 9.5 ns
// straight, 59-107 ns of curves.
constexpr int64_t k_segment_turns = 24;
// A segment of a sort or a cut, for each of its slab's log2 + 3: 2.1-4.2
// ns.
constexpr int64_t k_sort_turns = 2;

bool by_top_then_height(const fill_segment& a, const fill_segment& b)
{
    if (a.m_begin.m_y != b.m_begin.m_y)
        return a.m_begin.m_y < b.m_begin.m_y;
    return a.get_height() < b.get_height();
}

bool by_left_then_right(const fill_segment& a, const fill_segment& b)
{
    if (a.m_begin.m_x != b.m_begin.m_x)
        return a.m_begin.m_x < b.m_begin.m_x;
    return a.m_end.m_x < b.m_end.m_x;
}

// The turns of sorting that many segments, or of cutting a slab of them
// (which sorts it again): a segment weighs more the wider the slab.
int64_t slab_turns(int segments)
{
    int64_t log2 = 0;
    while ((int64_t(1) << log2) < segments)
        ++log2;
    return k_sort_turns * segments * (3 + log2);
}

// Cuts the segments [i0, i1), which all begin at y0, at y1, and emits the
// trapezoids between neighbours of the cut slab.
void peel_off_and_emit(int i0, int i1, float y0, float y1)
{
    assert(i0 < i1);
    if (y0 == y1)
        return;
    // A slab wider than the work left is not cut at all: the sweep ends.
    if (i1 - i0 > s_state.work_left || !current_work().charge(slab_turns(i1 - i0))) {
        s_state.work_left = 0;
        return;
    }
    std::vector<fill_segment>& slab = s_state.slab;
    slab.clear();
    if (!make_room(slab, static_cast<size_t>(i1 - i0))) {
        s_state.work_left = 0;
        return;
    }
    s_state.work_left -= i1 - i0;
    for (int i = i0; i < i1; ++i) {
        fill_segment& f = s_state.segments[static_cast<size_t>(i)];
        const float height = f.get_height();
        const float t = height > 0 ? (y1 - f.m_begin.m_y) / height : 1.0f;
        const swf_point cut(f.m_begin.m_x + (f.m_end.m_x - f.m_begin.m_x) * t, y1);
        slab.push_back(f);
        slab.back().m_end = cut;
        f.m_begin = cut;
    }
    std::sort(slab.begin(), slab.end(), by_left_then_right);

    // Which side carries the fill depends on the winding the outline used.
    const bool right_side = slab[0].m_left_style == -1 && slab[0].m_right_style >= 0;
    for (size_t k = 0; k + 1 < slab.size(); ++k) {
        const int style = right_side ? slab[k].m_right_style : slab[k].m_left_style;
        if (style < 0)
            continue;
        trapezoid tr;
        tr.m_y0 = slab[k].m_begin.m_y;
        tr.m_y1 = slab[k].m_end.m_y;
        tr.m_lx0 = slab[k].m_begin.m_x;
        tr.m_lx1 = slab[k].m_end.m_x;
        tr.m_rx0 = slab[k + 1].m_begin.m_x;
        tr.m_rx1 = slab[k + 1].m_end.m_x;
        s_state.accepter->accept_trapezoid(style, tr);
    }
}

// Sorts the segments [first, last) by top, then height, once the
// operation can afford it.
bool sort_by_top(int first, int last)
{
    if (!current_work().charge(slab_turns(last - first))) {
        s_state.work_left = 0;
        return false;
    }
    std::sort(s_state.segments.begin() + first, s_state.segments.begin() + last, by_top_then_height);
    return true;
}

void output_current_segments()
{
    std::vector<fill_segment>& segments = s_state.segments;
    const int count = static_cast<int>(segments.size());
    if (!sort_by_top(0, count))
        return;
    int base = 0;
    while (base < count && s_state.work_left > 0) {
        const float ytop = segments[static_cast<size_t>(base)].m_begin.m_y;
        int next = base + 1;
        while (next < count && segments[static_cast<size_t>(next)].m_begin.m_y <= ytop)
            ++next;
        if (!sort_by_top(base, next))
            return;
        if (next >= count ||
            segments[static_cast<size_t>(base)].m_end.m_y <= segments[static_cast<size_t>(next)].m_begin.m_y) {
            const float ybottom = segments[static_cast<size_t>(base)].m_end.m_y;
            peel_off_and_emit(base, next, ytop, ybottom);
            while (base < count && segments[static_cast<size_t>(base)].m_end.m_y <= ybottom)
                ++base;
        } else {
            const float ybottom = segments[static_cast<size_t>(next)].m_begin.m_y;
            assert(ybottom > ytop);
            peel_off_and_emit(base, next, ytop, ybottom);
        }
    }
}

// Deep enough for any visible precision; a file that scales a curve up
// without bound still ends (at most 2^16 pieces a curve).
constexpr int k_max_curve_depth = 16;

void add_curve(const swf_point& p0, const swf_point& p1, const swf_point& p2, int depth)
{
    if (s_state.work_left <= 0)
        return;
    const swf_point mid((p0.m_x + p2.m_x) / 2, (p0.m_y + p2.m_y) / 2);
    const swf_point on_curve((mid.m_x + p1.m_x) / 2, (mid.m_y + p1.m_y) / 2);
    if (depth >= k_max_curve_depth ||
        std::fabs(mid.m_x - on_curve.m_x) + std::fabs(mid.m_y - on_curve.m_y) < s_state.tolerance) {
        tesselate_add_line_segment(p2.m_x, p2.m_y);
        return;
    }
    add_curve(p0, swf_point((p0.m_x + p1.m_x) / 2, (p0.m_y + p1.m_y) / 2), on_curve, depth + 1);
    add_curve(on_curve, swf_point((p1.m_x + p2.m_x) / 2, (p1.m_y + p2.m_y) / 2), p2, depth + 1);
}

}  // namespace

fill_segment::fill_segment(const swf_point& begin, const swf_point& end, int left_style, int right_style,
                           int line_style)
    : m_begin(begin), m_end(end), m_left_style(left_style), m_right_style(right_style), m_line_style(line_style)
{
    if (m_begin.m_y > m_end.m_y) {
        std::swap(m_begin, m_end);
        std::swap(m_left_style, m_right_style);
    }
}

void tesselate_begin_shape(trapezoid_accepter* accepter, float curve_error_tolerance)
{
    assert(accepter != nullptr);
    assert(curve_error_tolerance > 0);
    s_state.segments.clear();
    s_state.path.clear();
    s_state.accepter = accepter;
    s_state.tolerance = curve_error_tolerance;
    s_state.left_style = -1;
    s_state.right_style = -1;
    s_state.line_style = -1;
    s_state.shape_has_fill = false;
}

void tesselate_begin_path(int left_style, int right_style, int line_style, float ax, float ay)
{
    s_state.left_style = left_style;
    s_state.right_style = right_style;
    s_state.line_style = line_style;
    s_state.last_point = swf_point(ax, ay);
    s_state.path.clear();
    if (!make_room(s_state.path)) {
        s_state.work_left = 0;
        return;
    }
    s_state.path.push_back(s_state.last_point);
    if (left_style != -1 || right_style != -1)
        s_state.shape_has_fill = true;
}

void tesselate_add_line_segment(float x, float y)
{
    if (s_state.work_left <= 0)
        return;
    if (!current_work().charge(k_segment_turns) || !make_room(s_state.segments) || !make_room(s_state.path)) {
        s_state.work_left = 0;
        return;
    }
    --s_state.work_left;
    const swf_point p(x, y);
    s_state.segments.emplace_back(s_state.last_point, p, s_state.left_style, s_state.right_style,
                                  s_state.line_style);
    s_state.last_point = p;
    s_state.path.push_back(p);
}

void tesselate_add_curve_segment(float cx, float cy, float ax, float ay)
{
    add_curve(s_state.last_point, swf_point(cx, cy), swf_point(ax, ay), 0);
}

void tesselate_end_path()
{
    if (s_state.line_style >= 0 && s_state.path.size() > 1)
        s_state.accepter->accept_line_strip(s_state.line_style, s_state.path.data(),
                                            static_cast<int>(s_state.path.size()));
    s_state.path.clear();
}

void tesselate_end_shape()
{
    if (s_state.shape_has_fill)
        output_current_segments();
    s_state.segments.clear();
    s_state.path.clear();
    s_state.slab.clear();
    s_state.accepter = nullptr;
}

void tesselate_limit_work(int64_t units)
{
    s_state.work_left = units;
}

int64_t tesselate_work_left()
{
    return s_state.work_left;
}

size_t tesselate_working_bytes()
{
    return working_bytes();
}

void tesselate_release_working_memory()
{
    if (working_bytes() > k_tesselate_kept_bytes) {
        std::vector<fill_segment>().swap(s_state.segments);
        std::vector<swf_point>().swap(s_state.path);
        std::vector<fill_segment>().swap(s_state.slab);
    }
    if (s_state.account != nullptr)
        s_state.account->give_back_memory(s_state.held);
    s_state.held = 0;
    s_state.account = nullptr;
}
