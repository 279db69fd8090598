/*
 * Decodes runs of glyph indices and signed advances from bit fields, and looks up a style's font
 * on demand.
 */
#include "VuzOrev/text_style.h"

#include "VuzOrev/movie_definition.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

void text_style::resolve_font(movie_definition_sub* root)
{
    // A run before any font was chosen has no font to find.
    if (m_font != nullptr || m_font_id < 0)
        return;
    // A font once found ends later calls early; a failed lookup leaves null, so the next call
    // searches and logs again.
    m_font = root->get_font(m_font_id);
    if (m_font == nullptr)
        log_msg("error: text style with undefined font; font_id = %d\n", m_font_id);
}

void text_glyph_record::read(swf_stream* in, int glyph_count, int glyph_bits, int advance_bits)
{
    m_glyphs.resize(static_cast<size_t>(glyph_count));
    for (glyph_entry& entry : m_glyphs) {
        entry.m_glyph_index = static_cast<int>(in->read_uint(glyph_bits));
        entry.m_glyph_advance = static_cast<float>(in->read_sint(advance_bits));
    }
}
