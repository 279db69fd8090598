// The program the SWF renderer draws with: positions at attribute 0 in the
// shape's twips, mapped by the current matrix into the stage's twips and by
// the stage rectangle onto the viewport (y down); texture coordinates come
// from two planes over the shape's coordinates. The fragment is a solid
// colour, a texel, or a colour whose alpha is a coverage texel, then the
// colour transform. Every value a draw may change is a uniform of the
// vertex stage, handed on flat: a software rasteriser snapshots the
// fragment stage's state anew for every change of its constants or
// textures, at many times the cost of a draw. A value is handed GL only
// when it changes, and the changes are counted for the next draw call's
// charge. Made on first use with the
// EGL context current (again after a lost context), and deleted with the
// render handler. Drawing thread.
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
    void forget();
    // GL's state may have changed behind the program (a frame begins):
    // every value is handed GL again.
    void forget_values();
    // Textures were deleted: the next texture is bound again.
    void forget_texture() { m_wrap = 0; }
    void set_stage(float x_min, float y_min, float x_max, float y_max);
    void set_matrix(const swf_matrix& m);
    void set_fill(fill_kind kind, const swf_color& color);
    // Colours from textures pass through it; solid colours come transformed.
    void set_cxform(const swf_cxform& cx);
    void set_planes(const float s[4], const float t[4]);
    // Binds the texture to unit 0, repeated or clamped.
    void set_texture(uint32_t texture, bool repeat);
    // The uniform values and the textures handed GL since the last call.
    int take_value_changes();
    int take_texture_changes();

private:
    // A value as last handed GL, and whether it was.
    template <int N>
    struct held
    {
        float values[N];
        bool valid = false;
        // Whether values differ from what is held (then held).
        bool change(const float (&next)[N]);
    };

    uint32_t m_program = 0;
    int m_stage = -1;
    int m_matrix = -1;
    int m_s_plane = -1;
    int m_t_plane = -1;
    int m_kind = -1;
    int m_color = -1;
    int m_mult = -1;
    int m_add = -1;
    held<4> m_stage_value;
    held<9> m_matrix_value;
    held<3> m_s_plane_value;
    held<3> m_t_plane_value;
    held<5> m_fill_value;
    held<4> m_mult_value;
    held<4> m_add_value;
    uint32_t m_texture = 0;
    // GL_REPEAT or GL_CLAMP_TO_EDGE; 0 while GL's binding is not known.
    int m_wrap = 0;
    int m_value_changes = 0;
    int m_texture_changes = 0;
};
