// Static text of a DefineText or DefineText2 tag: bounds, a matrix and runs
// of glyphs, each run with its style. Glyphs are drawn from glyph textures
// when the text is small on screen and a texture exists, else from their
// outlines, as many as the frame's budget affords (frame_budget.h); the
// region is the union of the outlines' regions. Lives in the
// engine context's set; does not own its fonts. One thread.
//
//   DefineText  = id:u16 bounds:RECT matrix:MATRIX glyph_bits:u8
//                 advance_bits:u8 *TEXTRECORD end:u8=0
//   TEXTRECORD  = style:u8 (1 0 0 0 has_font has_color has_y has_x)
//                 [font_id:u16] [color:RGB|RGBA] [x:s16] [y:s16] [height:u16]
//               | count:u8 (0 count:7) GLYPHENTRY * count
#pragma once

#include <vector>

#include "VuzOrev/character_def.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/swf_rect.h"
#include "VuzOrev/text_style.h"

class movie_definition_sub;
class swf_stream;

class text_character_def : public character_def
{
public:
    // root: the movie whose fonts the text uses (not null).
    explicit text_character_def(movie_definition_sub* root);

    // The tag body after the character id (tag 11 or 33); false for a tag
    // that cannot be read (bit widths wider than 32).
    bool read(swf_stream* in, int tag_type, movie_definition_sub* m);

    const char* get_tag_name() override { return "text_character"; }
    void display(character* instance) override;
    bool calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max, float& y_max) override;

    const std::vector<text_glyph_record>& get_records() const { return m_text_glyph_records; }

private:
    movie_definition_sub* m_root_def;
    swf_rect m_rect;
    swf_matrix m_matrix;
    std::vector<text_glyph_record> m_text_glyph_records;
};
