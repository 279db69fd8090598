// An RGBA colour of four bytes; default opaque white.
#pragma once

#include <cstdint>

class swf_stream;

class swf_color
{
public:
    swf_color() = default;
    swf_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : m_r(r), m_g(g), m_b(b), m_a(a) {}

    void set(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        m_r = r;
        m_g = g;
        m_b = b;
        m_a = a;
    }

    // RGBA for the tag codes that carry alpha (above 22), else RGB.
    void read(swf_stream* in, int tag_type);
    // RGB; alpha becomes 255.
    void read_rgb(swf_stream* in);
    void read_rgba(swf_stream* in);
    void set_lerp(const swf_color& a, const swf_color& b, float t);
    void print() const;

    uint8_t m_r = 255;
    uint8_t m_g = 255;
    uint8_t m_b = 255;
    uint8_t m_a = 255;
};
