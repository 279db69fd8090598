/*
 * Parses a shape's bit-packed records into paths of edges, and at draw time serves them as mesh
 * sets kept per error tolerance. read() fills the style lists and m_paths; tesselate() later
 * replays those paths to the tesselator at a given tolerance. Drawing and the layer region
 * functions go through select_mesh_set(), which finds a set fine enough for the current scale or
 * makes one. Kept sets are owned here but also registered in the mesh cache, so the destructor
 * takes them out of it. A set the cache refuses lives in m_unkept until the calling function is
 * done with it.
 */
#include "VuzOrev/shape_character_def.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VuzOrev/character.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/shape_mesh.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/tesselate.h"
#include "VuzOrev/vz_log.h"

namespace {

// An edge as read, with room for the list's growth and for the mesh drawing
// makes of it.
constexpr int64_t k_edge_bytes = 4 * sizeof(shape_edge);

// Bits of the five-bit field that opens a style change. A field with no bit set ends the outline;
// otherwise the parts present follow in the order move, fill0, fill1, line, new styles.
enum style_change_flags
{
    k_move_to = 0x01,
    k_fill0 = 0x02,
    k_fill1 = 0x04,
    k_line = 0x08,
    k_new_styles = 0x10,
};

// Reads the shape records into paths; the pen and the style bases carry
// from record to record. Glyph outlines are only ever filled: their line
// style indices are read and dropped.
class shape_record_reader
{
public:
    // The style lists and paths are references to the caller's, so styles met in the middle of an
    // outline are appended to the same lists.
    shape_record_reader(swf_stream* in, int tag_type, movie_definition_sub* m, std::vector<fill_style>& fills,
                        std::vector<line_style>& lines, std::vector<shape_path>& paths, bool stroked)
        : m_in(in), m_tag_type(tag_type), m_def(m), m_fills(fills), m_lines(lines), m_paths(paths),
          m_stroked(stroked)
    {
    }

    void read()
    {
        read_bit_counts();
        // Past the page's budget or the operation's work the outline ends
        // where it is.
        work_meter& work = current_work();
        // The order of the tests matters: work is charged before a record is read, so a refused
        // charge reads nothing, while the budget is looked at afterwards, so the record that
        // spends it is still kept.
        while (work.charge(k_read_shape_record_turns) && read_record() && !current_page_budget().is_spent()) {
        }
        // No later record closes the last path, so it is added here; one without edges is dropped.
        if (m_path.is_empty())
            return;
        if (get_replace_img() != nullptr)
            outline_replace_image();
        add_path(m_path);
    }

private:
    swf_stream* m_in;
    int m_tag_type;
    movie_definition_sub* m_def;
    std::vector<fill_style>& m_fills;
    std::vector<line_style>& m_lines;
    std::vector<shape_path>& m_paths;
    const bool m_stroked;
    shape_path m_path;
    // The pen, in absolute coordinates; edge records hold only offsets from it.
    float m_x = 0;
    float m_y = 0;
    // Widths of the style indices in the stream. At 0 the stream holds no index, even where a
    // record's flag is set.
    int m_fill_bits = 0;
    int m_line_bits = 0;
    // Added to nonzero indices, which count from the latest style block, to make them count from
    // the start of the whole list.
    int m_fill_base = 0;
    int m_line_base = 0;

    void read_bit_counts()
    {
        m_fill_bits = static_cast<int>(m_in->read_uint(4));
        m_line_bits = static_cast<int>(m_in->read_uint(4));
        log_msg(" scr: nfb = %d, nlb = %d\n", m_fill_bits, m_line_bits);
    }

    void add_path(const shape_path& path)
    {
        // The budget is charged but not tested here; read() tests it after each record and stops
        // there.
        current_page_budget().take(sizeof(shape_path));
        m_paths.push_back(path);
    }

    // Closes the current path when it has edges, keeping its styles.
    void close_path()
    {
        if (m_path.is_empty())
            return;
        add_path(m_path);
        // The start point is left as it was, so callers set m_ax and m_ay to the pen before new
        // edges are added.
        m_path.m_edges.clear();
    }

