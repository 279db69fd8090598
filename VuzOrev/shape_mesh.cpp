#include "VuzOrev/shape_mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/fill_style.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/shape_tri_stripper.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/tesselate.h"

namespace {

// Style indices come from file data: a shape cannot have more styles than
// its style arrays can declare, and strips beyond these are dropped.
constexpr int k_max_fill_styles = 10000;
constexpr int k_max_line_styles = 1000;

std::vector<float> flatten(const swf_point* points, int count)
{
    std::vector<float> coords;
    coords.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        coords.push_back(points[i].m_x);
        coords.push_back(points[i].m_y);
    }
    return coords;
}

// Collects the tessellation of one shape: trapezoids chained per fill
// style, polylines straight into the set.
class mesh_accepter : public trapezoid_accepter
{
public:
    explicit mesh_accepter(shape_mesh_set* set) : m_set(set) {}

    void accept_trapezoid(int style, const trapezoid& tr) override
    {
        std::unique_ptr<shape_tri_stripper>& stripper = m_strippers[style];
        if (!stripper)
            stripper.reset(new shape_tri_stripper());
        stripper->add_trapezoid(swf_point(tr.m_lx0, tr.m_y0), swf_point(tr.m_rx0, tr.m_y0),
                                swf_point(tr.m_lx1, tr.m_y1), swf_point(tr.m_rx1, tr.m_y1));
    }

    void accept_line_strip(int style, const swf_point* points, int count) override
    {
        m_set->add_line_strip(style, points, count);
    }

    void flush()
    {
        for (const auto& entry : m_strippers)
            entry.second->flush(m_set, entry.first);
        m_strippers.clear();
    }

private:
    shape_mesh_set* m_set;
    std::map<int, std::unique_ptr<shape_tri_stripper>> m_strippers;
};

}  // namespace

void shape_mesh::set_tri_strip(const swf_point* points, int count)
{
    m_triangle_strip = flatten(points, count);
    m_area = 0;
    m_extent = 0;
    for (int i = 2; i < count; ++i) {
        const swf_point& a = points[i - 2];
        const swf_point& b = points[i - 1];
        const swf_point& c = points[i];
        const double cross = (static_cast<double>(b.m_x) - a.m_x) * (static_cast<double>(c.m_y) - a.m_y) -
                             (static_cast<double>(b.m_y) - a.m_y) * (static_cast<double>(c.m_x) - a.m_x);
        m_area += std::fabs(cross) / 2;
        m_extent += std::max({a.m_x, b.m_x, c.m_x}) - std::min({a.m_x, b.m_x, c.m_x}) +
                    std::max({a.m_y, b.m_y, c.m_y}) - std::min({a.m_y, b.m_y, c.m_y});
    }
}

void shape_mesh::display(const base_fill_style& style, float ratio) const
{
    if (m_triangle_strip.empty())
        return;
    style.apply(0, ratio);
    draw_mesh_strip(m_triangle_strip.data(), static_cast<int>(m_triangle_strip.size() / 2));
}

bool shape_mesh::calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max) const
{
    layer_region region;
    for (size_t i = 0; i + 1 < m_triangle_strip.size(); i += 2)
        region.add(m_triangle_strip[i], m_triangle_strip[i + 1], m_triangle_strip[i], m_triangle_strip[i + 1]);
    return region.get(x_min, y_min, x_max, y_max);
}

shape_line_strip::shape_line_strip(int style, const swf_point* points, int count)
    : m_style(style), m_coords(flatten(points, count))
{
    assert(style >= 0 && points != nullptr && count > 1);
    for (int i = 1; i < count; ++i)
        m_length += std::hypot(points[i].m_x - points[i - 1].m_x, points[i].m_y - points[i - 1].m_y);
}

void shape_line_strip::display(const base_line_style& style, float ratio) const
{
    style.apply(ratio);
    draw_line_strip(m_coords.data(), static_cast<int>(m_coords.size() / 2), swf_color(0, 0, 0, 255));
}

