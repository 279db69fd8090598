// The engine's drawing and bitmap-making interface. All drawing of the
// engine goes through the current handler of the current engine context
// (engine_context.h), reached through the free functions below, which do
// nothing when no handler is installed. The handler and its calls belong to
// the thread that draws, with the GL context current.
#pragma once

#include <cstdint>
#include <memory>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/swf_rect.h"

class bitmap_info;
class image_rgb;
class image_rgba;
class picture_source;

// How a bitmap fill treats coordinates outside the bitmap.
enum bitmap_wrap_mode
{
    WRAP_REPEAT = 0,
    WRAP_CLAMP = 1,
};

class render_handler
{
public:
    virtual ~render_handler() = default;

    // New bitmaps, entered into the context's bitmap set; the engine deletes
    // them with delete_bitmap_info when it frees its resources.
    virtual bitmap_info* create_bitmap_info_empty() = 0;
    virtual bitmap_info* create_bitmap_info_alpha(int width, int height, uint8_t* data) = 0;
    virtual bitmap_info* create_bitmap_info_rgb(image_rgb* image) = 0;
    virtual bitmap_info* create_bitmap_info_rgba(image_rgba* image) = 0;
    virtual void delete_bitmap_info(bitmap_info* bi) = 0;

    // A frame: the background colour, the viewport in pixels and the frame
    // rectangle in twips.
    virtual void begin_display(swf_color background, int viewport_x, int viewport_y, int viewport_width,
                               int viewport_height, float x_min, float x_max, float y_min, float y_max) = 0;
    virtual void end_display() = 0;

    virtual void set_matrix(const swf_matrix& m) = 0;
    virtual void set_cxform(const swf_cxform& cx) = 0;
    virtual void set_color(const swf_color& color) = 0;
    // Triangle strips and line strips of (x, y) float pairs.
    virtual void draw_mesh_strip(const void* coords, int vertex_count) = 0;
    virtual void draw_line_strip(const void* coords, int vertex_count, swf_color color) = 0;
    virtual void fill_style_disable(int fill_side) = 0;
    virtual void fill_style_color(int fill_side, swf_color color) = 0;
    virtual void fill_style_bitmap(int fill_side, const bitmap_info* bi, const swf_matrix& m,
                                   bitmap_wrap_mode wrap) = 0;
    virtual void line_style_disable() = 0;
    virtual void line_style_color(swf_color color) = 0;
    virtual void line_style_width(float width) = 0;
    virtual void draw_bitmap(const swf_matrix& m, const bitmap_info* bi, const swf_rect& coords,
                             const swf_rect& uv_coords, swf_color color) = 0;
    // A triangle strip of count floats (x, y pairs).
    virtual void draw_vectors(const float* coords, int count) = 0;
    virtual void draw_rect(float x0, float y0, float x1, float y1) = 0;

    // Shapes drawn between begin and end mask the drawing that follows, up
    // to disable_mask; masks submitted in turn intersect.
    virtual void begin_submit_mask() = 0;
    virtual void end_submit_mask() = 0;
    virtual void disable_mask() = 0;

    virtual void set_viewport(int x, int y, int width, int height) = 0;
    virtual void draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max) = 0;
    // Texture generations: names made since the last reset become the
    // previous generation, which free_all_texture deletes.
    virtual void reset_all_texture() = 0;
    virtual void mark_one_texture(int id) = 0;
    virtual void free_all_texture() = 0;
    // A texture its bitmap no longer needs (its picture was released), of
    // `bytes` in the driver: deleted at once while a frame is drawn, else
    // at the next draw, and forgotten by the generations.
    virtual void free_texture(uint32_t, int64_t) {}

    // The GL context drawn in so far is gone (its surface was made again):
    // what the handler made there is made again in the current one.
    virtual void context_lost() {}
};

// Installs the current context's handler (null uninstalls); the caller keeps
// ownership.
void set_render_handler(render_handler* handler);
render_handler* get_render_handler();
void destroy_render_handler(render_handler* handler);

// Calls on the current handler. Without one, the bitmap functions return a
// bare bitmap_info the caller owns (no texture, in no set),
// delete_bitmap_info deletes nothing and the rest do nothing.
bitmap_info* create_bitmap_info_alpha(int width, int height, uint8_t* data);
bitmap_info* create_bitmap_info_rgb(image_rgb* image);
bitmap_info* create_bitmap_info_rgba(image_rgba* image);
// A bitmap holding the picture, to be decoded when its texture is made
// (bitmap_info::hold_picture).
bitmap_info* create_bitmap_info_picture(std::unique_ptr<picture_source> picture);
void delete_bitmap_info(bitmap_info* bi);
// Also starts the frame's budget (frame_budget.h), with or without a
// handler, and makes its meter current until end_display.
void begin_display(swf_color background, int viewport_x, int viewport_y, int viewport_width, int viewport_height,
                   float x_min, float x_max, float y_min, float y_max);
void end_display();
void set_matrix(const swf_matrix& m);
void set_cxform(const swf_cxform& cx);
void set_color(const swf_color& color);
void draw_mesh_strip(const float* coords, int vertex_count);
void draw_line_strip(const float* coords, int vertex_count, swf_color color);
void fill_style_disable(int fill_side);
void fill_style_color(int fill_side, swf_color color);
void fill_style_bitmap(int fill_side, const bitmap_info* bi, const swf_matrix& m, bitmap_wrap_mode wrap);
void line_style_disable();
void line_style_color(swf_color color);
void line_style_width(float width);
void draw_bitmap(const swf_matrix& m, const bitmap_info* bi, const swf_rect& coords, const swf_rect& uv_coords,
                 swf_color color);
void draw_vectors(const float* coords, int count);
void draw_rect(float x0, float y0, float x1, float y1);
void begin_submit_mask();
void end_submit_mask();
void disable_mask();
void set_viewport(int x, int y, int width, int height);
void draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max);
void reset_all_texture();
void mark_one_texture(int id);
void free_all_texture();
void free_texture(uint32_t id, int64_t bytes);