    void add_edge(float cx, float cy, float ax, float ay, bool curve)
    {
        current_page_budget().take(k_edge_bytes);
        m_path.m_edges.emplace_back(cx, cy, ax, ay, curve);
        m_x = ax;
        m_y = ay;
    }

    // False at the end record (or where the outline cannot go on).
    bool read_record()
    {
        if (m_in->read_uint(1) == 1) {
            read_edge();
            return true;
        }
        const int flags = static_cast<int>(m_in->read_uint(5));
        if (flags == 0)
            return false;
        if (flags & k_move_to) {
            close_path();
            const int bits = static_cast<int>(m_in->read_uint(5));
            // A move is absolute, not an offset from the pen.
            m_x = static_cast<float>(m_in->read_sint(bits));
            m_y = static_cast<float>(m_in->read_sint(bits));
            m_path.m_ax = m_x;
            m_path.m_ay = m_y;
            log_msg(" scr: moveto %4g %4g\n", m_x, m_y);
        }
        if ((flags & k_fill0) && m_fill_bits > 0) {
            m_path.m_fill0 = read_fill_index();
            log_msg(" scr: fill0 = %d\n", m_path.m_fill0);
        }
        if ((flags & k_fill1) && m_fill_bits > 0) {
            m_path.m_fill1 = read_fill_index();
            log_msg(" scr: fill1 = %d\n", m_path.m_fill1);
        }
        if ((flags & k_line) && m_line_bits > 0) {
            // The index is read for glyphs too, since its bits must be consumed for the next
            // record to start at the right place.
            const int line = read_style_index(m_line_bits, m_line_base);
            m_path.m_line = m_stroked ? line : 0;
            log_msg(" scr: line = %d\n", line);
        }
        if (flags & k_new_styles) {
            // DefineShape has no new styles: what follows cannot be read.
            if (m_tag_type < 22) {
                log_msg("error: new styles in a DefineShape; outline ends here\n");
                return false;
            }
            // New styles are read last, so the indices above were taken with the old bases and bit
            // widths.
            read_new_styles();
        }
        return true;
    }

    // A fill the shape does not hold draws nothing: it is taken as none, so
    // that no mesh is made for it. A glyph is filled with its text's one
    // style.
    int read_fill_index()
    {
        // Example: with 3 styles held and 2 more added, the base is 3 and the list holds 5. Index
        // 2 becomes 5 and stands; index 3 becomes 6 and is taken as 0.
        const int index = read_style_index(m_fill_bits, m_fill_base);
        const int styles = m_stroked ? static_cast<int>(m_fills.size()) : 1;
        return index <= styles ? index : 0;
    }

    int read_style_index(int bits, int base)
    {
        // A path has one set of styles, so the edges so far are closed off under the old ones
        // before the caller stores the new index. The next path starts at the pen.
        close_path();
        m_path.m_ax = m_x;
        m_path.m_ay = m_y;
        const int index = static_cast<int>(m_in->read_uint(bits));
        // Index 0 means no style and must stay 0 whatever the base is.
        return index > 0 ? index + base : 0;
    }

    void read_new_styles()
    {
        log_msg(" scr: more fill styles\n");
        // The styles are reset only when edges were pending. A record that also set an index has
        // already closed the path, so that index is kept.
        if (!m_path.is_empty()) {
            add_path(m_path);
            m_path.m_edges.clear();
            m_path.m_fill0 = m_path.m_fill1 = m_path.m_line = -1;
        }
        // An edgeless marker path: tesselate() ends the current shape at it and begins another.
        shape_path separator;
        separator.m_new_shape = true;
        add_path(separator);
        // The bases are taken before the lists grow: with 3 fills held the base is 3, so index 1
        // becomes 4, the first new fill.
        m_fill_base = static_cast<int>(m_fills.size());
        m_line_base = static_cast<int>(m_lines.size());
        read_fill_styles(&m_fills, m_in, m_tag_type, m_def);
        read_line_styles(&m_lines, m_in, m_tag_type);
        // The new block brings its own index widths, which hold for the records after it.
        read_bit_counts();
    }