shape_mesh_set::shape_mesh_set(const shape_tesselating* shape, float error_tolerance)
    : m_error_tolerance(error_tolerance)
{
    mesh_accepter accepter(this);
    tesselate_limit_work(k_max_tesselation_work);
    shape->tesselate(error_tolerance, &accepter);
    const int64_t left = tesselate_work_left();
    tesselate_limit_work(std::numeric_limits<int64_t>::max());
    m_tesselation_work = k_max_tesselation_work - left;
    m_cut = left <= 0;
    accepter.flush();
}

bool shape_mesh_set::take_draw(const swf_matrix& m, float pixel_scale, const std::vector<line_style>& lines) const
{
    // Screen pixels per twip, along a side and over an area.
    const double side = static_cast<double>(m.get_max_scale()) * pixel_scale / 20;
    const double area = std::fabs(static_cast<double>(m.get_determinant())) * pixel_scale * pixel_scale / 400;
    int64_t edges = 0;
    double extent = 0;
    double pixels = 0;
    for (const shape_mesh& mesh : m_meshes) {
        if (mesh.get_triangle_strip().empty())
            continue;
        edges += frame_budget::k_edges_per_call + static_cast<int64_t>(mesh.get_triangle_strip().size() / 2);
        extent += mesh.get_extent() * side;
        pixels += mesh.get_area() * area;
    }
    for (const shape_line_strip& strip : m_line_strips) {
        edges += frame_budget::k_edges_per_call + strip.get_point_count();
        const double length = strip.get_length() * side;
        extent += length;
        if (static_cast<size_t>(strip.get_style()) < lines.size())
            pixels += length * std::max(1.0, lines[static_cast<size_t>(strip.get_style())].get_width() * side);
    }
    // A scale no page needs must not overflow the count (nor a NaN pass).
    const double tiles = extent / frame_budget::k_tile_side;
    const double cap = static_cast<double>(frame_budget::k_max_edges);
    return current_frame_budget().take_draw(edges + static_cast<int64_t>(tiles < cap ? tiles : cap), pixels);
}
void shape_mesh_set::set_tri_strip(int style, const swf_point* points, int count)
{
    if (style < 0 || style >= k_max_fill_styles)
        return;
    if (m_meshes.size() < static_cast<size_t>(style) + 1)
        m_meshes.resize(static_cast<size_t>(style) + 1);
    m_meshes[static_cast<size_t>(style)].set_tri_strip(points, count);
}

void shape_mesh_set::add_line_strip(int style, const swf_point* points, int count)
{
    if (style < 0 || style >= k_max_line_styles)
        return;
    m_line_strips.emplace_back(style, points, count);
}

void shape_mesh_set::display(const swf_matrix& m, const swf_cxform& cx, const std::vector<fill_style>& fills,
                             const std::vector<line_style>& lines, const swf_color& color) const
{
    assert(m_error_tolerance > 0);
    set_matrix(m);
    set_cxform(cx);
    set_color(color);
    for (size_t i = 0; i < m_meshes.size() && i < fills.size(); ++i)
        m_meshes[i].display(fills[i], 1.0f);
    for (const shape_line_strip& strip : m_line_strips) {
        if (static_cast<size_t>(strip.get_style()) < lines.size())
            strip.display(lines[static_cast<size_t>(strip.get_style())], 1.0f);
    }
}

bool shape_mesh_set::calc_my_layer_rgn(const swf_matrix& m, float, float& x_min, float& y_min, float& x_max,
                                       float& y_max) const
{
    layer_region region;
    for (const shape_mesh& mesh : m_meshes) {
        float a, b, c, d;
        if (!mesh.calc_my_layer_rgn(a, b, c, d))
            continue;
        swf_point low, high;
        m.transform(&low, swf_point(a, b));
        m.transform(&high, swf_point(c, d));
        region.add(low.m_x, low.m_y, high.m_x, high.m_y);
    }
    return region.get(x_min, y_min, x_max, y_max);
}
