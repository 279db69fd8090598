// The program the SWF renderer draws with: positions at attribute 0 in the
// shape's twips, mapped by the current matrix into the stage's twips and by
// the stage rectangle onto the viewport (y down); texture coordinates come
// from two planes over the shape's coordinates. The fragment is a solid
// colour, a texel, or a colour whose alpha is a coverage texel, then the
// colour transform. Made on first use with the EGL context current (again
// after a lost context), and deleted with the render handler. Drawing thread.
#pragma once

#include <cstdint>

class swf_color;
class swf_cxform;
class swf_matrix;

class ogl_shape_program
{
public:
    enum fill_kind
    {
        FILL_COLOR = 0,
        FILL_TEXTURE = 1,
        FILL_COVERAGE = 2,
    };

    ogl_shape_program() = default;
    ~ogl_shape_program();

    ogl_shape_program(const ogl_shape_program&) = delete;
    ogl_shape_program& operator=(const ogl_shape_program&) = delete;

    // Builds the program on the first call; false when it does not link.
    bool use();
    // The program died with its context: the next use builds it again.
    void forget() { m_program = 0; }
    void set_stage(float x_min, float y_min, float x_max, float y_max);
    void set_matrix(const swf_matrix& m);
    void set_fill(fill_kind kind, const swf_color& color);
    // Colours from textures pass through it; solid colours come transformed.
    void set_cxform(const swf_cxform& cx);
    void set_planes(const float s[4], const float t[4]);

private:
    uint32_t m_program = 0;
    int m_stage = -1;
    int m_matrix = -1;
    int m_s_plane = -1;
    int m_t_plane = -1;
    int m_kind = -1;
    int m_color = -1;
    int m_mult = -1;
    int m_add = -1;
    int m_texture = -1;
};
