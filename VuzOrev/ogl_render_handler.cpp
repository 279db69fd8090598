#include "VuzOrev/ogl_render_handler.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "VuzOrev/draw_mask_vector.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/ogl_bitmap_info.h"

bitmap_info* ogl_render_handler::adopt(bitmap_info* bi)
{
    get_engine_context()->m_all_bitmap_info.insert(bi);
    return bi;
}

bitmap_info* ogl_render_handler::create_bitmap_info_empty()
{
    return adopt(new ogl_bitmap_info());
}

bitmap_info* ogl_render_handler::create_bitmap_info_alpha(int width, int height, uint8_t* data)
{
    return adopt(new ogl_bitmap_info(width, height, data));
}

bitmap_info* ogl_render_handler::create_bitmap_info_rgb(image_rgb* image)
{
    return adopt(new ogl_bitmap_info(image));
}

bitmap_info* ogl_render_handler::create_bitmap_info_rgba(image_rgba* image)
{
    return adopt(new ogl_bitmap_info(image));
}

void ogl_render_handler::delete_bitmap_info(bitmap_info* bi)
{
    delete bi;
}

namespace {

// Textures deleted that held this much are given back to the system at the
// next frame: a full-HD picture's.
constexpr int64_t k_deleted_bytes_returned = int64_t(8) << 20;

// The part of a viewport at x, y (GL's rows, from the bottom) on the
// surface GL draws into, in viewport pixels from its top left; the whole
// viewport where the surface is not known (a framebuffer object bound).
swf_rect visible_part(int x, int y, int width, int height)
{
    const swf_rect whole(0, 0, static_cast<float>(width), static_cast<float>(height));
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint surface_width = 0;
    EGLint surface_height = 0;
    if (framebuffer != 0 || surface == EGL_NO_SURFACE || !eglQuerySurface(display, surface, EGL_WIDTH, &surface_width) ||
        !eglQuerySurface(display, surface, EGL_HEIGHT, &surface_height))
        return whole;
    const int top = y + height;
    return swf_rect(static_cast<float>(std::max(0, -x)), static_cast<float>(std::max(0, top - surface_height)),
                    static_cast<float>(std::min(width, surface_width - x)), static_cast<float>(std::min(height, top)));
}

}  // namespace

void ogl_render_handler::begin_display(swf_color, int viewport_x, int viewport_y, int viewport_width,
                                       int viewport_height, float x_min, float x_max, float y_min, float y_max)
{
    m_drawing = true;
    delete_freed_textures();
    // The last frame, which may have drawn with them, is done.
    return_deleted_memory();
    m_stage.set_to(x_min, y_min, x_max, y_max);
    set_viewport(viewport_x, viewport_y, viewport_width, viewport_height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    disable_mask();
    // Others draw in the context between frames.
    m_program.forget_texture();
    m_gl_line_width = 0;
    if (m_widest_line == 0) {
        GLfloat range[2] = {1, 1};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        m_widest_line = std::max(range[1], 1.0f);
    }
    current_frame_budget().set_widest_line(m_widest_line);
    current_frame_budget().set_visible(visible_part(viewport_x, viewport_y, viewport_width, viewport_height));
    // Once a frame, whatever the page: later clears cover what masks touched.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    m_stencil = stencil_clear;
    // What the last frame had no room to make comes first; it binds its
    // textures as it goes.
    current_page_budget().pictures().make_waiting();
    m_program.forget_texture();
}

void ogl_render_handler::end_display()
{
    disable_mask();
    glUseProgram(0);
    m_drawing = false;
}

bool ogl_render_handler::prepare(const swf_matrix& m)
{
    // Nothing maps onto a stage without area.
    if (!(m_stage.width() > 0 && m_stage.height() > 0))
        return false;
    if (!m_program.use())
        return false;
    m_program.set_stage(m_stage.get_x_min(), m_stage.get_y_min(), m_stage.get_x_max(), m_stage.get_y_max());
    m_program.set_matrix(m);
    return true;
}

bool ogl_render_handler::apply_style(const ogl_fill_style& style)
{
    if (!style.is_valid())
        return false;
    if (!style.is_bitmap()) {
        m_program.set_fill(ogl_shape_program::FILL_COLOR, style.m_color);
        m_program.set_cxform(swf_cxform::identity);
        return true;
    }
    if (style.m_bitmap_info == nullptr || !apply_bitmap(style))
        return false;
    m_program.set_texture(style.m_bitmap_info->m_texture_id, style.m_mode == ogl_fill_style::BITMAP_WRAP);
    m_program.set_planes(style.m_pS, style.m_pT);
    const bool coverage = style.m_bitmap_info->m_type == bitmap_info::BITMAP_ALPHA;
    m_program.set_fill(coverage ? ogl_shape_program::FILL_COVERAGE : ogl_shape_program::FILL_TEXTURE, m_color);
    m_program.set_cxform(style.m_bitmap_color_transform);
    return true;
}

bool ogl_render_handler::apply_bitmap(const ogl_fill_style& style)
{
    // Making the texture binds it, or another, behind the program.
    const bool made = style.m_bitmap_info->m_texture_id == 0;
    const bool applied = style.apply();
    if (made)
        m_program.forget_texture();
    return applied;
}

void ogl_render_handler::set_line_width(float pixels)
{
    if (pixels == m_gl_line_width)
        return;
    glLineWidth(pixels);
    m_gl_line_width = pixels;
    ++m_changes;
}

bool ogl_render_handler::take_draw_call()
{
    // The fragment stage's state is one, however much of it changed.
    const bool fragment_changed = m_program.take_texture_changes() > 0 || m_mask_switched;
    const double turns = k_draw_call_turns + (m_program.take_value_changes() + m_changes) * k_state_change_turns +
                         (fragment_changed ? k_fragment_state_turns : 0);
    m_changes = 0;
    m_mask_switched = false;
    return current_work().check_time() && current_frame_budget().take_gl(frame_budget::gl_calls, turns);
}

void ogl_render_handler::mark_stencil(const swf_matrix& m, const float* coords, int components, int count,
                                      float margin)
{
    if (!m_submitting_mask || count < 1)
        return;
    const float scale_x = m_viewport[2] / m_stage.width();
    const float scale_y = m_viewport[3] / m_stage.height();
    float* box = m_stencil_box;
    for (int i = 0; i < count; ++i) {
        swf_point p;
        m.transform(&p, swf_point(coords[i * components], coords[i * components + 1]));
        // The program's mapping: the stage's top edge at the viewport's top.
        const float x = m_viewport[0] + (p.m_x - m_stage.get_x_min()) * scale_x;
        const float y = m_viewport[1] + m_viewport[3] - (p.m_y - m_stage.get_y_min()) * scale_y;
        // No number, no pixel.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (m_stencil == stencil_clear) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
            m_stencil = stencil_marked;
        }
        box[0] = std::min(box[0], x - margin);
        box[1] = std::min(box[1], y - margin);
        box[2] = std::max(box[2], x + margin);
        box[3] = std::max(box[3], y + margin);
    }
}

