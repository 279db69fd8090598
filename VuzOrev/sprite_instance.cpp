/*
 * Plays a timeline: time handed to advance becomes whole frames, and each frame's control tags
 * call back into this object to place, move, replace or remove characters in its display list.
 * Placing resolves the id through the definition, makes an instance with this timeline as parent,
 * and so builds a tree that advance and display walk down. The frame position, the play flag and
 * the time remainder are shared by advance, goto_frame, restart and set_play_state. Work is
 * charged to the engine context's meter, and a refused charge cuts the operation short. The layer
 * and mask calls go straight to the display list.
 */
#include "VuzOrev/sprite_instance.h"

#include <cassert>

#include "VuzOrev/character_def.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/execute_tag.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/play_turns.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_math.h"

namespace {

// Timelines above one placed under parent: known when it is made, so that
// placing does not walk the tree up for each instance.
int nesting_under(const movie* parent)
{
    // A null parent, or one that is not a sprite_instance, counts as no timeline above, so the
    // depth starts at 0.
    const auto* above = dynamic_cast<const sprite_instance*>(parent);
    return above != nullptr ? above->nesting_depth() + 1 : 0;
}

}  // namespace

sprite_instance::sprite_instance(movie_definition_sub* def, movie_root* root, movie* parent, int id)
    : character(parent, id), m_def(def), m_root(root), m_nesting_depth(nesting_under(parent))
{
    assert(def != nullptr && root != nullptr);
}

int sprite_instance::get_frame_count() const
{
    return m_def->get_frame_count();
}

void sprite_instance::advance(float delta_seconds)
{
    // A hidden timeline gathers no time, so it and everything below it resume where they stood
    // when shown again.
    if (!get_visible())
        return;
    // The display list is advanced only inside the loop below, so a stopped timeline with no step
    // pending holds its children still too.
    if (m_playing)
        m_time_remainder += delta_seconds;
    // Every timeline runs at the root's rate.
    const float frame_time = 1.0f / m_root->get_frame_rate();
    // One frame (or none) runs when the timeline is placed, and stays.
    const bool single_frame = get_frame_count() <= 1;
    // At 10 frames a second a delta of 0.25 leaves 0.15 here and runs one frame; the end of the
    // loop takes another 0.1 and runs a second, and 0.05 waits for the next call.
    if (m_time_remainder >= frame_time) {
        m_time_remainder -= frame_time;
        m_update_frame = true;
    }
    // A long delta catches up frame by frame, each a turn of the advance.
    while (m_update_frame && current_work().charge(1)) {
        // Cleared only after the turn is charged: when the meter refuses, the step stays pending
        // for a later call.
        m_update_frame = false;
        // A new or restarted timeline has next frame 0 and the update flag set, so its first step
        // lands on frame 0 whatever the delta.
        m_current_frame = m_next_frame;
        m_next_frame = m_current_frame + 1;
        if (m_playing && !single_frame)
            execute_frame_tags(m_current_frame, false);
        m_display_list.update();
        // Passes one frame time, not the caller's delta, so that a playing sprite below steps once
        // for each step taken here.
        m_display_list.advance(frame_time);
        // Wraps as soon as the last frame has run: with 3 frames, next reaches 3 and becomes 0.
        // has_looped therefore turns true before frame 0 runs again, and with a single frame after
        // the first step.
        if (m_next_frame >= get_frame_count()) {
            m_next_frame = 0;
            m_has_looped = true;
            if (!single_frame && m_playing)
                m_display_list.reset();
        }
        if (m_time_remainder >= frame_time) {
            m_time_remainder -= frame_time;
            m_update_frame = true;
        }
    }
}

// With state_only set, tags run through execute_state; goto_frame uses this for the frames it
// passes over, and runs the frame it lands on in full.
void sprite_instance::execute_frame_tags(int frame, bool state_only)
{
    // A definition read without frames has no tags to run; its timeline
    // stands still at frame 0.
    if (get_frame_count() == 0)
        return;
    assert(frame >= 0 && frame < get_frame_count());
    // Every instance of a sprite runs its frame's tags: a tree of sprites
    // multiplies them, so each run is charged.
    work_meter& work = current_work();
    // Charged even when the frame has no tags, so that a seek across many empty frames still costs
    // something.
    if (!work.charge(1))
        return;
    for (execute_tag* tag : m_def->get_playlist(frame)) {
        // A refusal here leaves the frame partly run: the tags before this one have already taken
        // effect.
        if (!work.charge(k_tag_turns))
            return;
        if (state_only)
            tag->execute_state(this);
        else
            tag->execute(this);
    }
}

