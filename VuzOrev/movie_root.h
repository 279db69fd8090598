// The root a document player holds for one loaded movie: it owns the main
// timeline instance, the viewport and pixel scale, the background colour and
// the elapsed time, and forwards the timeline and named-layer operations to
// the main timeline. Made by movie_def_impl::create_instance; the definition
// outlives it. One thread.
#pragma once

#include "VuzOrev/movie_interface.h"
#include "VuzOrev/swf_color.h"

class character;
class movie;
class movie_def_impl;

class movie_root : public movie_interface
{
public:
    explicit movie_root(movie_def_impl* def);
    // Deletes the main timeline instance.
    ~movie_root() override;

    // Takes the main timeline instance (not null).
    void set_root_movie(movie* root_movie);
    movie* get_root_movie() { return m_movie; }
    virtual float get_pixel_scale() const { return m_pixel_scale; }
    float get_frame_rate() const;
    character* get_character(int id);
    float get_timer() const { return m_timer; }

    movie_definition* get_movie_definition() override;
    movie_root* get_root() override { return this; }
    int get_current_frame() const override;
    bool has_looped() const override;
    void restart() override;
    // The first call runs frame 0's tags, then the time advances.
    void advance(float delta_seconds) override;
    void goto_frame(int frame) override;
    void display() override;
    void display_begin() override;
    void display_end() override;
    void set_play_state(bool playing) override;
    bool get_play_state() const override;
    void set_background_color(const swf_color& color) override { m_background_color = color; }
    // Alpha 0..1, stored as a byte.
    void set_background_alpha(float alpha) override;
    float get_background_alpha() const override { return m_background_color.m_a / 255.0f; }
    // The viewport in pixels; the pixel scale follows from the frame size.
    void set_display_viewport(int x0, int y0, int width, int height) override;
    void set_visible(bool visible) override;
    bool get_visible() const override;
    void* get_userdata() override { return m_userdata; }
    void set_userdata(void* data) override { m_userdata = data; }
    // The frame rectangle in twips.
    bool get_frame_rgn(float& x_min, float& y_min, float& x_max, float& y_max) override;

    bool calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max) override;
    bool get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max) override;
    display_info* get_my_layer_info(const char* name) override;
    void set_my_layer_info(const char* name, const display_info* info) override;
    void offset_my_layer(const char* name, int dx, int dy) override;
    void hide_my_layer(const char* name, bool visible) override;
    int get_my_layer_count() override;
    const char* get_my_layer_name(int index) override;
    void add_my_layer_mask(const char* name, float* points, int count) override;
    void clear_my_layer_mask(const char* name) override;
    void gen_my_layer_mask(float* points, int count) override;
    void del_my_layer_mask() override;
    display_list* get_my_layer_dlist() override;

private:
    movie_def_impl* m_def;
    movie* m_movie = nullptr;
    int m_viewport_x0 = 0;
    int m_viewport_y0 = 0;
    int m_viewport_width = 1;
    int m_viewport_height = 1;
    float m_pixel_scale = 1.0f;
    swf_color m_background_color{0, 0, 0, 255};
    float m_timer = 0;
    void* m_userdata = nullptr;
    bool m_first_advance_done = false;
};
