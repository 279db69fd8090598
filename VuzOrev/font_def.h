// A font of a DefineFont, DefineFont2 or DefineFont3 tag, completed by a
// DefineFontInfo tag: one outline per glyph (DefineFont3 outlines are 20
// times the 1024-unit em square), the map from character codes to glyphs,
// the layout values when the tag has them, and one texture glyph per glyph
// once glyph textures are made. The glyph shapes belong to the engine
// context. One thread.
//
//   DefineFont   = offsets:u16 * n (n = offset[0] / 2) glyph shapes
//   DefineFont2  = flags:u8 (layout shift_jis small_text ansi wide_offsets
//                  wide_codes italic bold) language:u8 name:STRING_L
//                  count:u16 offsets:(u16|u32) * count code_table_offset
//                  glyph shapes codes:(u8|u16) * count
//                  [ascent:s16 descent:s16 leading:s16 advances:s16 * count
//                   bounds:RECT * count kerning_count:u16 KERNINGRECORD *]
//   DefineFontInfo = name:STRING_L flags:u8 codes:(u8|u16) * count
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VuzOrev/resource_def.h"
#include "VuzOrev/texture_glyph.h"

class movie_definition_sub;
class shape_character_def;
class swf_stream;

class font_def : public resource_def
{
public:
    font_def* cast_to_font() override { return this; }

    // The tag body after the font id (tag 10, 48 or 75).
    void read(swf_stream* in, int tag_type, movie_definition_sub* m);
    // A DefineFontInfo body after the font id.
    void read_font_info(swf_stream* in);

    int get_glyph_count() const { return static_cast<int>(m_glyphs.size()); }
    // Null outside 0 .. count - 1.
    shape_character_def* get_glyph(int index) const;
    // Outside the glyphs: a texture glyph that is never renderable.
    const texture_glyph& get_texture_glyph(int index) const;
    void add_texture_glyph(int index, const texture_glyph& tg);
    int get_texture_glyph_count() const { return static_cast<int>(m_texture_glyphs.size()); }
    void wipe_texture_glyphs();
    void set_texture_glyph_nominal_size(int size) { m_texture_glyph_nominal_size = size > 0 ? size : 1; }
    int get_texture_glyph_nominal_size() const { return m_texture_glyph_nominal_size; }

    // -1 for a code without a glyph (or mapped to glyph 0).
    int get_glyph_index(uint16_t code) const;
    float get_advance(int index) const;
    float get_kerning_adjustment(uint16_t first, uint16_t second) const;
    float get_leading() const { return m_leading; }
    float get_descent() const { return m_descent; }
    const char* get_name() const { return m_name.c_str(); }
    movie_definition_sub* get_owning_movie() const { return m_owning_movie; }
    int get_tag_type() const { return m_tag_type; }
    // Outline units per unit of the 1024-unit em square: DefineFont3 uses 20.
    float get_em_scale() const { return m_tag_type == 75 ? 20.0f : 1.0f; }
    bool is_italic() const { return m_is_italic; }
    bool is_bold() const { return m_is_bold; }
    bool has_wide_codes() const { return m_wide_codes; }

private:
    std::vector<shape_character_def*> m_glyphs;
    std::vector<texture_glyph> m_texture_glyphs;
    int m_texture_glyph_nominal_size = 96;
    std::string m_name;
    movie_definition_sub* m_owning_movie = nullptr;
    bool m_small_text = false;
    bool m_shift_jis_chars = false;
    bool m_ansi_chars = true;
    bool m_is_italic = false;
    bool m_is_bold = false;
    bool m_wide_codes = false;
    int m_tag_type = 0;
    std::map<uint16_t, int> m_code_table;
    float m_ascent = 0;
    float m_descent = 0;
    float m_leading = 0;
    std::vector<float> m_advance_table;
    std::map<std::pair<uint16_t, uint16_t>, float> m_kerning_pairs;

    void read_define_font(swf_stream* in, movie_definition_sub* m);
    void read_define_font_2(swf_stream* in, movie_definition_sub* m);
    // Reads the glyphs at base + offsets, in order; false where the font
    // was cut short (a glyph out of place, or the operation's work meter
    // stopped).
    bool read_glyphs(swf_stream* in, int64_t base, const std::vector<int64_t>& offsets, int outline_type,
                     movie_definition_sub* m);
    // Reads glyph index's outline at position, which lies inside the tag.
    void read_glyph(swf_stream* in, int index, int position, int outline_type, movie_definition_sub* m);
    void read_code_table(swf_stream* in);
    void read_layout(swf_stream* in);
    // Glyphs follow the offset table and each other, so that a font has no
    // more glyphs than bytes: one inside the table, on or before the glyph
    // read last, or past the tag cuts the font before glyph index (false).
    bool glyph_in_place(swf_stream* in, int64_t target, int index);
    // Room for count glyphs and their texture glyphs.
    void hold_glyphs(int count);
    // Keeps the first count glyphs: the rest could not be read.
    void cut_glyphs(int count);
};