void sprite_instance::execute_remove_tags(int frame)
{
    if (get_frame_count() == 0)
        return;
    assert(frame >= 0 && frame < get_frame_count());
    work_meter& work = current_work();
    if (!work.charge(1))
        return;
    for (execute_tag* tag : m_def->get_playlist(frame)) {
        // Each tag looked at is charged, whether or not it is a remove tag, since the scan itself
        // is the cost.
        if (!work.charge(1))
            return;
        if (tag->is_remove_tag())
            tag->execute_state(this);
    }
}

// Going from frame 5 back to 2 runs the remove tags of 4 and 3, rebuilds state from frames 0 and
// 1, then runs 2 in full. Going from 2 on to 5 runs state for 2, 3 and 4, then 5 in full. A jump
// to the current frame runs no tags and only stops.
void sprite_instance::goto_frame(int target_frame)
{
    if (get_frame_count() == 0) {
        m_playing = false;
        return;
    }
    const int last = get_frame_count() - 1;
    target_frame = iclamp(target_frame, 0, last);
    if (target_frame < m_current_frame) {
        for (int f = m_current_frame - 1; f > target_frame; --f)
            execute_remove_tags(f);
        m_display_list.update();
        m_display_list.reset();
        for (int f = 0; f < target_frame; ++f)
            execute_frame_tags(f, true);
        execute_frame_tags(target_frame, false);
        m_display_list.update();
    } else if (target_frame > m_current_frame) {
        // Starts at the current frame itself, because a new or restarted timeline stands on frame
        // 0 without having run it.
        for (int f = m_current_frame; f < target_frame; ++f)
            execute_frame_tags(f, true);
        execute_frame_tags(target_frame, false);
        m_display_list.update();
    }
    // Position and play flag are written after the tags have run, so they override whatever those
    // tags set. On the last frame, next stays there too, and resumed play runs that frame again
    // before wrapping.
    m_current_frame = target_frame;
    m_next_frame = iclamp(target_frame + 1, 0, last);
    m_playing = false;
}

// Leaves the display list and the play flag alone; the set update flag makes the next advance step
// to frame 0 without waiting for a frame time.
void sprite_instance::restart()
{
    m_current_frame = 0;
    m_next_frame = 0;
    m_time_remainder = 0;
    m_update_frame = true;
    m_has_looped = false;
}

void sprite_instance::set_play_state(bool playing)
{
    // Only a real change drops the partial frame time; repeating the same state must not delay the
    // next frame.
    if (m_playing != playing)
        m_time_remainder = 0;
    m_playing = playing;
}

void sprite_instance::display()
{
    if (get_visible())
        m_display_list.display();
}

movie* sprite_instance::get_root_movie()
{
    return m_root->get_root_movie();
}

movie_definition* sprite_instance::get_movie_definition()
{
    return m_def;
}

float sprite_instance::get_background_alpha() const
{
    return m_root->get_background_alpha();
}

float sprite_instance::get_pixel_scale() const
{
    return m_root->get_pixel_scale();
}

void sprite_instance::set_background_color(const swf_color& color)
{
    m_root->set_background_color(color);
}

float sprite_instance::get_timer() const
{
    return m_root->get_timer();
}

character_def* sprite_instance::find_definition(uint16_t character_id, const char* caller)
{
    character_def* cdef = m_def->get_character_def(character_id);
    if (cdef == nullptr)
        log_msg("error: sprite::%s(): unknown cid = %d\n", caller, character_id);
    return cdef;
}

character* sprite_instance::make_instance(character_def* cdef, uint16_t character_id, const char* name)
{
    // Advancing, drawing and placing recurse down the tree of timelines: a
    // file whose sprites place each other must not grow it until the stack
    // runs out.
    if (m_nesting_depth >= k_max_nesting_depth) {
        // The limit refuses every character, not just sprites, so a timeline at the maximum depth
        // can exist but stays empty.
        log_msg("error: sprite: sprites nested too deep, cid = %d\n", character_id);
        return nullptr;
    }
    if (!current_work().charge(k_instance_turns))
        return nullptr;
    character* ch = cdef->create_character_instance(this, character_id);
    // A null or empty name leaves the instance with the name it was created with.
    if (ch != nullptr && name != nullptr && name[0] != 0)
        ch->set_name(name);
    return ch;
}

