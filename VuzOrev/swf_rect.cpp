/*
 * Reads packed rectangles, bounds their images under a transform, blends two of them and clamps
 * points. The transform methods map the corners from get_corner one by one into m_range, so a
 * rotated rectangle yields its axis-aligned bounds. The expand and clamp methods deal with world
 * ranges first and return early.
 */
#include "VuzOrev/swf_rect.h"

#include <cassert>

#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_math.h"

void swf_rect::read(swf_stream* in)
{
    in->align();
    const int bits = static_cast<int>(in->read_uint(5));
    // Separate locals fix the read order, Xmin Xmax Ymin Ymax, which differs from the argument
    // order of setTo.
    const float x_min = static_cast<float>(in->read_sint(bits));
    const float x_max = static_cast<float>(in->read_sint(bits));
    const float y_min = static_cast<float>(in->read_sint(bits));
    const float y_max = static_cast<float>(in->read_sint(bits));
    m_range.setTo(x_min, y_min, x_max, y_max);
}

swf_point swf_rect::get_corner(int i) const
{
    assert(i >= 0 && i < 4);
    const float x = (i == 1 || i == 2) ? get_x_max() : get_x_min();
    const float y = i < 2 ? get_y_min() : get_y_max();
    return swf_point(x, y);
}

// The first corner replaces the old range and the other three widen it. r must not be this
// rectangle, because its later corners are read after that overwrite.
void swf_rect::enclose_transformed_rect(const swf_matrix& m, const swf_rect& r)
{
    swf_point p;
    m.transform(&p, r.get_corner(0));
    enclose_point(p.m_x, p.m_y);
    for (int i = 1; i < 4; ++i) {
        m.transform(&p, r.get_corner(i));
        expand_to_point(p.m_x, p.m_y);
    }
}

void swf_rect::expand_to_transformed_rect(const swf_matrix& m, const swf_rect& r)
{
    if (is_world() || r.is_null())
        return;
    if (r.is_world()) {
        set_world();
        return;
    }
    swf_point p;
    for (int i = 0; i < 4; ++i) {
        m.transform(&p, r.get_corner(i));
        expand_to_point(p.m_x, p.m_y);
    }
}

void swf_rect::set_lerp(const swf_rect& a, const swf_rect& b, float t)
{
    m_range.setTo(flerp(a.get_x_min(), b.get_x_min(), t), flerp(a.get_y_min(), b.get_y_min(), t),
                  flerp(a.get_x_max(), b.get_x_max(), t), flerp(a.get_y_max(), b.get_y_max(), t));
}

void swf_rect::clamp(swf_point& p) const
{
    if (is_world())
        return;
    // In (0, 0, 100, 50) the point (120, -5) becomes (100, 0).
    p.m_x = fclamp(p.m_x, get_x_min(), get_x_max());
    p.m_y = fclamp(p.m_y, get_y_min(), get_y_max());
}
