// A shape tessellated for one error tolerance: one triangle strip per fill
// style and the polylines of its stroked paths, in the shape's twips. Built
// once by shape_character_def for a scale band and immutable afterwards;
// owned by the shape's mesh cache. Its tessellation is bounded: an outline
// that needs more work keeps what was made within it. One thread.
#pragma once

#include <cstdint>
#include <vector>

#include "VuzOrev/frame_budget.h"
#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_point.h"
#include "VuzOrev/swf_rect.h"

class base_fill_style;
class base_line_style;
class fill_style;
class line_style;
class shape_tesselating;
class swf_cxform;
class swf_matrix;

// One triangle strip: x, y, x, y ...
class shape_mesh
{
public:
    void set_tri_strip(const swf_point* points, int count);
    void display(const base_fill_style& style, float ratio) const;
    const std::vector<float>& get_triangle_strip() const { return m_triangle_strip; }
    int64_t get_vertex_count() const { return static_cast<int64_t>(m_triangle_strip.size() / 2); }
    // Bounds of the strip's points (null when it has none).
    const swf_rect& get_bound() const { return m_bound; }
    // Over the strip's triangles that have an area (a rasteriser drops the
    // others): their count, and sums in twips of their areas and of their
    // bounds' widths plus heights (what a rasteriser walks along their
    // edges).
    int64_t get_triangle_count() const { return m_triangles; }
    double get_area() const { return m_area; }
    double get_extent() const { return m_extent; }
    // What its triangles cover on the viewport under m, each on its own
    // (they may overlap: a sweep of crossing edges does not split them).
    frame_budget::screen_part on_screen(const swf_matrix& m, const frame_budget& budget) const;

private:
    std::vector<float> m_triangle_strip;
    swf_rect m_bound;
    int64_t m_triangles = 0;
    double m_area = 0;
    double m_extent = 0;
};

class shape_line_strip
{
public:
    shape_line_strip(int style, const swf_point* points, int count);
    int get_style() const { return m_style; }
    // Its points, x, y, x, y ... in twips.
    const std::vector<float>& get_coords() const { return m_coords; }
    void display(const base_line_style& style, float ratio) const;

private:
    int m_style;
    std::vector<float> m_coords;
};

class shape_mesh_set
{
public:
    // The tessellation of one outline, in segments flattened and cut: far
    // beyond any real shape's, and within a fraction of a frame's time.
    static constexpr int64_t k_max_tesselation_work = int64_t(1) << 18;

    // Tessellates the shape within error_tolerance (positive) twips.
    shape_mesh_set(const shape_tesselating* shape, float error_tolerance);

    float get_error_tolerance() const { return m_error_tolerance; }
    // Whether the outline needed more tessellation than a set makes, and
    // was cut.
    bool is_cut() const { return m_cut; }
    // Charges drawing the set under m at pixel_scale, with these styles, to
    // the frame's budget (frame_budget.h): the vertices, triangles, spans
    // and pixels of what lands on the viewport (a textured fill's pixels
    // weighing more; overlapping triangles each their own), every segment
    // of a line at the width GL draws it; false when the frame cannot
    // afford it.
    bool take_draw(const swf_matrix& m, float pixel_scale, const std::vector<fill_style>& fills,
                   const std::vector<line_style>& lines) const;
    // What the set holds in memory.
    int64_t get_bytes() const { return m_bytes; }
    // Index: 0-based fill style.
    const std::vector<shape_mesh>& get_meshes() const { return m_meshes; }
    // Draws the meshes with their fill styles, then the lines; meshes and
    // lines whose style the lists do not hold are skipped. Stops where the
    // frame's meter does.
    void display(const swf_matrix& m, const swf_cxform& cx, const std::vector<fill_style>& fills,
                 const std::vector<line_style>& lines, const swf_color& color) const;
    // Union of the meshes' bounds, each mapped by m through its two corners;
    // stops where the operation's meter does.
    bool calc_my_layer_rgn(const swf_matrix& m, float pixel_scale, float& x_min, float& y_min, float& x_max,
                           float& y_max) const;

    // For the tessellation: the strip of a fill style, a polyline of a line style.
    void set_tri_strip(int style, const swf_point* points, int count);
    void add_line_strip(int style, const swf_point* points, int count);

private:
    float m_error_tolerance;
    bool m_cut = false;
    std::vector<shape_mesh> m_meshes;
    // The fill styles whose meshes have triangles, in order: a shape may
    // declare thousands of styles and fill with one.
    std::vector<int> m_filled;
    std::vector<shape_line_strip> m_line_strips;
    int64_t m_bytes = sizeof(shape_mesh_set);
};
