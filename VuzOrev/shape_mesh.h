// A shape tessellated for one error tolerance: one triangle strip per fill
// style and the polylines of its stroked paths, in the shape's twips. Built
// once by shape_character_def for a scale band and immutable afterwards;
// owned by the shape's mesh cache. One thread.
#pragma once

#include <vector>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_point.h"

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
    // Bounds of the strip's points; false when it has none.
    bool calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max) const;
    const std::vector<float>& get_triangle_strip() const { return m_triangle_strip; }

private:
    std::vector<float> m_triangle_strip;
};

class shape_line_strip
{
public:
    shape_line_strip(int style, const swf_point* points, int count);
    int get_style() const { return m_style; }
    void display(const base_line_style& style, float ratio) const;

private:
    int m_style;
    std::vector<float> m_coords;
};

class shape_mesh_set
{
public:
    // Tessellates the shape within error_tolerance (positive) twips.
    shape_mesh_set(const shape_tesselating* shape, float error_tolerance);

    float get_error_tolerance() const { return m_error_tolerance; }
    // Index: 0-based fill style.
    const std::vector<shape_mesh>& get_meshes() const { return m_meshes; }
    // Draws the meshes with their fill styles, then the lines; meshes and
    // lines whose style the lists do not hold are skipped.
    void display(const swf_matrix& m, const swf_cxform& cx, const std::vector<fill_style>& fills,
                 const std::vector<line_style>& lines, const swf_color& color) const;
    // Union of the meshes' bounds, each mapped by m through its two corners.
    bool calc_my_layer_rgn(const swf_matrix& m, float pixel_scale, float& x_min, float& y_min, float& x_max,
                           float& y_max) const;

    // For the tessellation: the strip of a fill style, a polyline of a line style.
    void set_tri_strip(int style, const swf_point* points, int count);
    void add_line_strip(int style, const swf_point* points, int count);

private:
    float m_error_tolerance;
    std::vector<shape_mesh> m_meshes;
    std::vector<shape_line_strip> m_line_strips;
};
