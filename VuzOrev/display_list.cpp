#include "VuzOrev/display_list.h"

#include <algorithm>
#include <cassert>

#include "VuzOrev/character.h"
#include "VuzOrev/display_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/vz_log.h"

namespace {

// Counts the stencil submissions of every display list, so that a list can
// tell whether a nested one (a masked sprite it drew) changed the stencil.
unsigned s_mask_epoch = 0;

// What the stencil holds for the entries one display list draws: the mask
// polygons, when there are any, then the clip masks in the order they were
// submitted. An entry masked like the one before it draws through the same
// stencil; one masked by more masks adds them on top; any other change
// submits again from an empty stencil, as the first entry did. So a mask's
// coverage is made once for a run of entries it masks, not once an entry,
// and the stencil each entry meets is the one a full submission would make.
class mask_coverage
{
public:
    mask_coverage() = default;
    mask_coverage(const mask_coverage&) = delete;
    mask_coverage& operator=(const mask_coverage&) = delete;

    void cover(const std::vector<std::vector<float>>& polygons, const std::vector<character*>& masks)
    {
        const bool with_polygons = !polygons.empty();
        if (!with_polygons && masks.empty()) {
            release();
            return;
        }
        const bool extends = m_submitted && m_epoch == s_mask_epoch && m_polygons == with_polygons &&
                             masks.size() >= m_masks.size() &&
                             std::equal(m_masks.begin(), m_masks.end(), masks.begin());
        if (extends && masks.size() == m_masks.size())
            return;
        const unsigned epoch = ++s_mask_epoch;
        size_t next = m_masks.size();
        if (!extends) {
            release();
            next = 0;
            if (with_polygons) {
                ::begin_submit_mask();
                for (const std::vector<float>& polygon : polygons) {
                    if (!take_polygon(polygon))
                        break;
                    ::draw_vectors(polygon.data(), static_cast<int>(polygon.size()));
                }
            }
        }
        for (; next < masks.size(); ++next) {
            ::begin_submit_mask();
            masks[next]->display();
        }
        // Ended even when the frame was cut meanwhile: the colour writes
        // come back on.
        ::end_submit_mask();
        m_submitted = true;
        m_polygons = with_polygons;
        m_masks = masks;
        // A mask that submitted masks of its own leaves a stencil no one
        // can build on.
        m_epoch = epoch;
    }

    void release()
    {
        if (!m_submitted)
            return;
        ::disable_mask();
        m_submitted = false;
        m_masks.clear();
    }

private:
    bool m_submitted = false;
    bool m_polygons = false;
    std::vector<character*> m_masks;
    unsigned m_epoch = 0;

    // Charges a mask polygon (stage twips, x y pairs, drawn as a strip) to
    // the frame, each of its triangles on its own (they may overlap);
    // false when the frame cannot afford it.
    static bool take_polygon(const std::vector<float>& polygon)
    {
        const int64_t vertices = static_cast<int64_t>(polygon.size() / 2);
        if (vertices < 1 || !current_work().charge(vertices))
            return vertices < 1;
        frame_budget& budget = current_frame_budget();
        double edges = static_cast<double>(vertices) * k_vertex_turns;
        double raster = 0;
        for (size_t i = 4; i + 1 < polygon.size(); i += 2) {
            const frame_budget::screen_part part = budget.triangle_on_screen(
                swf_point(polygon[i - 4], polygon[i - 3]), swf_point(polygon[i - 2], polygon[i - 1]),
                swf_point(polygon[i], polygon[i + 1]));
            edges += k_triangle_turns;
            raster += part.span * k_span_turns + part.pixels * k_pixel_turns;
        }
        return budget.take_gl(frame_budget::gl_edges, edges) && budget.take_gl(frame_budget::gl_pixels, raster);
    }
};

}  // namespace

int display_object_info::compare(const display_object_info& a, const display_object_info& b)
{
    const int da = a.m_character->get_depth();
    const int db = b.m_character->get_depth();
    return da < db ? -1 : (da > db ? 1 : 0);
}

int display_list::find_display_index(int depth) const
{
    const auto at = std::lower_bound(
        m_display_object_array.begin(), m_display_object_array.end(), depth,
        [](const display_object_info& entry, int d) { return entry.m_character->get_depth() < d; });
    return static_cast<int>(at - m_display_object_array.begin());
}

int display_list::get_display_index(int depth) const
{
    const int index = find_display_index(depth);
    if (index < get_character_count() && get_character(index)->get_depth() == depth)
        return index;
    return -1;
}

character* display_list::get_character_at_depth(int depth) const
{
    const int index = get_display_index(depth);
    return index >= 0 ? get_character(index) : nullptr;
}

character* display_list::get_character_by_name(const std::string& name) const
{
    work_meter& work = current_work();
    for (const display_object_info& entry : m_display_object_array) {
        if (!work.charge(1))
            return nullptr;
        if (entry.m_character->get_name() == name)
            return entry.m_character;
    }
    return nullptr;
}

