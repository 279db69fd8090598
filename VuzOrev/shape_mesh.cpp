#include "VuzOrev/shape_mesh.h"

#include <cassert>
#include <map>
#include <memory>

#include "VuzOrev/fill_style.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/shape_tri_stripper.h"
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
    shape->tesselate(error_tolerance, &accepter);
    accepter.flush();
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
