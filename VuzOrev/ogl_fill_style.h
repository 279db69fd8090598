// The render handler's record of one fill or line style: nothing, a solid
// colour, or a bitmap (repeated or clamped) with the matrix from shape
// coordinates to bitmap pixels and the colour transform in force when it was
// set. apply() makes a bitmap's texture on first use (ogl_bitmap_info.h)
// and derives the texture-coordinate planes. Plain data apart from apply();
// drawing thread.
#pragma once

#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"

class bitmap_info;

class ogl_fill_style
{
public:
    enum mode
    {
        INVALID = 0,
        COLOR = 1,
        BITMAP_WRAP = 2,
        BITMAP_CLAMP = 3,
    };

    void set_color(const swf_color& color);
    void set_bitmap(const bitmap_info* bi, const swf_matrix& m, bitmap_wrap_mode wm, const swf_cxform& cx);
    void disable() { m_mode = INVALID; }
    bool is_valid() const { return m_mode != INVALID; }
    bool is_bitmap() const { return m_mode == BITMAP_WRAP || m_mode == BITMAP_CLAMP; }

    // For a bitmap: builds its texture on first use and sets the planes
    // u = x*S0 + y*S1 + S3, v = x*T0 + y*T1 + T3; false when the bitmap has
    // no texture to draw with (none could be made, or not in this frame).
    bool apply() const;

    int m_mode = INVALID;
    swf_color m_color;
    const bitmap_info* m_bitmap_info = nullptr;
    swf_matrix m_bitmap_matrix;
    swf_cxform m_bitmap_color_transform;
    mutable float m_pS[4] = {0, 0, 0, 0};
    mutable float m_pT[4] = {0, 0, 0, 0};
};
