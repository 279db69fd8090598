// The style of a run of static text: font (by id, found on first use),
// colour, pen offsets and em height in twips; and a run of glyphs in that
// style. Plain copyable data; the font belongs to the engine context.
//
//   GLYPHENTRY = index:UB[glyph_bits] advance:SB[advance_bits]
#pragma once

#include <vector>

#include "VuzOrev/swf_color.h"

class font_def;
class movie_definition_sub;
class swf_stream;

class text_style
{
public:
    // Looks the font up in root when not known yet; logs a missing one.
    void resolve_font(movie_definition_sub* root);

    int m_font_id = -1;
    font_def* m_font = nullptr;
    swf_color m_color;
    float m_x_offset = 0;
    float m_y_offset = 0;
    float m_text_height = 1.0f;
    bool m_has_x_offset = false;
    bool m_has_y_offset = false;
};

struct glyph_entry
{
    int m_glyph_index = 0;
    float m_glyph_advance = 0;
};

class text_glyph_record
{
public:
    void read(swf_stream* in, int glyph_count, int glyph_bits, int advance_bits);

    text_style m_style;
    std::vector<glyph_entry> m_glyphs;
};