    void read_edge()
    {
        const bool straight = m_in->read_uint(1) == 1;
        // The stored width is 2 less than the real one, so offsets take 2 to 17 bits.
        const int bits = 2 + static_cast<int>(m_in->read_uint(4));
        if (straight) {
            float dx = 0;
            float dy = 0;
            // A first bit of 1 gives both offsets. Otherwise a second bit tells a vertical edge
            // (1) from a horizontal one (0), and the other offset stays 0.
            if (m_in->read_uint(1) == 1) {
                dx = static_cast<float>(m_in->read_sint(bits));
                dy = static_cast<float>(m_in->read_sint(bits));
            } else if (m_in->read_uint(1) == 1) {
                dy = static_cast<float>(m_in->read_sint(bits));
            } else {
                dx = static_cast<float>(m_in->read_sint(bits));
            }
            log_msg(" scr: straight edge = %4g %4g - %4g %4g\n", m_x, m_y, m_x + dx, m_y + dy);
            // The midpoint serves as control point, so a straight edge has the same form as a
            // curve: from (0, 0) by (100, 40) the control is (50, 20).
            add_edge(m_x + dx / 2, m_y + dy / 2, m_x + dx, m_y + dy, false);
            return;
        }
        // The control point is relative to the pen, but the anchor is relative to the control
        // point: pen x 10 with offsets 5 and 7 gives control 15 and anchor 22.
        const float cx = m_x + static_cast<float>(m_in->read_sint(bits));
        const float cy = m_y + static_cast<float>(m_in->read_sint(bits));
        const float ax = cx + static_cast<float>(m_in->read_sint(bits));
        const float ay = cy + static_cast<float>(m_in->read_sint(bits));
        log_msg(" scr: curved edge   = %4g %4g - %4g %4g - %4g %4g\n", m_x, m_y, cx, cy, ax, ay);
        add_edge(cx, cy, ax, ay, true);
    }

    // A host picture stands for the page: every outline becomes its frame.
    void outline_replace_image()
    {
        const float w = static_cast<float>(get_replace_img_Cx() / 2.5);
        const float h = static_cast<float>(get_replace_img_Cy() / 2.5);
        m_path.m_edges.clear();
        // The last corner is the origin, where the first edge is taken to start, so the frame
        // closes. With w 200 and h 100 the first edge's midpoint is (100, 0).
        const float corners[][2] = {{w, 0}, {w, h}, {0, h}, {0, 0}};
        float x = 0;
        float y = 0;
        for (const auto& corner : corners) {
            m_path.m_edges.emplace_back((x + corner[0]) / 2, (y + corner[1]) / 2, corner[0], corner[1], false);
            x = corner[0];
            y = corner[1];
        }
    }
};

}  // namespace

void shape_edge::tesselate_curve() const
{
    // Straight edges come through here as well; their control point lies on the line.
    tesselate_add_curve_segment(m_cx, m_cy, m_ax, m_ay);
}

void shape_path::reset(float x, float y, int fill0, int fill1, int line)
{
    m_fill0 = fill0;
    m_fill1 = fill1;
    m_line = line;
    m_ax = x;
    m_ay = y;
    m_edges.clear();
}

shape_character_def::shape_character_def() = default;

shape_character_def::~shape_character_def()
{
    // m_cache is set when the first set is kept, so without it there is nothing to unregister.
    if (m_cache == nullptr)
        return;
    // This runs before the members are destroyed, so the cache is not left with pointers to freed
    // sets.
    for (const std::unique_ptr<shape_mesh_set>& set : m_cached_meshes)
        m_cache->remove(set.get());
}

void shape_character_def::read(swf_stream* in, int tag_type, bool with_style, movie_definition_sub* m)
{
    // Without styles, as for glyphs, the stream has neither bounds nor style lists before the
    // records, and m_bound stays as constructed.
    if (with_style) {
        m_bound.read(in);
        read_fill_styles(&m_fill_styles, in, tag_type, m);
        read_line_styles(&m_line_styles, in, tag_type);
    }
    shape_record_reader(in, tag_type, m, m_fill_styles, m_line_styles, m_paths, with_style).read();
}