bool ogl_render_handler::clear_stencil()
{
    if (m_stencil == stencil_clear)
        return true;
    // Before the first frame, the whole viewport.
    const float whole[4] = {-INFINITY, -INFINITY, INFINITY, INFINITY};
    const float* box = m_stencil == stencil_unknown ? whole : m_stencil_box;
    // A pixel more on each side for the rasteriser's rounding, and no more
    // than the viewport.
    const float x0 = std::max(std::floor(box[0]) - 1, static_cast<float>(m_viewport[0]));
    const float y0 = std::max(std::floor(box[1]) - 1, static_cast<float>(m_viewport[1]));
    const float x1 = std::min(std::ceil(box[2]) + 1, static_cast<float>(m_viewport[0] + m_viewport[2]));
    const float y1 = std::min(std::ceil(box[3]) + 1, static_cast<float>(m_viewport[1] + m_viewport[3]));
    if (!(x1 > x0 && y1 > y0)) {
        m_stencil = stencil_clear;
        return true;
    }
    const double pixels = static_cast<double>(x1 - x0) * (y1 - y0);
    frame_budget& budget = current_frame_budget();
    if (!budget.take_gl(frame_budget::gl_calls, k_draw_call_turns) ||
        !budget.take_gl(frame_budget::gl_pixels, pixels * k_stencil_pixel_turns))
        return false;
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(x1 - x0),
              static_cast<GLsizei>(y1 - y0));
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    m_stencil = stencil_clear;
    return true;
}

void ogl_render_handler::draw_mesh_strip(const void* coords, int vertex_count)
{
    if (!prepare(m_current_matrix))
        return;
    // A mask is its outline, whatever fills it (colour writes are off).
    if (!apply_style(m_current_styles[0]) && !m_submitting_mask)
        return;
    if (!take_draw_call())
        return;
    mark_stencil(m_current_matrix, static_cast<const float*>(coords), 2, vertex_count, 0);
    GLxDrawMaskVector(nullptr, static_cast<const float*>(coords), 2, vertex_count, GL_TRIANGLE_STRIP);
}

