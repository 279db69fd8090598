// An instance placed on a timeline's display list: the per-placement state
// (depth, transform, colour transform, tint, ratio, clip depth, instance
// name, visibility) over a definition. Instances are made by the
// definitions' create_character_instance, kept in their engine context's set
// until free_all_resource(), and only forgotten by display lists. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "VuzOrev/movie.h"
#include "VuzOrev/swf_color.h"

class character : public movie
{
public:
    // Either no parent and id -1 (a main timeline), or a parent and id >= 0.
    character(movie* parent, int id);

    int get_current_frame() const override;
    bool has_looped() const override;
    void restart() override {}
    void advance(float) override {}
    void display() override {}
    void set_visible(bool visible) override { m_visible = visible; }
    bool get_visible() const override { return m_visible; }
    display_list* get_my_layer_dlist() override { return nullptr; }
    movie* get_root_movie() override;
    // parent's world x local.
    swf_matrix get_world_matrix() const override;
    swf_cxform get_world_cxform() const override;

    virtual bool point_test(float, float) { return false; }
    // False makes the instance ignore move requests of control tags.
    virtual bool get_accept_anim_moves() const { return true; }

    int get_id() const { return m_id; }
    movie* get_parent() const { return m_parent; }
    int get_depth() const { return m_depth; }
    void set_depth(int depth) { m_depth = depth; }
    const swf_matrix& get_matrix() const { return m_matrix; }
    void set_matrix(const swf_matrix& m) { m_matrix = m; }
    const swf_cxform& get_cxform() const { return m_cxform; }
    void set_cxform(const swf_cxform& cx) { m_cxform = cx; }
    const swf_color& get_color() const { return m_color; }
    void set_color(const swf_color& color) { m_color = color; }
    float get_ratio() const { return m_ratio; }
    void set_ratio(float ratio) { m_ratio = ratio; }
    uint16_t get_clip_depth() const { return m_clip_depth; }
    void set_clip_depth(uint16_t depth) { m_clip_depth = depth; }
    const std::string& get_name() const { return *m_name; }
    // The name is held once in the engine context for every instance that
    // bears it: a page placing a sprite to the instance cap under a long
    // name would otherwise copy it each time.
    void set_name(const char* name);
    void concatenate_matrix(const swf_matrix& m) { m_matrix.concatenate(m); }
    void concatenate_cxform(const swf_cxform& cx) { m_cxform.concatenate(cx); }

private:
    int m_id;
    movie* m_parent;
    const std::string* m_name;
    int m_depth = -1;
    swf_cxform m_cxform;
    swf_color m_color;
    swf_matrix m_matrix;
    float m_ratio = 0;
    uint16_t m_clip_depth = 0;
    bool m_visible = true;
};
