// A rectangle in twips over a Range2d<float>; default null (empty).
//
//   RECT = Nbits:UB[5] Xmin:SB[Nbits] Xmax:SB[Nbits] Ymin:SB[Nbits] Ymax:SB[Nbits]
//
// A RECT is stored as read, without an order check: Xmin > Xmax makes a null
// rectangle, Nbits 0 the finite (0, 0, 0, 0).
#pragma once

#include "VuzOrev/range2d.h"
#include "VuzOrev/swf_point.h"

class swf_matrix;
class swf_stream;

class swf_rect
{
public:
    swf_rect() = default;
    swf_rect(float x_min, float y_min, float x_max, float y_max) : m_range(x_min, y_min, x_max, y_max) {}

    bool is_null() const { return m_range.isNull(); }
    bool is_world() const { return m_range.isWorld(); }
    void set_null() { m_range.setNull(); }
    void set_world() { m_range.setWorld(); }
    void read(swf_stream* in);

    bool point_test(float x, float y) const { return m_range.contains(x, y); }
    void expand_to_point(float x, float y) { m_range.expandTo(x, y); }
    void expand_to_circle(float x, float y, float radius) { m_range.expandToCircle(x, y, radius); }
    void enclose_point(float x, float y) { m_range.setTo(x, y); }
    void expand_to_rect(const swf_rect& r) { m_range.expandTo(r.m_range); }
    // This becomes the bounds of r's corners mapped by m.
    void enclose_transformed_rect(const swf_matrix& m, const swf_rect& r);
    void expand_to_transformed_rect(const swf_matrix& m, const swf_rect& r);
    void set_lerp(const swf_rect& a, const swf_rect& b, float t);
    // Moves p inside; a world rectangle leaves it alone.
    void clamp(swf_point& p) const;
    // 0 (xmin, ymin), 1 (xmax, ymin), 2 (xmax, ymax), 3 (xmin, ymax).
    swf_point get_corner(int i) const;

    float width() const { return m_range.width(); }
    float height() const { return m_range.height(); }
    void shift_x(float d) { m_range.shiftX(d); }
    void shift_y(float d) { m_range.shiftY(d); }
    void scale_x(float f) { m_range.scaleX(f); }
    void scale_y(float f) { m_range.scaleY(f); }
    float get_x_min() const { return m_range.getMinX(); }
    float get_x_max() const { return m_range.getMaxX(); }
    float get_y_min() const { return m_range.getMinY(); }
    float get_y_max() const { return m_range.getMaxY(); }
    void set_to(float x_min, float y_min, float x_max, float y_max) { m_range.setTo(x_min, y_min, x_max, y_max); }
    const Range2d<float>& getRange() const { return m_range; }

private:
    Range2d<float> m_range;
};
