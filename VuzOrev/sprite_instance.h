// A running timeline: the main timeline of a movie or a placed sprite. It
// steps through its definition's frames at the root's frame rate, runs each
// frame's control tags against its own display list, and can jump to a
// frame. The main timeline belongs to its movie_root; placed sprites belong
// to their engine context. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "VuzOrev/character.h"
#include "VuzOrev/display_list.h"

class character_def;
class movie_definition_sub;
class movie_root;

class sprite_instance : public character
{
public:
    sprite_instance(movie_definition_sub* def, movie_root* root, movie* parent, int id);

    // Timeline.
    void advance(float delta_seconds) override;
    void execute_frame_tags(int frame, bool state_only) override;
    // Runs only the remove tags of a frame (undoing it during a seek back).
    void execute_remove_tags(int frame);
    // Jumps to a frame (clamped) and stops.
    void goto_frame(int target_frame) override;
    void restart() override;
    int get_current_frame() const override { return m_current_frame; }
    int get_frame_count() const;
    void set_play_state(bool playing) override;
    bool get_play_state() const override { return m_playing; }
    bool has_looped() const override { return m_has_looped; }
    void display() override;

    // Roots and definitions.
    movie_root* get_root() override { return m_root; }
    // Timelines above this one.
    int nesting_depth() const { return m_nesting_depth; }
    movie_root* get_root_interface() override { return m_root; }
    movie* get_root_movie() override;
    movie_definition* get_movie_definition() override;
    float get_background_alpha() const override;
    float get_pixel_scale() const override;
    void set_background_color(const swf_color& color) override;
    float get_timer() const override;
    bool get_accept_anim_moves() const override { return m_accept_anim_moves; }

    // Display objects.
    character* add_display_object(uint16_t character_id, const char* name, uint16_t depth, const swf_cxform& cxform,
                                  const swf_matrix& matrix, float ratio, uint16_t clip_depth) override;
    void move_display_object(uint16_t depth, bool use_cxform, const swf_cxform& cxform, bool use_matrix,
                             const swf_matrix& matrix, float ratio, uint16_t clip_depth) override;
    void replace_display_object(uint16_t character_id, const char* name, uint16_t depth, bool use_cxform,
                                const swf_cxform& cxform, bool use_matrix, const swf_matrix& matrix, float ratio,
                                uint16_t clip_depth) override;
    void remove_display_object(uint16_t depth) override;
    void remove_display_object(const std::string& name) override;
    int get_id_at_depth(int depth) const;

    // Named layers.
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
    display_list* get_my_layer_dlist() override { return &m_display_list; }

private:
    movie_definition_sub* m_def;
    movie_root* m_root;
    display_list m_display_list;
    bool m_playing = true;
    int m_current_frame = 0;
    int m_next_frame = 0;
    float m_time_remainder = 0;
    bool m_update_frame = true;
    bool m_has_looped = false;
    bool m_accept_anim_moves = true;

    // Timelines nested deeper than this place nothing more.
    static constexpr int k_max_nesting_depth = 64;
    const int m_nesting_depth;

    // The definition of a character id; null (logged) for an unknown id.
    character_def* find_definition(uint16_t character_id, const char* caller);
    // A new, named instance of cdef for this timeline; null (logged) when
    // timelines are nested too deep or the engine holds too many instances.
    character* make_instance(character_def* cdef, uint16_t character_id, const char* name);
};
