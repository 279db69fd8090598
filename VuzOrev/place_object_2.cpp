/*
 * Decodes a placement tag into fields, then applies them to a movie when the tag is executed. The
 * movie call made depends on m_place_type alone, settled at the end of the read from the character
 * and move bits; tag type 4 has no such bits and stays PLACE. Fields the tag leaves out are not
 * reset, so read counts on a freshly made object.
 */
#include "VuzOrev/place_object_2.h"

#include <cassert>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

void place_object_2::read(swf_stream* in, int tag_type, int)
{
    assert(tag_type == 4 || tag_type == 26);
    if (tag_type == 4) {
        m_character_id = in->read_u16();
        m_depth = in->read_u16();
        m_matrix.read(in);
        // This layout has no flag for the colour transform: bytes left in the tag are the sign of
        // it.
        if (in->get_position() < in->get_tag_end_position())
            m_color_transform.read_rgb(in);
    } else {
        in->align();
        in->read_uint(1);  // clip actions are not run
        const bool has_clip_depth = in->read_uint(1) != 0;
        const bool has_name = in->read_uint(1) != 0;
        const bool has_ratio = in->read_uint(1) != 0;
        const bool has_cxform = in->read_uint(1) != 0;
        const bool has_matrix = in->read_uint(1) != 0;
        const bool has_character = in->read_uint(1) != 0;
        const bool move = in->read_uint(1) != 0;

        m_depth = in->read_u16();
        // The optional fields follow in a fixed order, so leaving a present one unread would
        // misread those after it.
        if (has_character)
            m_character_id = in->read_u16();
        if (has_matrix) {
            m_has_matrix = true;
            m_matrix.read(in);
        }
        if (has_cxform) {
            m_has_cxform = true;
            m_color_transform.read_rgba(in);
        }
        // Maps 0..65535 onto 0..1, so 32768 gives about 0.5.
        if (has_ratio)
            m_ratio = static_cast<float>(in->read_u16() / 65535.0);
        if (has_name) {
            m_name = in->read_string();
            // The result can be ignored here because the budget itself remembers that it is spent.
            current_page_budget().take(static_cast<int64_t>(m_name.size()));
        }
        if (has_clip_depth) {
            m_clip_depth = in->read_u16();
            log_msg("HAS CLIP BRACKET!\n");
        }
        // Flags 0x06 (matrix, character) stay PLACE, 0x07 adds move and gives REPLACE, and 0x05
        // (matrix, move) gives MOVE.
        if (has_character && move)
            m_place_type = REPLACE;
        else if (move)
            m_place_type = MOVE;
    }
    log_msg("po2r: name = %s\n", m_name.c_str());
    log_msg("po2r: char id = %d, mat:\n", m_character_id);
    m_matrix.print();
}

void place_object_2::execute(movie* m)
{
    switch (m_place_type) {
    case PLACE:
        m->add_display_object(m_character_id, m_name.c_str(), m_depth, m_color_transform, m_matrix, m_ratio,
                              m_clip_depth);
        break;
    case MOVE:
        // No character or name is passed: the depth picks the object, and the two flags tell a
        // transform the tag carried from a member left at its default.
        m->move_display_object(m_depth, m_has_cxform, m_color_transform, m_has_matrix, m_matrix, m_ratio,
                               m_clip_depth);
        break;
    case REPLACE:
        m->replace_display_object(m_character_id, m_name.c_str(), m_depth, m_has_cxform, m_color_transform,
                                  m_has_matrix, m_matrix, m_ratio, m_clip_depth);
        break;
    }
}
