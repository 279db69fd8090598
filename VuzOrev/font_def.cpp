/*
 * Turns a font tag into glyph outlines, a map from character codes to glyphs and layout values,
 * and answers the lookups made while text is laid out and drawn. read() picks the parser for the
 * tag; both parsers collect the glyph offsets and pass them to read_glyphs(), which walks the
 * outlines in file order. The code table and the layout are read only when that walk ends
 * complete, while a DefineFont gets its codes later through read_font_info(). The outline and
 * texture glyph lists must keep the same length throughout.
 */
#include "VuzOrev/font_def.h"

#include <cassert>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

namespace {

// get_texture_glyph() returns a reference, so an index out of range needs an object that outlives
// the call.
const texture_glyph s_dummy_texture_glyph;
// What an entry of an ordered map takes with its node.
constexpr int64_t k_map_entry_bytes = 48;

}  // namespace

void font_def::read(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 10 || tag_type == 48 || tag_type == 75);
    m_owning_movie = m;
    m_tag_type = tag_type;
    if (tag_type == 10)
        read_define_font(in, m);
    else
        read_define_font_2(in, m);
}

void font_def::read_glyph(swf_stream* in, int index, int position, int outline_type, movie_definition_sub* m)
{
    // The offset decides where an outline starts, so spare bytes after the previous one are
    // skipped.
    in->set_position(position);
    current_page_budget().take_object(sizeof(shape_character_def));
    shape_character_def* shape = new shape_character_def();
    // The context's set owns the shape; m_glyphs only borrows the pointer.
    get_engine_context()->m_all_shape_def.insert(shape);
    shape->read(in, outline_type, false, m);
    m_glyphs[static_cast<size_t>(index)] = shape;
}

void font_def::read_define_font(swf_stream* in, movie_definition_sub* m)
{
    log_msg("reading DefineFont\n");
    const int base = in->get_position();
    const int first = in->read_u16();
    log_msg("offset[0] = %d\n", first);
    // The offset table ends where the first glyph starts.
    const int count = first / 2;
    // A first offset of 8 means 4 glyphs, whose table takes the 8 bytes from base on.
    if (base + 2 * count > in->get_tag_end_position()) {
        log_msg("error: font of %d glyphs does not fit its tag\n", count);
        return;
    }
    if (!current_work().charge(count * k_read_glyph_offset_turns))
        return;
    // The first offset is in the list even when count is 0. With a first offset of 0, the target
    // is base while the stream is already at base + 2, so glyph_in_place() cuts the font to no
    // glyphs.
    std::vector<int64_t> offsets(1, first);
    for (int i = 1; i < count; ++i) {
        offsets.push_back(in->read_u16());
        log_msg("offset[%d] = %d\n", i, static_cast<int>(offsets.back()));
    }
    read_glyphs(in, base, offsets, 2, m);
}

void font_def::read_define_font_2(swf_stream* in, movie_definition_sub* m)
{
    log_msg("reading DefineFont2\n");
    // Eight one-bit reads use up one whole byte, so their order matters and the language byte
    // follows directly.
    const bool has_layout = in->read_uint(1) != 0;
    m_shift_jis_chars = in->read_uint(1) != 0;
    m_small_text = in->read_uint(1) != 0;
    m_ansi_chars = in->read_uint(1) != 0;
    const bool wide_offsets = in->read_uint(1) != 0;
    m_wide_codes = in->read_uint(1) != 0;
    m_is_italic = in->read_uint(1) != 0;
    m_is_bold = in->read_uint(1) != 0;
    in->read_u8();  // language
    m_name = in->read_string_with_length();
    const int count = in->read_u16();

    // Offsets count from here, the start of the offset table. Ten glyphs with wide offsets need 44
    // bytes: ten offsets of 4 and the code table's own.
    const int base = in->get_position();
    const int offset_size = wide_offsets ? 4 : 2;
    // Count offsets and the code table offset.
    if (base + static_cast<int64_t>(offset_size) * (count + 1) > in->get_tag_end_position()) {
        log_msg("error: font of %d glyphs does not fit its tag\n", count);
        return;
    }
    if (!current_work().charge(count * k_read_glyph_offset_turns))
        return;
    // Held in 64 bits so that base plus a 32-bit offset cannot wrap before it is checked.
    std::vector<int64_t> offsets;
    for (int i = 0; i < count; ++i)
        offsets.push_back(wide_offsets ? in->read_u32() : in->read_u16());
    const int64_t code_table_offset = wide_offsets ? in->read_u32() : in->read_u16();

    // The codes must start exactly where the last outline ended. Otherwise the glyphs read so far
    // stay, but without codes, advances or kerning.
    if (!read_glyphs(in, base, offsets, 22, m) || base + code_table_offset != in->get_position())
        return;
    read_code_table(in);
    if (has_layout)
        read_layout(in);
}

