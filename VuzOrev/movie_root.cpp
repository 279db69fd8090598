/*
 * Wraps one main timeline instance and puts around it what the timeline lacks: a clock, a viewport
 * with its pixel scale, and the background of a frame. Playback and layer calls go on to the
 * timeline, while sizes and the frame rate come from the definition. The timeline is set after
 * construction, and the playback and display calls use it unchecked, so it has to be set before
 * them. The layer calls test for it and answer false, null or zero without it. Drawing goes
 * through the engine's global render functions, bracketed by a begin and an end.
 */
#include "VuzOrev/movie_root.h"

#include <algorithm>
#include <cassert>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/vz_math.h"

movie_root::movie_root(movie_def_impl* def) : m_def(def)
{
    assert(def != nullptr);
    set_display_viewport(0, 0, def->get_width(), def->get_height());
}

movie_root::~movie_root()
{
    // Deleting null does nothing, so a root that never received a timeline can be destroyed too.
    // The definition is only borrowed and is left alone.
    delete m_movie;
}

void movie_root::set_root_movie(movie* root_movie)
{
    assert(root_movie != nullptr);
    m_movie = root_movie;
}

float movie_root::get_frame_rate() const
{
    return m_def->get_frame_rate();
}

character* movie_root::get_character(int id)
{
    return m_movie->get_character(id);
}

movie_definition* movie_root::get_movie_definition()
{
    // This is the timeline's own answer, not m_def, so unlike the frame rate it needs the timeline
    // set.
    return m_movie->get_movie_definition();
}

int movie_root::get_current_frame() const
{
    return m_movie->get_current_frame();
}

bool movie_root::has_looped() const
{
    return m_movie->has_looped();
}

void movie_root::restart()
{
    m_movie->restart();
}

void movie_root::advance(float delta_seconds)
{
    // The scope lives to the end of the call, so frame 0's tags run inside it as well as the
    // advance.
    const work_scope advancing(current_advance_work());
    if (!m_first_advance_done) {
        m_first_advance_done = true;
        m_movie->execute_frame_tags(0, false);
    }
    // The time is added whether or not the timeline is playing, and neither restart nor goto_frame
    // resets it.
    m_timer += delta_seconds;
    m_movie->advance(delta_seconds);
}

void movie_root::goto_frame(int frame)
{
    const work_scope advancing(current_advance_work());
    m_movie->goto_frame(frame);
}

void movie_root::display()
{
    if (!m_movie->get_visible())
        return;
    display_begin();
    display_end();
}

void movie_root::display_begin()
{
    if (!m_movie->get_visible())
        return;
    const swf_rect& frame = m_def->get_frame_size();
    ::begin_display(m_background_color, m_viewport_x0, m_viewport_y0, m_viewport_width, m_viewport_height,
                    frame.get_x_min(), frame.get_x_max(), frame.get_y_min(), frame.get_y_max());
    ::draw_background(m_background_color, frame.get_x_min(), frame.get_x_max(), frame.get_y_min(),
                      frame.get_y_max());
    // Drawn after the background so that it lies on top. The frame stays open until display_end.
    m_movie->display();
}

void movie_root::display_end()
{
    // The same test as in display_begin keeps the two paired, so visibility must not change
    // between the calls.
    if (m_movie->get_visible())
        ::end_display();
}

void movie_root::set_play_state(bool playing)
{
    m_movie->set_play_state(playing);
}

bool movie_root::get_play_state() const
{
    return m_movie->get_play_state();
}

void movie_root::set_background_alpha(float alpha)
{
    // Clamping comes before the narrowing to a byte: 0.2 gives 51, while 2.0 gives 510 and is held
    // at 255 instead of wrapping to 254.
    m_background_color.m_a = static_cast<uint8_t>(iclamp(frnd(alpha * 255.0f), 0, 255));
}

void movie_root::set_display_viewport(int x0, int y0, int width, int height)
{
    m_viewport_x0 = x0;
    m_viewport_y0 = y0;
    m_viewport_width = width;
    m_viewport_height = height;
    const swf_rect& frame = m_def->get_frame_size();
    // Twips become pixels at 20 to one. A frame of 11000 x 8000 twips is 550 x 400 pixels, so a
    // 1100 x 600 viewport gives scales of 2.0 and 1.5.
    const float scale_x = width / (frame.width() / 20.0f);
    const float scale_y = height / (frame.height() / 20.0f);
    // The larger axis wins, 2.0 in that example. The value is worked out only here, so a frame
    // size changed later counts from the next viewport call.
    m_pixel_scale = std::max(scale_x, scale_y);
    ::set_viewport(x0, y0, width, height);
}

void movie_root::set_visible(bool visible)
{
    m_movie->set_visible(visible);
}

bool movie_root::get_visible() const
{
    return m_movie->get_visible();
}

bool movie_root::get_frame_rgn(float& x_min, float& y_min, float& x_max, float& y_max)
{
    // Read from the definition alone, so the viewport and the timeline have no effect on it.
    const swf_rect& frame = m_def->get_frame_size();
    x_min = frame.get_x_min();
    y_min = frame.get_y_min();
    x_max = frame.get_x_max();
    y_max = frame.get_y_max();
    return true;
}

bool movie_root::calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max)
{
    // Without a timeline the four outputs are left as the caller had them.
    return m_movie != nullptr && m_movie->calc_my_layer_rgn(x_min, y_min, x_max, y_max);
}

bool movie_root::get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max)
{
    return m_movie != nullptr && m_movie->get_my_layer_rgn(name, x_min, y_min, x_max, y_max);
}

display_info* movie_root::get_my_layer_info(const char* name)
{
    return m_movie != nullptr ? m_movie->get_my_layer_info(name) : nullptr;
}

void movie_root::set_my_layer_info(const char* name, const display_info* info)
{
    if (m_movie != nullptr)
        m_movie->set_my_layer_info(name, info);
}

void movie_root::offset_my_layer(const char* name, int dx, int dy)
{
    if (m_movie != nullptr)
        m_movie->offset_my_layer(name, dx, dy);
}

void movie_root::hide_my_layer(const char* name, bool visible)
{
    if (m_movie != nullptr)
        m_movie->hide_my_layer(name, visible);
}

int movie_root::get_my_layer_count()
{
    return m_movie != nullptr ? m_movie->get_my_layer_count() : 0;
}

const char* movie_root::get_my_layer_name(int index)
{
    return m_movie != nullptr ? m_movie->get_my_layer_name(index) : nullptr;
}

void movie_root::add_my_layer_mask(const char* name, float* points, int count)
{
    if (m_movie != nullptr)
        m_movie->add_my_layer_mask(name, points, count);
}

void movie_root::clear_my_layer_mask(const char* name)
{
    if (m_movie != nullptr)
        m_movie->clear_my_layer_mask(name);
}

void movie_root::gen_my_layer_mask(float* points, int count)
{
    if (m_movie != nullptr)
        m_movie->gen_my_layer_mask(points, count);
}

void movie_root::del_my_layer_mask()
{
    if (m_movie != nullptr)
        m_movie->del_my_layer_mask();
}

display_list* movie_root::get_my_layer_dlist()
{
    return m_movie != nullptr ? m_movie->get_my_layer_dlist() : nullptr;
}