// Returns the new character, or null. Null is not always a failure: it also means that the
// character already at this depth was moved instead.
character* sprite_instance::add_display_object(uint16_t character_id, const char* name, uint16_t depth,
                                               const swf_cxform& cxform, const swf_matrix& matrix, float ratio,
                                               uint16_t clip_depth)
{
    character_def* cdef = find_definition(character_id, "add_display_object");
    if (cdef == nullptr)
        return nullptr;
    character* existing = m_display_list.get_character_at_depth(depth);
    if (existing != nullptr && existing->get_id() == character_id) {
        const std::string& existing_name = existing->get_name();
        // Comparing names costs time in proportion to their length, so long names are charged
        // before the comparison; a refusal leaves the existing character unmoved.
        if (!current_work().charge(static_cast<int64_t>(existing_name.size()) / k_name_bytes_per_turn))
            return nullptr;
        // A null name matches only an unnamed character. A different name at the same depth falls
        // through and makes a new instance.
        if ((name == nullptr && existing_name.empty()) || (name != nullptr && existing_name == name)) {
            // The same character placed again keeps its state (a sprite its frame).
            move_display_object(depth, true, cxform, true, matrix, ratio, clip_depth);
            return nullptr;
        }
    }
    character* ch = make_instance(cdef, character_id, name);
    if (ch != nullptr)
        m_display_list.add_display_object(ch, depth, cxform, matrix, ratio, clip_depth);
    return ch;
}

void sprite_instance::move_display_object(uint16_t depth, bool use_cxform, const swf_cxform& cxform,
                                          bool use_matrix, const swf_matrix& matrix, float ratio,
                                          uint16_t clip_depth)
{
    m_display_list.move_display_object(depth, use_cxform, cxform, use_matrix, matrix, ratio, clip_depth);
}

void sprite_instance::replace_display_object(uint16_t character_id, const char* name, uint16_t depth,
                                             bool use_cxform, const swf_cxform& cxform, bool use_matrix,
                                             const swf_matrix& matrix, float ratio, uint16_t clip_depth)
{
    character_def* cdef = find_definition(character_id, "replace_display_object");
    character* ch = cdef != nullptr ? make_instance(cdef, character_id, name) : nullptr;
    // Unlike add_display_object, this makes a new instance even for the same id. If none can be
    // made, the old character stays at its depth.
    if (ch != nullptr)
        m_display_list.replace_display_object(ch, depth, use_cxform, cxform, use_matrix, matrix, ratio, clip_depth);
}

void sprite_instance::remove_display_object(uint16_t depth)
{
    m_display_list.remove_display_object(depth);
}

void sprite_instance::remove_display_object(const std::string& name)
{
    character* ch = m_display_list.get_character_by_name(name);
    // The name only serves to find the depth; removal itself goes by depth, and an unknown name
    // does nothing.
    if (ch != nullptr)
        remove_display_object(static_cast<uint16_t>(ch->get_depth()));
}

int sprite_instance::get_id_at_depth(int depth) const
{
    character* ch = m_display_list.get_character_at_depth(depth);
    // -1 stands for an empty depth.
    return ch != nullptr ? ch->get_id() : -1;
}

bool sprite_instance::calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max)
{
    // When the timeline is hidden the display list is not asked, and the four bounds keep the
    // caller's values.
    return get_visible() && m_display_list.calc_my_layer_rgn(x_min, y_min, x_max, y_max);
}

bool sprite_instance::get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max)
{
    return m_display_list.get_my_layer_rgn(name, x_min, y_min, x_max, y_max);
}

display_info* sprite_instance::get_my_layer_info(const char* name)
{
    return m_display_list.get_my_layer_info(name);
}

void sprite_instance::set_my_layer_info(const char* name, const display_info* info)
{
    m_display_list.set_my_layer_info(name, info);
}

void sprite_instance::offset_my_layer(const char* name, int dx, int dy)
{
    m_display_list.offset_my_layer(name, dx, dy);
}

void sprite_instance::hide_my_layer(const char* name, bool visible)
{
    m_display_list.hide_my_layer(name, visible);
}

int sprite_instance::get_my_layer_count()
{
    return m_display_list.get_my_layer_count();
}

const char* sprite_instance::get_my_layer_name(int index)
{
    return m_display_list.get_my_layer_name(index);
}

void sprite_instance::add_my_layer_mask(const char* name, float* points, int count)
{
    m_display_list.add_my_layer_mask(name, points, count);
}

void sprite_instance::clear_my_layer_mask(const char* name)
{
    m_display_list.clear_my_layer_mask(name);
}

void sprite_instance::gen_my_layer_mask(float* points, int count)
{
    m_display_list.add_mask_buffer(points, count);
}

void sprite_instance::del_my_layer_mask()
{
    m_display_list.clear_mask_buffer();
}