bool display_list::insert(character* ch)
{
    // The entries after the place move, at most twice (out of a taken
    // depth, then for the new entry).
    const int index = find_display_index(ch->get_depth());
    if (!current_work().charge(2 * int64_t(get_character_count() - index) + 1))
        return false;
    const int taken = get_display_index(ch->get_depth());
    if (taken >= 0)
        m_display_object_array.erase(m_display_object_array.begin() + taken);
    m_display_object_array.insert(m_display_object_array.begin() + find_display_index(ch->get_depth()),
                                  display_object_info(ch, true));
    return true;
}

void display_list::add_display_object(character* ch, uint16_t depth, const swf_cxform& cxform,
                                      const swf_matrix& matrix, float ratio, uint16_t clip_depth)
{
    assert(ch != nullptr);
    ch->set_depth(depth);
    ch->set_cxform(cxform);
    ch->set_matrix(matrix);
    ch->set_ratio(ratio);
    ch->set_clip_depth(clip_depth);
    // A sprite placed this way shows its first frame at once.
    if (insert(ch))
        ch->execute_frame_tags(0, false);
}

void display_list::move_display_object(uint16_t depth, bool use_cxform, const swf_cxform& cxform,
                                       bool use_matrix, const swf_matrix& matrix, float ratio, uint16_t)
{
    if (m_display_object_array.empty()) {
        log_msg("error: move_display_object() -- no objects on display list\n");
        return;
    }
    const int index = find_display_index(depth);
    if (index >= get_character_count()) {
        log_msg("error: move_display_object() -- can't find object at depth %d\n", depth);
        return;
    }
    display_object_info& entry = m_display_object_array[static_cast<size_t>(index)];
    character* ch = entry.m_character;
    if (ch->get_depth() != depth) {
        log_msg("error: move_display_object() -- no object at depth %d\n", depth);
        return;
    }
    entry.m_in_use = true;
    if (!ch->get_accept_anim_moves())
        return;
    if (use_cxform)
        ch->set_cxform(cxform);
    if (use_matrix)
        ch->set_matrix(matrix);
    ch->set_ratio(ratio);
}

void display_list::replace_display_object(character* ch, uint16_t depth, bool use_cxform, const swf_cxform& cxform,
                                          bool use_matrix, const swf_matrix& matrix, float ratio,
                                          uint16_t clip_depth)
{
    const int index = find_display_index(depth);
    if (index >= get_character_count()) {
        add_display_object(ch, depth, cxform, matrix, ratio, clip_depth);
        return;
    }
    display_object_info& entry = m_display_object_array[static_cast<size_t>(index)];
    character* old = entry.m_character;
    if (old->get_depth() != depth)
        return;
    assert(ch != nullptr);
    ch->set_depth(depth);
    ch->restart();
    entry.m_in_use = true;
    entry.set_character(ch);
    ch->set_cxform(use_cxform ? cxform : old->get_cxform());
    ch->set_matrix(use_matrix ? matrix : old->get_matrix());
    ch->set_ratio(ratio);
    ch->set_clip_depth(clip_depth);
}

void display_list::remove_display_object(uint16_t depth)
{
    if (m_display_object_array.empty()) {
        log_msg("error: remove_display_object: no characters in display list\n");
        return;
    }
    const int index = get_display_index(depth);
    if (index < 0) {
        log_msg("error: remove_display_object: no character at depth %d\n", depth);
        return;
    }
    m_display_object_array[static_cast<size_t>(index)].m_in_use = false;
}

void display_list::reset()
{
    // Whole, or the next update would drop entries still in use.
    current_work().charge(get_character_count());
    for (display_object_info& entry : m_display_object_array)
        entry.m_in_use = false;
}

void display_list::update()
{
    current_work().charge(get_character_count());
    m_display_object_array.erase(std::remove_if(m_display_object_array.begin(), m_display_object_array.end(),
                                                [](const display_object_info& e) { return !e.m_in_use; }),
                                 m_display_object_array.end());
}

void display_list::advance(float delta_seconds)
{
    work_meter& work = current_work();
    const size_t count = m_display_object_array.size();
    for (size_t i = 0; i < count && i < m_display_object_array.size() && work.charge(1); ++i) {
        const display_object_info& entry = m_display_object_array[i];
        if (entry.m_in_use && entry.m_character->get_visible())
            entry.m_character->advance(delta_seconds);
    }
}

void display_list::display()
{
    // A frame cut stops here too: the rest would draw nothing.
    const frame_budget& budget = current_frame_budget();
    work_meter& work = current_work();
    std::vector<character*> masks;
    mask_coverage coverage;
    for (const display_object_info& entry : m_display_object_array) {
        if (!work.charge(1) || budget.is_cut())
            break;
        character* ch = entry.m_character;
        if (!ch->get_visible())
            continue;
        if (ch->get_clip_depth() != 0) {
            masks.push_back(ch);
            continue;
        }
        // Depths only grow along the list: a mask ending above this entry
        // masks nothing after it either.
        if (!work.charge(static_cast<int64_t>(masks.size())))
            break;
        const int depth = ch->get_depth();
        masks.erase(std::remove_if(masks.begin(), masks.end(),
                                   [depth](const character* mask) { return mask->get_clip_depth() < depth; }),
                    masks.end());
        coverage.cover(m_mask_buffer, masks);
        ch->display();
    }
    coverage.release();
}

