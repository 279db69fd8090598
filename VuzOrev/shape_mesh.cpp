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

// Bounds (in the shape's twips) mapped onto the stage by m.
swf_rect on_stage(const swf_matrix& m, const swf_rect& bound)
{
    swf_rect mapped;
    mapped.enclose_transformed_rect(m, bound);
    return mapped;
}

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
    m_bound.set_null();
    m_area = 0;
    m_extent = 0;
    for (int i = 0; i < count; ++i)
        m_bound.expand_to_point(points[i].m_x, points[i].m_y);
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

shape_line_strip::shape_line_strip(int style, const swf_point* points, int count)
    : m_style(style), m_coords(flatten(points, count))
{
    assert(style >= 0 && points != nullptr && count > 1);
    m_bound.enclose_point(points[0].m_x, points[0].m_y);
    for (int i = 1; i < count; ++i) {
        m_length += std::hypot(points[i].m_x - points[i - 1].m_x, points[i].m_y - points[i - 1].m_y);
        m_bound.expand_to_point(points[i].m_x, points[i].m_y);
    }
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
    for (size_t style = 0; style < m_meshes.size(); ++style) {
        if (m_meshes[style].get_vertex_count() > 0)
            m_filled.push_back(static_cast<int>(style));
    }
    m_bytes += static_cast<int64_t>(m_meshes.capacity() * sizeof(shape_mesh) + m_filled.capacity() * sizeof(int) +
                                    m_line_strips.capacity() * sizeof(shape_line_strip));
    for (const shape_mesh& mesh : m_meshes)
        m_bytes += static_cast<int64_t>(mesh.get_triangle_strip().capacity() * sizeof(float));
    for (const shape_line_strip& strip : m_line_strips)
        m_bytes += static_cast<int64_t>(strip.get_coords().capacity() * sizeof(float));
}

bool shape_mesh_set::take_draw(const swf_matrix& m, float pixel_scale, const std::vector<line_style>& lines) const
{
    frame_budget& budget = current_frame_budget();
    work_meter& work = current_work();
    // Screen pixels per twip, along a side and over an area.
    const double side = static_cast<double>(m.get_max_scale()) * pixel_scale / 20;
    const double area = std::fabs(static_cast<double>(m.get_determinant())) * pixel_scale * pixel_scale / 400;
    int64_t edges = 0;
    double extent = 0;
    double pixels = 0;
    // What lands off the viewport costs no pixels: a background larger
    // than the stage covers the screen once.
    for (int style : m_filled) {
        if (!work.charge(1))
            return false;
        const shape_mesh& mesh = m_meshes[static_cast<size_t>(style)];
        const frame_budget::screen_part part = budget.on_screen(on_stage(m, mesh.get_bound()));
        edges += frame_budget::k_edges_per_call + mesh.get_vertex_count();
        const double triangles = static_cast<double>(std::max<int64_t>(mesh.get_vertex_count() - 2, 0));
        extent += std::min(mesh.get_extent() * side, triangles * part.span);
        pixels += std::min(mesh.get_area() * area, part.pixels);
    }
    for (const shape_line_strip& strip : m_line_strips) {
        if (!work.charge(1))
            return false;
        edges += frame_budget::k_edges_per_call + strip.get_point_count();
        if (static_cast<size_t>(strip.get_style()) >= lines.size())
            continue;
        // A line covers its width, one pixel at least, along its length.
        const double width = std::max(1.0, lines[static_cast<size_t>(strip.get_style())].get_width() * side);
        swf_rect bound = strip.get_bound();
        const float half = static_cast<float>(width / side / 2);
        bound.set_to(bound.get_x_min() - half, bound.get_y_min() - half, bound.get_x_max() + half,
                     bound.get_y_max() + half);
        const frame_budget::screen_part part = budget.on_screen(on_stage(m, bound));
        const double length = strip.get_length() * side;
        extent += std::min(length, static_cast<double>(strip.get_point_count() - 1) * part.span);
        pixels += std::min(length * width, part.pixels);
    }
    // A scale no page needs must not overflow the count (nor a NaN pass).
    const double tiles = extent / frame_budget::k_tile_side;
    const double cap = static_cast<double>(frame_budget::k_max_edges);
    return budget.take_draw(edges + static_cast<int64_t>(tiles < cap ? tiles : cap), pixels);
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
    work_meter& work = current_work();
    set_matrix(m);
    set_cxform(cx);
    set_color(color);
    for (int style : m_filled) {
        if (static_cast<size_t>(style) >= fills.size())
            break;
        if (!work.charge(1))
            return;
        m_meshes[static_cast<size_t>(style)].display(fills[static_cast<size_t>(style)], 1.0f);
    }
    for (const shape_line_strip& strip : m_line_strips) {
        if (!work.charge(1))
            return;
        if (static_cast<size_t>(strip.get_style()) < lines.size())
            strip.display(lines[static_cast<size_t>(strip.get_style())], 1.0f);
    }
}

bool shape_mesh_set::calc_my_layer_rgn(const swf_matrix& m, float, float& x_min, float& y_min, float& x_max,
                                       float& y_max) const
{
    work_meter& work = current_work();
    layer_region region;
    for (int style : m_filled) {
        if (!work.charge(1))
            break;
        const swf_rect& bound = m_meshes[static_cast<size_t>(style)].get_bound();
        swf_point low, high;
        m.transform(&low, swf_point(bound.get_x_min(), bound.get_y_min()));
        m.transform(&high, swf_point(bound.get_x_max(), bound.get_y_max()));
        region.add(low.m_x, low.m_y, high.m_x, high.m_y);
    }
    return region.get(x_min, y_min, x_max, y_max);
}
