/*
 * Reads a sprite's nested tags into a playlist of frames and creates the instances that play it.
 * ShowFrame tags are handled in the read loop; other known types go to their loader, which
 * receives this definition as its target. Of the add and set callbacks, add_execute_tag alone
 * stores something, and the rest log an error and go on.
 */
#include "VuzOrev/sprite_definition.h"

#include <cassert>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/sprite_instance.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/tag_loader.h"
#include "VuzOrev/vz_log.h"

namespace {

// The smallest ShowFrame tag: its header.
constexpr int k_show_frame_bytes = 2;

}  // namespace

sprite_definition::sprite_definition(movie_definition_sub* movie_def) : m_movie_def(movie_def)
{
    assert(movie_def != nullptr);
}

void sprite_definition::read(swf_stream* in)
{
    // Taken before any nested tag is opened, so the loop is bounded by the sprite's own tag.
    const int end = in->get_tag_end_position();
    // Each frame ends with a ShowFrame tag: a count of more frames than the
    // rest of the tag can show is not believed, and the list grows as the
    // frames come.
    const int declared = in->read_u16();
    const int fit = records_that_fit(in, declared, k_show_frame_bytes);
    // A count that does not fit starts the list at 0 rather than at the smaller number that would
    // fit.
    m_playlist.reset(fit == declared ? declared : 0);
    log_msg("sprite: frames = %d\n", m_playlist.frame_count());
    while (in->get_position() < end && !current_page_budget().is_spent()) {
        if (tag_limit_reached(in)) {
            refuse_file(k_too_many_tags);
            return;
        }
        // The movie's reader refuses the page with the meter's reason.
        if (!current_work().charge(k_read_tag_turns))
            return;
        const int tag_type = in->open_tag();
        if (tag_type < 0) {
            refuse_file("sprite tag header cut short");
            return;
        }
        // Type 1 is ShowFrame, which ends the playlist's current frame and needs no loader.
        if (tag_type == 1) {
            m_playlist.show_frame();
        } else if (loader_function loader = get_loader_by_tag_type(tag_type)) {
            loader(in, tag_type, this);
        } else {
            log_msg("*** no tag loader for type %d\n", tag_type);
        }
        // Reached for unknown types as well, so every tag opened successfully is closed before the
        // next one.
        in->close_tag();
    }
    // A declared count of 0 passes the fit test, so it is caught here if no ShowFrame tag
    // followed. The early returns above skip this check.
    if (m_playlist.frame_count() == 0)
        refuse_file("sprite without frames");
}

void sprite_definition::add_character(int, character_def*)
{
    log_msg("error: add_character tag appears in sprite tags!\n");
}

void sprite_definition::add_font(int, font_def*)
{
    log_msg("error: add_font tag appears in sprite tags!\n");
}

void sprite_definition::add_execute_tag(execute_tag* tag)
{
    assert(tag != nullptr);
    m_playlist.add(tag);
}

void sprite_definition::set_jpeg_tables(std::string)
{
    log_msg("error: jpeg tables appear in sprite tags!\n");
}

void sprite_definition::add_bitmap_character(int, bitmap_character_def*)
{
    log_msg("error: add_bc appears in sprite tags!\n");
}

void sprite_definition::add_bitmap_info(bitmap_info*)
{
    log_msg("error: add_bitmap_info appears in sprite tags!\n");
}

// The parent must not be null, since the root is taken from it. The engine context adopts the
// instance and is told its size.
character* sprite_definition::create_character_instance(movie* parent, int id)
{
    return get_engine_context()->adopt(new sprite_instance(this, parent->get_root(), parent, id),
                                       sizeof(sprite_instance));
}