character* display_list::find_named(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    return get_character_by_name(name);
}

display_info* display_list::get_my_layer_info(const char* name)
{
    character* ch = find_named(name);
    if (ch == nullptr)
        return nullptr;
    display_info* info = &get_engine_context()->m_layer_info;
    info->m_owner = ch->get_parent();
    info->m_matrix = ch->get_matrix();
    info->m_cxform = ch->get_cxform();
    info->m_depth = ch->get_depth();
    info->m_ratio = ch->get_ratio();
    info->m_clip_depth = ch->get_clip_depth();
    info->m_color = ch->get_color();
    return info;
}

void display_list::set_my_layer_info(const char* name, const display_info* info)
{
    character* ch = find_named(name);
    if (ch == nullptr || info == nullptr)
        return;
    ch->set_matrix(info->m_matrix);
    ch->set_cxform(info->m_cxform);
    ch->set_ratio(info->m_ratio);
    ch->set_clip_depth(info->m_clip_depth);
    ch->set_color(info->m_color);
    if (ch->get_depth() == info->m_depth)
        return;
    // One object a depth: a depth held by another keeps both where they are.
    if (get_display_index(info->m_depth) >= 0) {
        log_msg("error: depth %d is taken; %s stays at %d\n", info->m_depth, name, ch->get_depth());
        return;
    }
    // A new depth moves the entry, so the list stays in depth order: the
    // search and the moves are charged before anything moves.
    if (!current_work().charge(3 * int64_t(get_character_count())))
        return;
    const auto at = std::find_if(m_display_object_array.begin(), m_display_object_array.end(),
                                 [ch](const display_object_info& e) { return e.m_character == ch; });
    const bool in_use = at->m_in_use;
    m_display_object_array.erase(at);
    ch->set_depth(info->m_depth);
    m_display_object_array.insert(m_display_object_array.begin() + find_display_index(ch->get_depth()),
                                  display_object_info(ch, in_use));
}

void display_list::offset_my_layer(const char* name, int dx, int dy)
{
    character* ch = find_named(name);
    if (ch == nullptr)
        return;
    swf_matrix m = ch->get_matrix();
    m.m_[0][2] += static_cast<float>(dx);
    m.m_[1][2] += static_cast<float>(dy);
    ch->set_matrix(m);
}

void display_list::hide_my_layer(const char* name, bool visible)
{
    character* ch = find_named(name);
    if (ch != nullptr)
        ch->set_visible(visible);
}

bool display_list::get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max)
{
    if (name == nullptr)
        return calc_my_layer_rgn(x_min, y_min, x_max, y_max);
    character* ch = find_named(name);
    return ch != nullptr && ch->calc_my_layer_rgn(x_min, y_min, x_max, y_max);
}

void display_list::add_my_layer_mask(const char* name, float* points, int count)
{
    character* ch = find_named(name);
    if (ch != nullptr)
        ch->gen_my_layer_mask(points, count);
}

void display_list::clear_my_layer_mask(const char* name)
{
    character* ch = find_named(name);
    if (ch != nullptr)
        ch->del_my_layer_mask();
}

int display_list::get_my_layer_count()
{
    work_meter& work = current_work();
    int count = 0;
    for (const display_object_info& entry : m_display_object_array) {
        if (!work.charge(1))
            break;
        if (entry.m_character->get_parent() == entry.m_character->get_root_movie())
            ++count;
    }
    return count;
}

const char* display_list::get_my_layer_name(int index)
{
    work_meter& work = current_work();
    for (const display_object_info& entry : m_display_object_array) {
        if (!work.charge(1))
            return nullptr;
        character* ch = entry.m_character;
        if (ch->get_parent() != ch->get_root_movie())
            continue;
        if (index-- == 0)
            return ch->get_name().c_str();
    }
    return nullptr;
}

bool display_list::calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max)
{
    work_meter& work = current_work();
    layer_region region;
    for (const display_object_info& entry : m_display_object_array) {
        if (!work.charge(1))
            break;
        character* ch = entry.m_character;
        float a = 0, b = 0, c = 0, d = 0;
        if (ch->get_visible() && ch->calc_my_layer_rgn(a, b, c, d))
            region.add(a, b, c, d);
    }
    return region.get(x_min, y_min, x_max, y_max);
}

void display_list::add_mask_buffer(const float* points, int count)
{
    if (count < 1 || points == nullptr)
        return;
    m_mask_buffer.emplace_back(points, points + count);
}
