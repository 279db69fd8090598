// One DefineShape, DefineShape2 or DefineShape3 tag, or one glyph outline of
// a font: the outline as paths of edges in twips with the shape's fill and
// line styles. Shapes are drawn from meshes, not from outlines: the first
// draw or region query at a scale tessellates the outline into a
// shape_mesh_set for that error tolerance, which later frames at a similar
// scale reuse (every placement of the shape shares it) while the context's
// mesh cache (mesh_cache.h) keeps it. The tessellation is charged to the
// operation's meter, drawing to the frame's budget (frame_budget.h). The
// definition owns its mesh sets; it lives in the engine context's set. One
// thread.
//
//   SHAPEWITHSTYLE = [bounds:RECT FILLSTYLEARRAY LINESTYLEARRAY]
//                    fill_bits:u4 line_bits:u4 *SHAPERECORD end:SHAPERECORD
//   SHAPERECORD    = edge:1=1 straight:1 ( num_bits:u4 (general:1 dx dy
//                                          | vertical:1 (dy | dx))
//                                        | control dx dy, anchor dx dy )
//                  | edge:1=0 new_styles:1 line:1 fill1:1 fill0:1 move_to:1
//                    [move_bits:u5 x y] [fill0] [fill1] [line]
//                    [FILLSTYLEARRAY LINESTYLEARRAY fill_bits:u4 line_bits:u4]
//                  ; all five flags 0 ends the shape
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VuzOrev/character_def.h"
#include "VuzOrev/fill_style.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/swf_rect.h"

class mesh_cache;
class movie_definition_sub;
class shape_mesh_set;
class swf_color;
class swf_cxform;
class swf_matrix;
class swf_stream;
class trapezoid_accepter;

// Anything the tessellator can be fed from.
class shape_tesselating
{
public:
    virtual ~shape_tesselating() = default;
    virtual void tesselate(float error_tolerance, trapezoid_accepter* accepter) const = 0;
};

// A quadratic edge in absolute twips; a straight one has its control point
// at the middle of the segment.
class shape_edge
{
public:
    shape_edge(float cx, float cy, float ax, float ay, bool curve)
        : m_cx(cx), m_cy(cy), m_ax(ax), m_ay(ay), m_curve(curve)
    {
    }
    void tesselate_curve() const;
    bool is_straight() const { return m_cx == m_ax && m_cy == m_ay; }
    bool operator==(const shape_edge& e) const
    {
        return m_cx == e.m_cx && m_cy == e.m_cy && m_ax == e.m_ax && m_ay == e.m_ay && m_curve == e.m_curve;
    }

    float m_cx, m_cy;
    float m_ax, m_ay;
    bool m_curve;
};

// Edges drawn with one set of styles (1-based indices, 0 none). A path with
// the new-shape flag carries no edges: it separates the sub-shapes of a
// new-styles record.
class shape_path
{
public:
    void reset(float x, float y, int fill0, int fill1, int line);
    bool is_empty() const { return m_edges.empty(); }
    bool operator==(const shape_path& p) const
    {
        return m_fill0 == p.m_fill0 && m_fill1 == p.m_fill1 && m_line == p.m_line && m_ax == p.m_ax &&
               m_ay == p.m_ay && m_edges == p.m_edges && m_new_shape == p.m_new_shape;
    }

    int m_fill0 = 0;
    int m_fill1 = 0;
    int m_line = 0;
    float m_ax = 0;
    float m_ay = 0;
    std::vector<shape_edge> m_edges;
    bool m_new_shape = false;
};

class shape_character_def : public character_def, public shape_tesselating
{
public:
    shape_character_def();
    ~shape_character_def() override;

    // The tag body (with_style) or a glyph outline (without: its line style
    // indices are dropped, glyphs are only filled).
    void read(swf_stream* in, int tag_type, bool with_style, movie_definition_sub* m);

    const char* get_tag_name() override { return "shape_character"; }
    void display(character* instance) override;
    // Draws with the given styles (static text brings its own).
    void display(const swf_matrix& m, const swf_cxform& cx, float pixel_scale, const std::vector<fill_style>& fills,
                 const std::vector<line_style>& lines, const swf_color& color);
    bool calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max, float& y_max) override;
    bool calc_my_layer_rgn(const swf_matrix& m, float pixel_scale, float& x_min, float& y_min, float& x_max,
                           float& y_max);
    // Makes sure a mesh set suits this scale.
    void pre_calc_my_layer_rgn(const swf_matrix& m, float pixel_scale);
    // Tests against the bounds only.
    bool point_test_local(float x, float y) override;

    void tesselate(float error_tolerance, trapezoid_accepter* accepter) const override;
    const swf_rect& get_bound() const { return m_bound; }
    // Start points and anchors of every path.
    void compute_bound(swf_rect* r) const;
    // Whether other has the same paths, edge for edge; shapes of the same
    // outline have the same hash.
    bool has_same_outline(const shape_character_def& other) const;
    uint32_t outline_hash() const;
    const std::vector<shape_path>& get_paths() const { return m_paths; }
    const std::vector<fill_style>& get_fill_styles() const { return m_fill_styles; }
    const std::vector<line_style>& get_line_styles() const { return m_line_styles; }
    int get_mesh_set_count() const { return static_cast<int>(m_cached_meshes.size()); }
    // Orders the cache by tolerance, largest first.
    void sort_and_clean_meshes() const;
    // The mesh cache drops one of the sets: it is deleted.
    void drop_mesh_set(const shape_mesh_set* set);

private:
    swf_rect m_bound;
    std::vector<fill_style> m_fill_styles;
    std::vector<line_style> m_line_styles;
    std::vector<shape_path> m_paths;
    mutable std::vector<std::unique_ptr<shape_mesh_set>> m_cached_meshes;
    // The cache that holds the sets, once one does.
    mesh_cache* m_cache = nullptr;
    // A set the page's memory could not keep, held while it is used once.
    std::unique_ptr<shape_mesh_set> m_unkept;

    // The cached set for this scale, made when none suits (then kept if
    // the cache can hold it, else in m_unkept); null for none.
    shape_mesh_set* select_mesh_set(const swf_matrix& m, float pixel_scale);
    // Notes on the page that the outline was cut short, when its set was.
    static void note_if_cut(const shape_mesh_set& set);
};