void shape_character_def::display(character* instance)
{
    const float pixel_scale = instance->get_parent() != nullptr ? instance->get_parent()->get_pixel_scale() : 1.0f;
    display(instance->get_world_matrix(), instance->get_world_cxform(), pixel_scale, m_fill_styles, m_line_styles,
            instance->get_color());
}

void shape_character_def::display(const swf_matrix& m, const swf_cxform& cx, float pixel_scale,
                                  const std::vector<fill_style>& fills, const std::vector<line_style>& lines,
                                  const swf_color& color)
{
    // A frame already cut makes no more meshes either.
    if (current_frame_budget().is_cut())
        return;
    const shape_mesh_set* set = select_mesh_set(m, pixel_scale);
    // An outline cut short is said once it is drawn: one the frame cannot
    // afford is cut for what it would hand GL.
    if (set != nullptr && set->take_draw(m, pixel_scale, fills, lines)) {
        note_if_cut(*set);
        set->display(m, cx, fills, lines, color);
    }
    // Released only now, since set may point to it.
    m_unkept.reset();
}

shape_mesh_set* shape_character_def::select_mesh_set(const swf_matrix& m, float pixel_scale)
{
    // At matrix scale 1 and pixel scale 1 the error is 20 and max_error 2.0; at matrix scale 4
    // max_error is 0.5. A larger picture thus asks for a finer mesh.
    const float error = 20.0f / m.get_max_scale() / pixel_scale;
    const float max_error = static_cast<float>(error * 0.1);
    // A shape scaled to nothing (or a stage without area) has no mesh to
    // make: tessellating to such a tolerance would never end.
    if (!std::isfinite(max_error) || !(max_error > 0))
        return nullptr;
    mesh_cache& cache = current_mesh_cache();
    for (const std::unique_ptr<shape_mesh_set>& set : m_cached_meshes) {
        const float tolerance = set->get_error_tolerance();
        // The sets run from coarse to fine. Once one is more than three times finer than needed,
        // those after it are finer still, so a new set is made instead.
        if (max_error > tolerance * 3)
            break;
        if (max_error > tolerance) {
            cache.use(set.get());
            return set.get();
        }
    }
    // Made finer than asked, to leave room for some zooming in: for max_error 2.0 the tolerance is
    // 1.5, and the set then serves any max_error above 1.5 and up to 4.5.
    std::unique_ptr<shape_mesh_set> made(new shape_mesh_set(this, max_error * 0.75f));
    if (!cache.add(this, made.get())) {
        // Held here so that the returned pointer stays valid; the callers reset m_unkept when they
        // are done.
        m_unkept = std::move(made);
        return m_unkept.get();
    }
    m_cache = &cache;
    m_cached_meshes.push_back(std::move(made));
    // Taken before sorting, while the new set is still last. Sorting moves the owning pointers,
    // not the sets, so this one stays good.
    shape_mesh_set* kept = m_cached_meshes.back().get();
    sort_and_clean_meshes();
    return kept;
}

void shape_character_def::sort_and_clean_meshes() const
{
    // Coarsest first, the order the early break in select_mesh_set() relies on. Nothing is erased
    // here.
    std::stable_sort(m_cached_meshes.begin(), m_cached_meshes.end(),
                     [](const std::unique_ptr<shape_mesh_set>& a, const std::unique_ptr<shape_mesh_set>& b) {
                         return a->get_error_tolerance() > b->get_error_tolerance();
                     });
}

// Destroys the set, so pointers to it end here. A set that is not held is ignored, and the cache
// is not told.
void shape_character_def::drop_mesh_set(const shape_mesh_set* set)
{
    const auto dropped = std::find_if(m_cached_meshes.begin(), m_cached_meshes.end(),
                                      [set](const std::unique_ptr<shape_mesh_set>& held) { return held.get() == set; });
    if (dropped != m_cached_meshes.end())
        m_cached_meshes.erase(dropped);
}