void ogl_render_handler::draw_line_strip(const void* coords, int vertex_count, swf_color)
{
    if (!prepare(m_current_matrix) || !apply_style(m_current_styles[LINE_STYLE]))
        return;
    // The width the frame charged the line at.
    const float width = current_frame_budget().line_width(m_line_twips, m_current_matrix);
    set_line_width(width);
    if (!take_draw_call())
        return;
    mark_stencil(m_current_matrix, static_cast<const float*>(coords), 2, vertex_count, width);
    GLxDrawMaskVector(nullptr, static_cast<const float*>(coords), 2, vertex_count, GL_LINE_STRIP);
}

void ogl_render_handler::fill_style_disable(int fill_side)
{
    assert(fill_side >= 0 && fill_side < 2);
    m_current_styles[fill_side].disable();
}

void ogl_render_handler::fill_style_color(int fill_side, swf_color color)
{
    assert(fill_side >= 0 && fill_side < 2);
    m_current_styles[fill_side].set_color(m_current_cxform.transform(color));
}

void ogl_render_handler::fill_style_bitmap(int fill_side, const bitmap_info* bi, const swf_matrix& m,
                                           bitmap_wrap_mode wrap)
{
    assert(fill_side >= 0 && fill_side < 2);
    m_current_styles[fill_side].set_bitmap(bi, m, wrap, m_current_cxform);
}

void ogl_render_handler::line_style_disable()
{
    m_current_styles[LINE_STYLE].disable();
}

void ogl_render_handler::line_style_color(swf_color color)
{
    m_current_styles[LINE_STYLE].set_color(m_current_cxform.transform(color));
}

void ogl_render_handler::line_style_width(float width)
{
    // Twips: GL's width follows the matrix the line is drawn with.
    m_line_twips = width;
}

void ogl_render_handler::draw_bitmap(const swf_matrix& m, const bitmap_info* bi, const swf_rect& coords,
                                     const swf_rect& uv_coords, swf_color color)
{
    assert(bi != nullptr);
    if (!(coords.width() > 0 && coords.height() > 0) || !prepare(m))
        return;
    ogl_fill_style quad;
    quad.set_bitmap(bi, swf_matrix::identity, WRAP_CLAMP, m_current_cxform);
    if (!apply_bitmap(quad))
        return;
    m_program.set_texture(bi->m_texture_id, false);
    // Texture coordinates as planes over the rectangle's own coordinates.
    const float du = uv_coords.width() / coords.width();
    const float dv = uv_coords.height() / coords.height();
    const float s[4] = {du, 0, 0, uv_coords.get_x_min() - coords.get_x_min() * du};
    const float t[4] = {0, dv, 0, uv_coords.get_y_min() - coords.get_y_min() * dv};
    m_program.set_planes(s, t);
    const bool coverage = bi->m_type == bitmap_info::BITMAP_ALPHA;
    m_program.set_fill(coverage ? ogl_shape_program::FILL_COVERAGE : ogl_shape_program::FILL_TEXTURE, color);
    m_program.set_cxform(coverage ? swf_cxform::identity : m_current_cxform);
    // A glyph's texture bound is charged at its own weight.
    const int glyph_textures = coverage ? m_program.take_texture_changes() : 0;
    if (!current_frame_budget().take_gl(frame_budget::gl_calls, glyph_textures * k_glyph_texture_turns) ||
        !take_draw_call())
        return;
    const float corners[8] = {coords.get_x_min(), coords.get_y_min(), coords.get_x_max(), coords.get_y_min(),
                              coords.get_x_min(), coords.get_y_max(), coords.get_x_max(), coords.get_y_max()};
    mark_stencil(m, corners, 2, 4, 0);
    GLxDrawMaskVector(nullptr, corners, 2, 4, GL_TRIANGLE_STRIP);
}

void ogl_render_handler::draw_vectors(const float* coords, int count)
{
    if (!prepare(swf_matrix::identity))
        return;
    m_program.set_fill(ogl_shape_program::FILL_COLOR, m_color);
    m_program.set_cxform(swf_cxform::identity);
    if (!take_draw_call())
        return;
    mark_stencil(swf_matrix::identity, coords, 2, count / 2, 0);
    GLxDrawMaskVector(nullptr, coords, 2, count / 2, GL_TRIANGLE_STRIP);
}

void ogl_render_handler::draw_rect(float x0, float y0, float x1, float y1)
{
    if (!prepare(swf_matrix::identity))
        return;
    m_program.set_fill(ogl_shape_program::FILL_COLOR, m_color);
    m_program.set_cxform(swf_cxform::identity);
    const float width = current_frame_budget().line_width(m_line_twips, swf_matrix::identity);
    set_line_width(width);
    if (!take_draw_call())
        return;
    const float outline[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
    mark_stencil(swf_matrix::identity, outline, 2, 5, width);
    GLxDrawMaskVector(nullptr, outline, 2, 5, GL_LINE_STRIP);
}

void ogl_render_handler::draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max)
{
    if (color.m_a == 0 || !prepare(swf_matrix::identity))
        return;
    m_program.set_fill(ogl_shape_program::FILL_COLOR, color);
    m_program.set_cxform(swf_cxform::identity);
    if (!take_draw_call())
        return;
    const float corners[12] = {x_min, y_min, 0, x_max, y_min, 0, x_min, y_max, 0, x_max, y_max, 0};
    GLxDrawMaskVector(nullptr, corners, 3, 4, GL_TRIANGLE_STRIP);
}