bool font_def::read_glyphs(swf_stream* in, int64_t base, const std::vector<int64_t>& offsets, int outline_type,
                           movie_definition_sub* m)
{
    const int count = static_cast<int>(offsets.size());
    hold_glyphs(count);
    work_meter& work = current_work();
    for (int i = 0; i < count; ++i) {
        const int64_t target = base + offsets[static_cast<size_t>(i)];
        // The stream now stands at the end of the offsets or of the previous outline, which is the
        // lowest position this glyph may have.
        if (!glyph_in_place(in, target, i))
            return false;
        if (!work.charge(k_read_glyph_turns)) {
            // Stopping at i = 3 keeps glyphs 0 to 2; the slots cut off were still null.
            cut_glyphs(i);
            return false;
        }
        log_msg("shape from DefineFont [%d]\n", i);
        // Narrowing the target loses nothing, as it was just found to lie no further than the
        // tag's end.
        read_glyph(in, i, static_cast<int>(target), outline_type, m);
    }
    return true;
}

bool font_def::glyph_in_place(swf_stream* in, int64_t target, int index)
{
    if (target >= in->get_position() && target <= in->get_tag_end_position())
        return true;
    log_msg("error: font glyph %d out of place; font cut short\n", index);
    current_page_budget().note("font glyphs out of place");
    cut_glyphs(index);
    return false;
}

void font_def::hold_glyphs(int count)
{
    current_page_budget().take(int64_t(count) * (sizeof(shape_character_def*) + sizeof(texture_glyph)));
    m_glyphs.assign(static_cast<size_t>(count), nullptr);
    m_texture_glyphs.assign(static_cast<size_t>(count), texture_glyph());
}

void font_def::cut_glyphs(int count)
{
    // Both lists shrink together: add_texture_glyph() checks its index against the outlines alone
    // and then uses it on the texture glyphs.
    m_glyphs.resize(static_cast<size_t>(count));
    m_texture_glyphs.resize(static_cast<size_t>(count));
}

void font_def::read_layout(swf_stream* in)
{
    m_ascent = in->read_s16();
    m_descent = in->read_s16();
    m_leading = in->read_s16();
    if (!current_work().charge(get_glyph_count() * k_read_advance_turns))
        return;
    current_page_budget().take(get_glyph_count() * int64_t(sizeof(float)));
    m_advance_table.resize(m_glyphs.size());
    // Advances stay in the file's units; get_em_scale() is not applied here.
    for (float& advance : m_advance_table)
        advance = in->read_s16();
    // The glyph bounds are not kept, but must be read to bring the stream to the kerning count.
    for (size_t i = 0; i < m_glyphs.size(); ++i) {
        swf_rect dropped;
        dropped.read(in);
    }
    // A kerning record is two codes and a 16-bit adjustment: 2 + 2 + 2 bytes with wide codes, 1 +
    // 1 + 2 without.
    const int kerning_count = records_that_fit(in, in->read_u16(), m_wide_codes ? 6 : 4);
    if (!current_work().charge(kerning_count * k_read_map_entry_turns))
        return;
    current_page_budget().take(kerning_count * k_map_entry_bytes);
    for (int i = 0; i < kerning_count; ++i) {
        const uint16_t first = m_wide_codes ? in->read_u16() : in->read_u8();
        const uint16_t second = m_wide_codes ? in->read_u16() : in->read_u8();
        m_kerning_pairs[std::make_pair(first, second)] = in->read_s16();
    }
}

