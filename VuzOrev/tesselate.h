// Turns outlines into what the GPU draws: quadratic curves are flattened to
// line segments within a tolerance, the filled area is cut by a scan-line
// sweep into horizontal trapezoids tagged with their fill style, and each
// stroked path comes out as a polyline. Results go to a trapezoid_accepter.
//
// The working state is shared: one shape at a time, on the thread that
// holds the engine (engine_scope). Call, per shape:
//   tesselate_begin_shape, then per path tesselate_begin_path, any number of
//   tesselate_add_line_segment / tesselate_add_curve_segment,
//   tesselate_end_path; then tesselate_end_shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VuzOrev/swf_point.h"

// A slab of filled area between two scan lines, in shape coordinates.
struct trapezoid
{
    float m_y0;
    float m_y1;
    float m_lx0;
    float m_lx1;
    float m_rx0;
    float m_rx1;
};

class trapezoid_accepter
{
public:
    virtual ~trapezoid_accepter() = default;
    virtual void accept_trapezoid(int style, const trapezoid& tr) = 0;
    virtual void accept_line_strip(int style, const swf_point* points, int count) = 0;
};

// A boundary segment with the styles on its two sides; stored running
// towards larger y (flipping swaps the sides).
class fill_segment
{
public:
    fill_segment(const swf_point& begin, const swf_point& end, int left_style, int right_style, int line_style);

    float get_height() const { return m_end.m_y - m_begin.m_y; }

    swf_point m_begin;
    swf_point m_end;
    int m_left_style;
    int m_right_style;
    int m_line_style;
};

// Styles of -1 mean none; the tolerance must be positive.
void tesselate_begin_shape(trapezoid_accepter* accepter, float curve_error_tolerance);
void tesselate_begin_path(int left_style, int right_style, int line_style, float ax, float ay);
void tesselate_add_line_segment(float x, float y);
void tesselate_add_curve_segment(float cx, float cy, float ax, float ay);
void tesselate_end_path();
void tesselate_end_shape();

// Bounds the work of the tessellations that follow, in segments flattened
// and segments cut by the sweep: once it is spent, the rest of the outline
// is dropped and nothing more is emitted. Unbounded until set. The
// operation's meter (engine_context.h) is charged what each step costs:
// a segment flattened, a sort and a cut by their widths; the meter's stop
// ends the outline likewise. The accepter charges what it makes of a
// trapezoid. What the working lists grow by is counted in the page's
// memory (and an outline ends where the memory cannot hold more) until the
// page is freed.
void tesselate_limit_work(int64_t units);
int64_t tesselate_work_left();

// Gives back what the working lists grew by and their room beyond
// k_tesselate_kept_bytes: the engine does when it frees a page, the lists
// keeping their room from outline to outline, and frame to frame,
// meanwhile (another page's outlines take it over).
constexpr size_t k_tesselate_kept_bytes = size_t(64) << 10;
void tesselate_release_working_memory();
// What the working lists hold now.
size_t tesselate_working_bytes();