void ogl_render_handler::begin_submit_mask()
{
    // A frame that cannot afford the clear is cut: nothing more is drawn.
    if (m_mask_level == 0)
        clear_stencil();
    glEnable(GL_STENCIL_TEST);
    m_submitting_mask = true;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Each mask raises the stencil where every earlier mask passed.
    glStencilFunc(GL_EQUAL, m_mask_level, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    ++m_mask_level;
    m_mask_switched = true;
}

void ogl_render_handler::end_submit_mask()
{
    m_submitting_mask = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, m_mask_level, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    m_mask_switched = true;
}

void ogl_render_handler::disable_mask()
{
    if (m_mask_level > 0)
        m_mask_switched = true;
    m_mask_level = 0;
    m_submitting_mask = false;
    glDisable(GL_STENCIL_TEST);
}

void ogl_render_handler::set_viewport(int x, int y, int width, int height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    glViewport(x, y, width, height);
}

void ogl_render_handler::reset_all_texture()
{
    m_all_texture_pre = std::move(m_all_texture);
    m_all_texture.clear();
}

void ogl_render_handler::mark_one_texture(int id)
{
    if (id != 0)
        m_all_texture.insert(static_cast<uint32_t>(id));
}

void ogl_render_handler::free_all_texture()
{
    for (uint32_t id : m_all_texture_pre) {
        const GLuint name = id;
        glDeleteTextures(1, &name);
    }
    // A closed page's textures: whatever they held goes back.
    if (!m_all_texture_pre.empty())
        m_deleted_bytes += k_deleted_bytes_returned;
    m_all_texture_pre.clear();
    delete_freed_textures();
    m_program.forget_texture();
}

void ogl_render_handler::free_texture(uint32_t id, int64_t bytes)
{
    if (id == 0)
        return;
    m_deleted_bytes += bytes;
    // GL gives a deleted name out again: no generation may delete it later.
    m_all_texture.erase(id);
    m_all_texture_pre.erase(id);
    m_freed_textures.push_back(id);
    if (m_drawing)
        delete_freed_textures();
}

void ogl_render_handler::delete_freed_textures()
{
    if (m_freed_textures.empty())
        return;
    glDeleteTextures(static_cast<GLsizei>(m_freed_textures.size()), m_freed_textures.data());
    m_freed_textures.clear();
    // A deleted name may be the one bound, and is given out again.
    m_program.forget_texture();
}

void ogl_render_handler::return_deleted_memory()
{
    if (m_deleted_bytes < k_deleted_bytes_returned)
        return;
    m_deleted_bytes = 0;
#ifdef __GLIBC__
    // llvmpipe keeps a texture in one aligned block of the process's heap.
    // Once a large block is freed glibc raises the size it maps blocks
    // from, so later textures come from its heap, where a freed block is
    // never quite large enough for the aligned next one: the heap grew by
    // a texture for every picture shown in turn. What is freed in it is
    // given back here.
    malloc_trim(0);
#endif
}

void ogl_render_handler::context_lost()
{
    m_program.forget();
    m_widest_line = 0;
    m_stencil = stencil_unknown;
    m_all_texture.clear();
    m_all_texture_pre.clear();
    m_freed_textures.clear();
    for (bitmap_info* bi : get_engine_context()->m_all_bitmap_info)
        bi->forget_texture();
}

void ogl_render_handler::make_next_miplevel(int* width, int* height, uint8_t* data)
{
    assert(width != nullptr && height != nullptr && data != nullptr);
    const int new_w = *width > 1 ? *width >> 1 : 1;
    const int new_h = *height > 1 ? *height >> 1 : 1;
    if (new_w * 2 == *width && new_h * 2 == *height) {
        const int src_w = *width;
        for (int y = 0; y < new_h; ++y) {
            for (int x = 0; x < new_w; ++x) {
                const uint8_t* p = data + (2 * y) * src_w + 2 * x;
                data[y * new_w + x] = static_cast<uint8_t>((p[0] + p[1] + p[src_w] + p[src_w + 1]) >> 2);
            }
        }
    }
    *width = new_w;
    *height = new_h;
}

render_handler* create_render_handler()
{
    return new ogl_render_handler();
}
