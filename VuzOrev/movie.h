// The base of everything placed on a display list: the default answers of
// movie_interface and the display-object hooks through which control tags
// change a timeline. Only timelines (sprite_instance) override the hooks.
#pragma once

#include <cstdint>
#include <string>

#include "VuzOrev/movie_interface.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"

class character;

// The defaults describe an object without a timeline, frames or layers: setters discard their
// arguments and lookups find nothing. A caller holding a movie pointer must therefore expect null
// from the pointer-returning methods.
class movie : public movie_interface
{
public:
    movie_definition* get_movie_definition() override { return nullptr; }
    movie_root* get_root() override { return nullptr; }
    bool has_looped() const override { return true; }
    void goto_frame(int) override {}
    void display_begin() override {}
    void display_end() override {}
    void set_play_state(bool) override {}
    // Stays false even after set_play_state(true), since the base stores no state.
    bool get_play_state() const override { return false; }
    void set_background_color(const swf_color&) override {}
    void set_background_alpha(float) override {}
    // Likewise fixed: set_background_alpha(0.5f) still leaves 1.0f here.
    float get_background_alpha() const override { return 1.0f; }
    void set_display_viewport(int, int, int, int) override {}
    void* get_userdata() override { return nullptr; }
    void set_userdata(void*) override {}
    // Answers true without writing the four outputs, so a caller has to give them values
    // beforehand. The two layer queries below answer false instead.
    bool get_frame_rgn(float&, float&, float&, float&) override { return true; }
    bool calc_my_layer_rgn(float&, float&, float&, float&) override { return false; }
    bool get_my_layer_rgn(const char*, float&, float&, float&, float&) override { return false; }
    display_info* get_my_layer_info(const char*) override { return nullptr; }
    void set_my_layer_info(const char*, const display_info*) override {}
    void offset_my_layer(const char*, int, int) override {}
    void hide_my_layer(const char*, bool) override {}
    // Agrees with get_my_layer_name: a loop up to this count never asks for a name, which would be
    // null.
    int get_my_layer_count() override { return 0; }
    const char* get_my_layer_name(int) override { return nullptr; }
    void add_my_layer_mask(const char*, float*, int) override {}
    void clear_my_layer_mask(const char*) override {}
    void gen_my_layer_mask(float*, int) override {}
    void del_my_layer_mask() override {}

    virtual movie_root* get_root_interface() { return nullptr; }
    virtual movie* get_root_movie() { return nullptr; }
    virtual float get_pixel_scale() const { return 1.0f; }
    virtual character* get_character(int) { return nullptr; }
    // Identity is the neutral element when transforms are combined, so an object without its own
    // override leaves what is combined with it unchanged.
    virtual swf_matrix get_world_matrix() const { return swf_matrix::identity; }
    virtual swf_cxform get_world_cxform() const { return swf_cxform::identity; }
    virtual void execute_frame_tags(int, bool) {}
    // Places a new instance of the character at the depth; the instance, or
    // null when nothing new was placed.
    virtual character* add_display_object(uint16_t, const char*, uint16_t, const swf_cxform&, const swf_matrix&,
                                          float, uint16_t)
    {
        return nullptr;
    }
    virtual void move_display_object(uint16_t, bool, const swf_cxform&, bool, const swf_matrix&, float, uint16_t) {}
    virtual void replace_display_object(uint16_t, const char*, uint16_t, bool, const swf_cxform&, bool,
                                        const swf_matrix&, float, uint16_t)
    {
    }
    virtual void remove_display_object(uint16_t) {}
    virtual float get_timer() const { return 0; }
    // Removes by name where the other overload takes a number. A subclass that overrides just one
    // of the two hides the other from calls made through the subclass type.
    virtual void remove_display_object(const std::string&) {}
};
