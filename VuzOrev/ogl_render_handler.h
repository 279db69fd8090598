// The SWF engine's render handler on OpenGL ES 3: it makes texture bitmaps,
// records the current matrix, colour transform and fill and line styles, and
// draws meshes, lines, bitmaps, the background and mask shapes through
// GLxDrawMaskVector with its own shape program, mapping the frame's twips
// onto the viewport given to begin_display. Masks go through the stencil
// buffer, cleared whole when a frame begins and then only over the box the
// masks drawn since touched. Each draw call is charged to the frame's
// budget (frame_budget.h) with the changes of state before it (a mask's
// switch of the stencil among them), the CPU clock read at each; each
// clear as a call and by the pixels it clears; each texture as it is made
// (ogl_bitmap_info.h), those the last frame had no room for first.
// Lines are as wide as their matrix makes them, up to GL's widest. Texture
// names are kept in two generations so the textures of a closed page can
// be deleted at the next draw; what the driver freed with large textures
// is given back to the system at the next frame. Made and installed by the
// document player;
// every drawing call on its drawing thread with the EGL context current
// (bitmaps can be made without it).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "VuzOrev/ogl_fill_style.h"
#include "VuzOrev/ogl_shape_program.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_rect.h"

class ogl_render_handler : public render_handler
{
public:
    ogl_render_handler() = default;
    // Deletes the program (the context should be current).
    ~ogl_render_handler() override = default;

    bitmap_info* create_bitmap_info_empty() override;
    bitmap_info* create_bitmap_info_alpha(int width, int height, uint8_t* data) override;
    bitmap_info* create_bitmap_info_rgb(image_rgb* image) override;
    bitmap_info* create_bitmap_info_rgba(image_rgba* image) override;
    void delete_bitmap_info(bitmap_info* bi) override;

    void begin_display(swf_color background, int viewport_x, int viewport_y, int viewport_width, int viewport_height,
                       float x_min, float x_max, float y_min, float y_max) override;
    void end_display() override;
    void set_matrix(const swf_matrix& m) override { m_current_matrix = m; }
    void set_cxform(const swf_cxform& cx) override { m_current_cxform = cx; }
    void set_color(const swf_color& color) override { m_color = color; }
    // A triangle strip of (x, y) pairs under the current matrix, filled with
    // fill side 0's style.
    void draw_mesh_strip(const void* coords, int vertex_count) override;
    // A line strip with the line style's colour, as wide as the line
    // style's width in twips under the current matrix.
    void draw_line_strip(const void* coords, int vertex_count, swf_color color) override;
    void fill_style_disable(int fill_side) override;
    void fill_style_color(int fill_side, swf_color color) override;
    void fill_style_bitmap(int fill_side, const bitmap_info* bi, const swf_matrix& m,
                           bitmap_wrap_mode wrap) override;
    void line_style_disable() override;
    void line_style_color(swf_color color) override;
    void line_style_width(float width) override;
    // The coords rectangle mapped by m, textured from uv_coords; a coverage
    // bitmap is tinted with color.
    void draw_bitmap(const swf_matrix& m, const bitmap_info* bi, const swf_rect& coords, const swf_rect& uv_coords,
                     swf_color color) override;
    // Drawn in the frame's twips: a triangle strip of count floats, a
    // rectangle outline, the background rectangle.
    void draw_vectors(const float* coords, int count) override;
    void draw_rect(float x0, float y0, float x1, float y1) override;
    void draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max) override;

    void begin_submit_mask() override;
    void end_submit_mask() override;
    void disable_mask() override;

    void set_viewport(int x, int y, int width, int height) override;
    void reset_all_texture() override;
    void mark_one_texture(int id) override;
    void free_all_texture() override;
    void free_texture(uint32_t id, int64_t bytes) override;
    // Forgets the program and every texture name (they died with the
    // context, nothing is deleted); bitmaps of the current engine context
    // upload again on their next use.
    void context_lost() override;

    int get_mask_level() const { return m_mask_level; }
    // What the stencil holds: nothing, masks within the window pixels of
    // the stencil box (x0, y0, x1, y1), or whatever it held before the
    // first frame in this context.
    enum stencil_state
    {
        stencil_clear,
        stencil_marked,
        stencil_unknown,
    };
    stencil_state get_stencil_state() const { return m_stencil; }
    const float* get_stencil_box() const { return m_stencil_box; }
    const std::set<uint32_t>& get_all_texture() const { return m_all_texture; }
    const std::set<uint32_t>& get_all_texture_pre() const { return m_all_texture_pre; }

    // Halves a coverage image in place (one byte a pixel, each side at least
    // 1); the pixels are averaged only when both sides were even.
    static void make_next_miplevel(int* width, int* height, uint8_t* data);

private:
    swf_matrix m_current_matrix;
    swf_cxform m_current_cxform;
    swf_color m_color;
    ogl_fill_style m_current_styles[3];
    int m_mask_level = 0;
    bool m_submitting_mask = false;
    stencil_state m_stencil = stencil_unknown;
    float m_stencil_box[4] = {0, 0, 0, 0};
    // The line style's width in twips; GL's line width (0 while not
    // known) and the widest it draws (0 until asked in this context).
    float m_line_twips = 1;
    float m_gl_line_width = 0;
    float m_widest_line = 0;
    // Changes of state beside the program's since the last draw call: the
    // line width, and whether the stencil and colour writes were switched
    // in or out of masks.
    int m_changes = 0;
    bool m_mask_switched = false;
    swf_rect m_stage;
    int m_viewport[4] = {0, 0, 0, 0};
    ogl_shape_program m_program;
    std::set<uint32_t> m_all_texture;
    std::set<uint32_t> m_all_texture_pre;
    // Textures freed between frames, deleted at the next draw; and whether
    // a frame is drawn (the context is current).
    std::vector<uint32_t> m_freed_textures;
    bool m_drawing = false;
    // What the driver kept of the textures deleted since the process's
    // heap was last trimmed.
    int64_t m_deleted_bytes = 0;

    enum
    {
        LINE_STYLE = 2,
    };

    // Makes the program current with the stage and the matrix; false when
    // there is nothing to draw with.
    bool prepare(const swf_matrix& m);
    // Sets the program's fill from a recorded style; false for none, or
    // when the bitmap has no texture (none made, or not in this frame).
    bool apply_style(const ogl_fill_style& style);
    // A bitmap style's apply(), its texture made on first use.
    bool apply_bitmap(const ogl_fill_style& style);
    void set_line_width(float pixels);
    // Charges the draw call about to be made, with the changes of state
    // since the last one, and reads the CPU clock; false when the frame
    // stops there.
    bool take_draw_call();
    void delete_freed_textures();
    // Gives the memory of the textures deleted since the last time back to
    // the system, once they hold enough of it.
    void return_deleted_memory();
    bitmap_info* adopt(bitmap_info* bi);
    // While a mask is submitted: widens the stencil box by the window
    // pixels of count vertices (components floats each) under m, and by
    // margin pixels around them.
    void mark_stencil(const swf_matrix& m, const float* coords, int components, int count, float margin);
    // The stencil from zero where masks left it; false, leaving it, when
    // the frame cannot afford the clear.
    bool clear_stencil();
};

// A new handler; the caller installs it with set_render_handler.
render_handler* create_render_handler();