void shape_character_def::note_if_cut(const shape_mesh_set& set)
{
    if (set.is_cut())
        current_frame_budget().note("more edges than an outline tessellates");
}

void shape_character_def::pre_calc_my_layer_rgn(const swf_matrix& m, float pixel_scale)
{
    // The result is not needed here: the call makes sure a set for this scale exists, if the cache
    // will keep it.
    if (const shape_mesh_set* set = select_mesh_set(m, pixel_scale))
        note_if_cut(*set);
    m_unkept.reset();
}

bool shape_character_def::calc_my_layer_rgn(const swf_matrix& m, float pixel_scale, float& x_min, float& y_min,
                                            float& x_max, float& y_max)
{
    if (const shape_mesh_set* set = select_mesh_set(m, pixel_scale))
        note_if_cut(*set);
    layer_region region;
    const auto add = [&](const shape_mesh_set& set) {
        float a, b, c, d;
        if (set.calc_my_layer_rgn(m, pixel_scale, a, b, c, d))
            region.add(a, b, c, d);
    };
    // The region joins all kept sets, not just the one selected above. That one is either among
    // them or in m_unkept, so it is added once.
    for (const std::unique_ptr<shape_mesh_set>& set : m_cached_meshes)
        add(*set);
    if (m_unkept != nullptr)
        add(*m_unkept);
    m_unkept.reset();
    return region.get(x_min, y_min, x_max, y_max);
}

bool shape_character_def::calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max,
                                            float& y_max)
{
    const float pixel_scale = instance->get_parent() != nullptr ? instance->get_parent()->get_pixel_scale() : 1.0f;
    return calc_my_layer_rgn(instance->get_world_matrix(), pixel_scale, x_min, y_min, x_max, y_max);
}

bool shape_character_def::point_test_local(float x, float y)
{
    // Tests the bounding box alone, so a point in an empty corner of the shape counts as inside.
    return m_bound.point_test(x, y);
}

void shape_character_def::tesselate(float error_tolerance, trapezoid_accepter* accepter) const
{
    tesselate_begin_shape(accepter, error_tolerance);
    for (const shape_path& path : m_paths) {
        if (path.m_new_shape) {
            tesselate_end_shape();
            tesselate_begin_shape(accepter, error_tolerance);
            continue;
        }
        // Stored styles count from 1 with 0 for none; the tesselator gets them from 0 with -1 for
        // none, so fill 3 is passed as 2.
        tesselate_begin_path(path.m_fill0 - 1, path.m_fill1 - 1, path.m_line - 1, path.m_ax, path.m_ay);
        for (const shape_edge& edge : path.m_edges)
            edge.tesselate_curve();
        tesselate_end_path();
    }
    tesselate_end_shape();
}

// Covers path starts and anchors; control points are not taken in.
void shape_character_def::compute_bound(swf_rect* r) const
{
    r->set_null();
    for (const shape_path& path : m_paths) {
        r->expand_to_point(path.m_ax, path.m_ay);
        for (const shape_edge& edge : path.m_edges)
            r->expand_to_point(edge.m_ax, edge.m_ay);
    }
}

bool shape_character_def::has_same_outline(const shape_character_def& other) const
{
    // Compares the paths alone; the contents of the style lists and the bounds play no part.
    return m_paths == other.m_paths;
}

uint32_t shape_character_def::outline_hash() const
{
    // FNV-1a over the path starts and edge anchors.
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        hash = (hash ^ bits) * 16777619u;
    };
    // Control points are not mixed in, so curves with equal anchors but different bends share a
    // hash. An equal hash only suggests a match, which has_same_outline() can settle.
    for (const shape_path& path : m_paths) {
        mix(path.m_ax);
        mix(path.m_ay);
        for (const shape_edge& edge : path.m_edges) {
            mix(edge.m_ax);
            mix(edge.m_ay);
        }
    }
    return hash;
}
