/*
 * Forwards the engine's drawing and bitmap calls to the handler held by the current engine
 * context. The handler is looked up again on each call, so installing or removing one takes effect
 * at the next call. The creation functions differ from the rest in that they fall back to a plain
 * bitmap_info, which gives their callers an object to work with either way. begin_display and
 * end_display also open and close the context's frame and its page budget, so they have to come in
 * pairs around the drawing of a frame.
 */
#include "VuzOrev/render_handler.h"

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/picture_source.h"

namespace {

// Callers keep the result in a local, so the pointer they test for null is the one they call
// through.
render_handler* current()
{
    return get_engine_context()->m_render_handler;
}

}  // namespace

void set_render_handler(render_handler* handler)
{
    // Only the pointer is replaced; the handler installed before is not deleted.
    get_engine_context()->m_render_handler = handler;
}

render_handler* get_render_handler()
{
    return current();
}

void destroy_render_handler(render_handler* handler)
{
    // The context's pointer is not cleared here, so an installed handler has to be uninstalled
    // with set_render_handler(nullptr) first, or the next forwarded call would go through a
    // dangling pointer. Null is accepted, as delete ignores it.
    delete handler;
}

bitmap_info* create_bitmap_info_alpha(int width, int height, uint8_t* data)
{
    render_handler* handler = current();
    // Without a handler the size and data are dropped and the bitmap comes back bare.
    return handler != nullptr ? handler->create_bitmap_info_alpha(width, height, data) : new bitmap_info();
}

bitmap_info* create_bitmap_info_rgb(image_rgb* image)
{
    render_handler* handler = current();
    return handler != nullptr ? handler->create_bitmap_info_rgb(image) : new bitmap_info();
}

bitmap_info* create_bitmap_info_rgba(image_rgba* image)
{
    render_handler* handler = current();
    return handler != nullptr ? handler->create_bitmap_info_rgba(image) : new bitmap_info();
}

bitmap_info* create_bitmap_info_picture(std::unique_ptr<picture_source> picture)
{
    render_handler* handler = current();
    // Unlike the other creators, this one uses the picture even without a handler: the bitmap
    // starts empty in both cases and is then given the picture.
    bitmap_info* bi = handler != nullptr ? handler->create_bitmap_info_empty() : new bitmap_info();
    bi->hold_picture(std::move(picture));
    return bi;
}

void delete_bitmap_info(bitmap_info* bi)
{
    // The handler current now is asked, whichever one was current when the bitmap was made.
    if (render_handler* handler = current())
        handler->delete_bitmap_info(bi);
}

void begin_display(swf_color background, int viewport_x, int viewport_y, int viewport_width, int viewport_height,
                   float x_min, float x_max, float y_min, float y_max)
{
    // The frame rectangle as read: it may be inverted.
    swf_rect stage;
    // The rectangle takes both minimums before both maximums, while this function's parameters
    // come as x pair, then y pair, so the middle two change places.
    stage.set_to(x_min, y_min, x_max, y_max);
    engine_context* context = get_engine_context();
    // The frame and its budget are opened before the handler is called, so that whatever the
    // handler does in begin_display already falls within them.
    context->begin_frame(viewport_width, viewport_height, stage);
    context->m_page_budget.begin_frame();
    if (render_handler* handler = current())
        handler->begin_display(background, viewport_x, viewport_y, viewport_width, viewport_height, x_min, x_max,
                               y_min, y_max);
}

void end_display()
{
    // The reverse of begin_display: the handler finishes while the frame is still open, then the
    // budget is closed, then the frame.
    if (render_handler* handler = current())
        handler->end_display();
    engine_context* context = get_engine_context();
    context->m_page_budget.end_frame();
    context->end_frame();
}

void set_matrix(const swf_matrix& m)
{
    if (render_handler* handler = current())
        handler->set_matrix(m);
}

void set_cxform(const swf_cxform& cx)
{
    if (render_handler* handler = current())
        handler->set_cxform(cx);
}

void set_color(const swf_color& color)
{
    if (render_handler* handler = current())
        handler->set_color(color);
}

void draw_mesh_strip(const float* coords, int vertex_count)
{
    if (render_handler* handler = current())
        handler->draw_mesh_strip(coords, vertex_count);
}

void draw_line_strip(const float* coords, int vertex_count, swf_color color)
{
    if (render_handler* handler = current())
        handler->draw_line_strip(coords, vertex_count, color);
}

void fill_style_disable(int fill_side)
{
    if (render_handler* handler = current())
        handler->fill_style_disable(fill_side);
}

void fill_style_color(int fill_side, swf_color color)
{
    if (render_handler* handler = current())
        handler->fill_style_color(fill_side, color);
}

void fill_style_bitmap(int fill_side, const bitmap_info* bi, const swf_matrix& m, bitmap_wrap_mode wrap)
{
    if (render_handler* handler = current())
        handler->fill_style_bitmap(fill_side, bi, m, wrap);
}

void line_style_disable()
{
    if (render_handler* handler = current())
        handler->line_style_disable();
}

void line_style_color(swf_color color)
{
    if (render_handler* handler = current())
        handler->line_style_color(color);
}

void line_style_width(float width)
{
    if (render_handler* handler = current())
        handler->line_style_width(width);
}

void draw_bitmap(const swf_matrix& m, const bitmap_info* bi, const swf_rect& coords, const swf_rect& uv_coords,
                 swf_color color)
{
    if (render_handler* handler = current())
        handler->draw_bitmap(m, bi, coords, uv_coords, color);
}

// count is in floats here, not in vertices as for draw_mesh_strip: a strip of 4 vertices is passed
// as 8 here and as 4 there.
void draw_vectors(const float* coords, int count)
{
    if (render_handler* handler = current())
        handler->draw_vectors(coords, count);
}

void draw_rect(float x0, float y0, float x1, float y1)
{
    if (render_handler* handler = current())
        handler->draw_rect(x0, y0, x1, y1);
}

void begin_submit_mask()
{
    if (render_handler* handler = current())
        handler->begin_submit_mask();
}

void end_submit_mask()
{
    if (render_handler* handler = current())
        handler->end_submit_mask();
}

void disable_mask()
{
    if (render_handler* handler = current())
        handler->disable_mask();
}

void set_viewport(int x, int y, int width, int height)
{
    if (render_handler* handler = current())
        handler->set_viewport(x, y, width, height);
}

// The limits come as x pair, then y pair, as in begin_display and not as in swf_rect::set_to.
void draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max)
{
    if (render_handler* handler = current())
        handler->draw_background(color, x_min, x_max, y_min, y_max);
}

void reset_all_texture()
{
    if (render_handler* handler = current())
        handler->reset_all_texture();
}

void mark_one_texture(int id)
{
    if (render_handler* handler = current())
        handler->mark_one_texture(id);
}

void free_all_texture()
{
    if (render_handler* handler = current())
        handler->free_all_texture();
}

// The base class gives this call an empty body, so a handler that does not override it ignores the
// request.
void free_texture(uint32_t id, int64_t bytes)
{
    if (render_handler* handler = current())
        handler->free_texture(id, bytes);
}
