/*
 * Records a fill as a colour or a bitmap and, when a draw needs it, has the bitmap's texture made
 * and its matrix turned into texture-coordinate planes.
 */
#include "VuzOrev/ogl_fill_style.h"

#include <cassert>

#include "VuzOrev/bitmap_info.h"

void ogl_fill_style::set_color(const swf_color& color)
{
    m_mode = COLOR;
    m_color = color;
}

void ogl_fill_style::set_bitmap(const bitmap_info* bi, const swf_matrix& m, bitmap_wrap_mode wm,
                                const swf_cxform& cx)
{
    m_mode = wm == WRAP_REPEAT ? BITMAP_WRAP : BITMAP_CLAMP;
    m_color = swf_color();
    // Only the pointer is kept, so the bitmap must outlive every apply() on this style.
    m_bitmap_info = bi;
    m_bitmap_matrix = m;
    m_bitmap_color_transform = cx;
}

bool ogl_fill_style::apply() const
{
    assert(m_mode != INVALID);
    if (!is_bitmap())
        return true;
    assert(m_bitmap_info != nullptr);
    // The texture is built lazily, so the bitmap itself changes here.
    bitmap_info* bi = const_cast<bitmap_info*>(m_bitmap_info);
    if (!bi->use_texture())
        return false;

    const float w = static_cast<float>(bi->m_width);
    const float h = static_cast<float>(bi->m_height);
    const float(&m)[2][3] = m_bitmap_matrix.m_;
    // Dividing by the size turns bitmap pixels into fractions of the texture: with an identity
    // matrix and a width of 200, x = 50 gives u = 0.25.
    m_pS[0] = m[0][0] / w;
    m_pS[1] = m[0][1] / w;
    m_pS[2] = 0;
    m_pS[3] = m[0][2] / w;
    m_pT[0] = m[1][0] / h;
    m_pT[1] = m[1][1] / h;
    m_pT[2] = 0;
    m_pT[3] = m[1][2] / h;
    return true;
}