void font_def::read_font_info(swf_stream* in)
{
    m_name = in->read_string_with_length();
    // The same flags as in DefineFont2 sit at other bits here. The wide codes flag must be set
    // before read_code_table(), which takes its entry size from it.
    const int flags = in->read_u8();
    m_small_text = (flags & 0x20) != 0;
    m_shift_jis_chars = (flags & 0x10) != 0;
    m_ansi_chars = (flags & 0x08) != 0;
    m_is_italic = (flags & 0x04) != 0;
    m_is_bold = (flags & 0x02) != 0;
    m_wide_codes = (flags & 0x01) != 0;
    read_code_table(in);
}

void font_def::read_code_table(swf_stream* in)
{
    log_msg("reading code table at offset %d\n", in->get_position());
    // The first table stands; a second one for the same font is ignored.
    if (!m_code_table.empty()) {
        log_msg("error: font has a code table already\n");
        return;
    }
    if (!current_work().charge(get_glyph_count() * k_read_map_entry_turns))
        return;
    current_page_budget().take(get_glyph_count() * k_map_entry_bytes);
    // The table has no count of its own: it holds one code per glyph, so the glyphs must be read
    // first. If glyphs 3 and 7 both carry code 65, the later entry wins and 65 maps to 7.
    for (int i = 0; i < get_glyph_count(); ++i) {
        const uint16_t code = m_wide_codes ? in->read_u16() : in->read_u8();
        m_code_table[code] = i;
    }
}

shape_character_def* font_def::get_glyph(int index) const
{
    if (index < 0 || index >= get_glyph_count())
        return nullptr;
    return m_glyphs[static_cast<size_t>(index)];
}

const texture_glyph& font_def::get_texture_glyph(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_texture_glyphs.size()))
        return s_dummy_texture_glyph;
    return m_texture_glyphs[static_cast<size_t>(index)];
}

void font_def::add_texture_glyph(int index, const texture_glyph& tg)
{
    assert(index >= 0 && index < get_glyph_count());
    assert(m_glyphs.size() == m_texture_glyphs.size());
    // A glyph gets its texture once; wipe_texture_glyphs() must come before another is set.
    assert(tg.is_renderable() && !m_texture_glyphs[static_cast<size_t>(index)].is_renderable());
    m_texture_glyphs[static_cast<size_t>(index)] = tg;
}

void font_def::wipe_texture_glyphs()
{
    assert(m_glyphs.size() == m_texture_glyphs.size());
    // Resets the entries but keeps their number, so the list still matches the outlines.
    m_texture_glyphs.assign(m_texture_glyphs.size(), texture_glyph());
}

int font_def::get_glyph_index(uint16_t code) const
{
    const auto at = m_code_table.find(code);
    if (at == m_code_table.end() || at->second == 0)
        return -1;
    return at->second;
}

float font_def::get_advance(int index) const
{
    // A DefineFont never fills this table, nor does a DefineFont2 without layout, so their glyphs
    // all advance by 0.
    if (m_advance_table.empty()) {
        log_msg("error: empty advance table in font\n");
        return 0;
    }
    // An index past the table (from file data) advances by nothing.
    if (index < 0 || index >= static_cast<int>(m_advance_table.size()))
        return 0;
    return m_advance_table[static_cast<size_t>(index)];
}

float font_def::get_kerning_adjustment(uint16_t first, uint16_t second) const
{
    // The order of the codes counts: an adjustment for A then V says nothing about V then A.
    const auto at = m_kerning_pairs.find(std::make_pair(first, second));
    return at != m_kerning_pairs.end() ? at->second : 0;
}
