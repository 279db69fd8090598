// What everything that can be played, drawn and addressed by instance name
// answers: the movie root and every instance on a display list. The
// document player drives the engine only through these operations on the
// root. Rectangles are four floats x_min, y_min, x_max, y_max in twips.
#pragma once

class display_info;
class display_list;
class movie_definition;
class movie_root;
class swf_color;

class movie_interface
{
public:
    movie_interface() = default;
    virtual ~movie_interface() = default;

    movie_interface(const movie_interface&) = delete;
    movie_interface& operator=(const movie_interface&) = delete;

    virtual movie_definition* get_movie_definition() = 0;
    virtual movie_root* get_root() = 0;
    virtual int get_current_frame() const = 0;
    virtual bool has_looped() const = 0;
    virtual void restart() = 0;
    virtual void advance(float delta_seconds) = 0;
    virtual void goto_frame(int frame) = 0;
    virtual void display() = 0;
    virtual void display_begin() = 0;
    virtual void display_end() = 0;
    virtual void set_play_state(bool playing) = 0;
    virtual bool get_play_state() const = 0;
    virtual void set_background_color(const swf_color& color) = 0;
    virtual void set_background_alpha(float alpha) = 0;
    virtual float get_background_alpha() const = 0;
    virtual void set_display_viewport(int x0, int y0, int width, int height) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool get_visible() const = 0;
    virtual void* get_userdata() = 0;
    virtual void set_userdata(void* data) = 0;
    virtual bool get_frame_rgn(float& x_min, float& y_min, float& x_max, float& y_max) = 0;

    // Named layers: the objects of the main timeline addressed by instance
    // name. Unknown names do nothing and answer null or false.
    virtual bool calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max) = 0;
    virtual bool get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max) = 0;
    // A shared record, overwritten by the next call: copy what you need.
    virtual display_info* get_my_layer_info(const char* name) = 0;
    virtual void set_my_layer_info(const char* name, const display_info* info) = 0;
    virtual void offset_my_layer(const char* name, int dx, int dy) = 0;
    virtual void hide_my_layer(const char* name, bool visible) = 0;
    virtual int get_my_layer_count() = 0;
    virtual const char* get_my_layer_name(int index) = 0;
    // Mask polygons (flat x, y lists drawn as triangle strips) on a named
    // sprite, or on the whole timeline with gen/del.
    virtual void add_my_layer_mask(const char* name, float* points, int count) = 0;
    virtual void clear_my_layer_mask(const char* name) = 0;
    virtual void gen_my_layer_mask(float* points, int count) = 0;
    virtual void del_my_layer_mask() = 0;
    virtual display_list* get_my_layer_dlist() = 0;
};
