#include "VuzOrev/shape_mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/fill_style.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/page_budget.h"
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

// A trapezoid of the tessellation: chained into its style's strip, the
// strips joined and the joined strip copied into its mesh with its bounds
// and area. Measured in a Release build on
// repro-85000-coincident-squares-at-31-scale-bands, a region query making
// 2.6 million in 1.07 s (405 ns; the cheapest turn 2.6 ns).
constexpr int64_t k_trapezoid_turns = 160;

// A point of a line measured for the frame: mapped onto the stage and its
// segment clipped to the viewport. Measured in a Release build on
// repro-100000-short-segments-at-20-depths: 4 million points, 69 ms
// (17 ns).
constexpr int64_t k_line_point_turns = 8;
// A point of a mesh measured for the frame: mapped onto the stage and its
// triangle's box clipped to the viewport. Measured as a line's point.
constexpr int64_t k_mesh_point_turns = k_line_point_turns;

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

// What chaining a trapezoid holds until the set is made, at most: a strip
// of its own with its entry by its end edge, and its points twice more as
// the strips are joined and copied into the mesh. Past a first block, which
// any outline may take, counted in the page's memory a block at a time.
constexpr int64_t k_trapezoid_bytes = 256;
constexpr int64_t k_trapezoids_a_block = 4096;

// Collects the tessellation of one shape: trapezoids chained per fill
// style, polylines straight into the set.
class mesh_accepter : public trapezoid_accepter
{
public:
    explicit mesh_accepter(shape_mesh_set* set) : m_set(set) {}
    ~mesh_accepter() override { current_page_budget().give_back_memory(m_held); }

    // Past the operation's work, or what the page's memory holds, the
    // rest of the outline is dropped.
    void accept_trapezoid(int style, const trapezoid& tr) override
    {
        if (!current_work().charge(k_trapezoid_turns) || !hold_room())
            return;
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
    int64_t m_trapezoids = 0;
    int64_t m_held = 0;

    bool hold_room()
    {
        if (++m_trapezoids % k_trapezoids_a_block != 0)
            return true;
        const int64_t bytes = k_trapezoids_a_block * k_trapezoid_bytes;
        if (!current_page_budget().take_spare_memory(bytes)) {
            tesselate_limit_work(0);
            return false;
        }
        m_held += bytes;
        return true;
    }
};

}  // namespace

void shape_mesh::set_tri_strip(const swf_point* points, int count)
{
    m_triangle_strip = flatten(points, count);
    m_bound.set_null();
    m_triangles = 0;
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
        if (cross == 0)
            continue;
        const double width = std::max({a.m_x, b.m_x, c.m_x}) - std::min({a.m_x, b.m_x, c.m_x});
        const double height = std::max({a.m_y, b.m_y, c.m_y}) - std::min({a.m_y, b.m_y, c.m_y});
        ++m_triangles;
        m_area += std::fabs(cross) / 2;
        m_extent += width + height;
    }
}

frame_budget::screen_part shape_mesh::on_screen(const swf_matrix& m, const frame_budget& budget) const
{
    frame_budget::screen_part covered;
    const std::vector<float>& strip = m_triangle_strip;
    swf_point corners[3];
    for (size_t i = 0; i + 1 < strip.size(); i += 2) {
        corners[0] = corners[1];
        corners[1] = corners[2];
        m.transform(&corners[2], swf_point(strip[i], strip[i + 1]));
        if (i < 4)
            continue;
        const frame_budget::screen_part part = budget.triangle_on_screen(corners[0], corners[1], corners[2]);
        // A triangle without area is dropped before it is rasterised.
        if (!(part.pixels > 0))
            continue;
        covered.pixels += part.pixels;
        covered.span += part.span;
    }
    return covered;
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

bool shape_mesh_set::take_draw(const swf_matrix& m, float pixel_scale, const std::vector<fill_style>& fills,
                               const std::vector<line_style>& lines) const
{
    frame_budget& budget = current_frame_budget();
    work_meter& work = current_work();
    // Screen pixels per twip, along a side and over an area.
    const double side = static_cast<double>(m.get_max_scale()) * pixel_scale / 20;
    const double area = std::fabs(static_cast<double>(m.get_determinant())) * pixel_scale * pixel_scale / 400;
    double edges = 0;
    double raster = 0;
    // What lands off the viewport costs no pixels: a background larger
    // than the stage covers the screen once.
    for (int style : m_filled) {
        if (!work.charge(1))
            return false;
        const shape_mesh& mesh = m_meshes[static_cast<size_t>(style)];
        const frame_budget::screen_part part = budget.on_screen(on_stage(m, mesh.get_bound()));
        const double triangles = static_cast<double>(mesh.get_triangle_count());
        // Gradients and bitmaps sample a texture.
        const bool textured = static_cast<size_t>(style) < fills.size() &&
                              fills[static_cast<size_t>(style)].get_type() != fill_style::FILL_SOLID;
        // Triangles of crossing edges overlap, and their pixels pass the
        // mesh's box on screen: those of a mesh covering more than that
        // part of its box are counted one by one.
        frame_budget::screen_part covered;
        covered.pixels = mesh.get_area() * area;
        covered.span = std::min(mesh.get_extent() * side, triangles * part.span);
        if (covered.pixels > part.pixels) {
            if (!work.charge(mesh.get_vertex_count() * k_mesh_point_turns))
                return false;
            covered = mesh.on_screen(m, budget);
        }
        edges += static_cast<double>(mesh.get_vertex_count()) * k_vertex_turns + triangles * k_triangle_turns;
        raster += covered.span * k_span_turns + covered.pixels * (textured ? k_textured_pixel_turns : k_pixel_turns);
    }
    // Every segment of a line is a quad of its own at the width GL draws:
    // where segments overlap, each covers its pixels.
    for (const shape_line_strip& strip : m_line_strips) {
        const std::vector<float>& coords = strip.get_coords();
        const int64_t points = static_cast<int64_t>(coords.size() / 2);
        if (!work.charge(points * k_line_point_turns))
            return false;
        edges += static_cast<double>(points) * k_vertex_turns +
                 static_cast<double>(points - 1) * k_line_segment_turns;
        if (static_cast<size_t>(strip.get_style()) >= lines.size())
            continue;
        const float width = budget.line_width(lines[static_cast<size_t>(strip.get_style())].get_width(), m);
        swf_point from;
        m.transform(&from, swf_point(coords[0], coords[1]));
        for (size_t i = 2; i + 1 < coords.size(); i += 2) {
            swf_point to;
            m.transform(&to, swf_point(coords[i], coords[i + 1]));
            const frame_budget::screen_part part = budget.segment_on_screen(from, to, width);
            raster += part.span * k_line_span_turns + part.pixels * k_pixel_turns;
            from = to;
        }
    }
    return budget.take_gl(frame_budget::gl_edges, edges) && budget.take_gl(frame_budget::gl_pixels, raster);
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
