// A point in twips.
#pragma once

#include <cstring>

class swf_matrix;

class swf_point
{
public:
    swf_point() = default;
    swf_point(float x, float y) : m_x(x), m_y(y) {}

    void set_lerp(const swf_point& a, const swf_point& b, float t)
    {
        m_x = a.m_x + (b.m_x - a.m_x) * t;
        m_y = a.m_y + (b.m_y - a.m_y) * t;
    }
    bool operator==(const swf_point& p) const { return m_x == p.m_x && m_y == p.m_y; }
    // Byte equality: 0.0 and -0.0 differ.
    bool bitwise_equal(const swf_point& p) const { return memcmp(this, &p, sizeof(swf_point)) == 0; }
    // Replaces the point by its image under m.
    void concatenate(const swf_matrix& m);

    float m_x = 0;
    float m_y = 0;
};
