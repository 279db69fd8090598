#include "VuzOrev/text_character_def.h"

#include <algorithm>
#include <cassert>

#include "VuzOrev/character.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/fill_style.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/fontlib.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/layer_region.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/play_turns.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

namespace {

enum style_flags
{
    k_has_x = 0x01,
    k_has_y = 0x02,
    k_has_color = 0x04,
    k_has_font = 0x08,
};

// Glyph indices and advances are bit fields of at most 32 bits.
constexpr int k_max_field_bits = 32;

// Walks the glyphs of the records with the pen, giving each one's font,
// index, placement matrix and its run's em height on screen in pixels,
// until the visit answers false or the operation's meter stops: every
// record and glyph is charged, drawn or not (a run in a missing font too),
// a glyph as glyph_turns.
template <typename Visit>
void for_each_glyph(std::vector<text_glyph_record>& records, movie_definition_sub* root,
                    const swf_matrix& base, float pixel_scale, int64_t glyph_turns, Visit visit)
{
    work_meter& work = current_work();
    const float max_scale = base.get_max_scale();
    float pen_x = 0;
    float pen_y = 0;
    for (text_glyph_record& record : records) {
        if (!work.charge(k_text_record_turns))
            return;
        text_style& style = record.m_style;
        style.resolve_font(root);
        font_def* font = style.m_font;
        if (font == nullptr)
            continue;
        const float scale = style.m_text_height / 1024.0f / font->get_em_scale();
        // The em height in pixels, whatever grid the outlines use.
        const float screen_height = max_scale * scale * font->get_em_scale() * 1024.0f / 20.0f * pixel_scale;
        if (style.m_has_x_offset)
            pen_x = style.m_x_offset;
        if (style.m_has_y_offset)
            pen_y = style.m_y_offset;
        for (const glyph_entry& entry : record.m_glyphs) {
            if (!work.charge(glyph_turns))
                return;
            swf_matrix m = base;
            m.concatenate_translation(pen_x, pen_y);
            m.concatenate_scale(scale);
            if (!visit(style, font, entry.m_glyph_index, m, screen_height))
                return;
            pen_x += entry.m_glyph_advance;
        }
    }
}

// The stage rectangle a glyph of that em (in its own units) under m may
// cover: its em box with half an em around it, for the parts of a glyph
// outside the box.
swf_rect glyph_box(const swf_matrix& m, float em)
{
    swf_rect box;
    box.set_to(-em / 2, -em * 3 / 2, em * 3 / 2, em / 2);
    swf_rect mapped;
    mapped.enclose_transformed_rect(m, box);
    return mapped;
}

}  // namespace

text_character_def::text_character_def(movie_definition_sub* root) : m_root_def(root)
{
    assert(root != nullptr);
}

bool text_character_def::read(swf_stream* in, int tag_type, [[maybe_unused]] movie_definition_sub* m)
{
    assert(m != nullptr && (tag_type == 11 || tag_type == 33));
    m_rect.read(in);
    m_matrix.read(in);
    const int glyph_bits = in->read_u8();
    const int advance_bits = in->read_u8();
    if (glyph_bits > k_max_field_bits || advance_bits > k_max_field_bits) {
        log_msg("error: text glyph bits %d, advance bits %d\n", glyph_bits, advance_bits);
        return false;
    }
    log_msg("begin text records\n");
    text_style style;
    // Past the page's budget or the operation's work the text ends where
    // it is.
    work_meter& work = current_work();
    while (work.charge(k_read_text_record_turns) && !current_page_budget().is_spent()) {
        const int first = in->read_u8();
        if (first == 0)
            break;
        if ((first & 0x80) == 0) {
            if (!work.charge((first & 0x7F) * k_read_text_glyph_turns))
                break;
            current_page_budget().take(sizeof(text_glyph_record) + (first & 0x7F) * int64_t(sizeof(glyph_entry)));
            m_text_glyph_records.emplace_back();
            m_text_glyph_records.back().m_style = style;
            m_text_glyph_records.back().read(in, first & 0x7F, glyph_bits, advance_bits);
            log_msg("  glyph_records: count = %d\n", first & 0x7F);
            continue;
        }
        log_msg("  text style change\n");
        if (first & k_has_font) {
            style.m_font_id = in->read_u16();
            style.m_font = nullptr;
            log_msg("  has_font: font id = %d\n", style.m_font_id);
        }
        if (first & k_has_color) {
            style.m_color.read(in, tag_type);
            log_msg("  has_color\n");
        }
        style.m_has_x_offset = (first & k_has_x) != 0;
        style.m_x_offset = style.m_has_x_offset ? in->read_s16() : 0;
        if (style.m_has_x_offset)
            log_msg("  has_x_offset = %g\n", style.m_x_offset);
        style.m_has_y_offset = (first & k_has_y) != 0;
        style.m_y_offset = style.m_has_y_offset ? in->read_s16() : 0;
        if (style.m_has_y_offset)
            log_msg("  has_y_offset = %g\n", style.m_y_offset);
        if (first & k_has_font) {
            style.m_text_height = in->read_u16();
            log_msg("  text_height = %g\n", style.m_text_height);
        }
    }
    log_msg("end text records\n");
    return true;
}

void text_character_def::display(character* instance)
{
    swf_matrix base = instance->get_world_matrix();
    base.concatenate(m_matrix);
    const swf_cxform cx = instance->get_world_cxform();
    const float pixel_scale = instance->get_pixel_scale();
    // Pixels on screen per pixel of pixel_scale: the stage's scale, as the
    // shapes take it from the parent.
    const movie* parent = instance->get_parent();
    const double screen = parent != nullptr ? parent->get_pixel_scale() / pixel_scale : 1.0;
    std::vector<fill_style> fills(1);
    const std::vector<line_style> no_lines;
    frame_budget& budget = current_frame_budget();
    for_each_glyph(m_text_glyph_records, m_root_def, base, pixel_scale, 1,
                   [&](const text_style& style, font_def* font, int index, const swf_matrix& m, float em_pixels) {
                       // Each glyph is a draw, whatever it is drawn from.
                       if (!budget.take_glyphs(1))
                           return false;
                       const bool use_textures = em_pixels <= fontlib_get_texture_glyph_max_height(font);
                       // Only what lands on the viewport is drawn.
                       const double em_area =
                           std::min(em_pixels * screen * em_pixels * screen,
                                    budget.on_screen(glyph_box(m, 1024.0f * font->get_em_scale())).pixels);
                       // A glyph off the viewport is not handed GL at all: its texture
                       // bound would cost a new state, its outline a mesh.
                       if (!(em_area > 0))
                           return true;
                       fills[0].set_color(style.m_color);
                       const swf_color color = cx.transform(style.m_color);
                       const texture_glyph& tg = font->get_texture_glyph(index);
                       shape_character_def* outline = font->get_glyph(index);
                       if (tg.is_renderable() && (use_textures || outline == nullptr)) {
                           // Texture glyphs are measured on the 1024-unit em.
                           swf_matrix em = m;
                           em.concatenate_scale(font->get_em_scale());
                           if (!budget.take_gl(frame_budget::gl_pixels, em_area * k_glyph_pixel_turns))
                               return false;
                           fontlib_draw_glyph(em, tg, color, font->get_texture_glyph_nominal_size());
                       }
                       else if (outline != nullptr) {
                           // Its mesh is charged at the text's pixel scale, not the screen's.
                           if (!budget.take_gl(frame_budget::gl_pixels, em_area * k_pixel_turns))
                               return false;
                           outline->display(m, cx, pixel_scale, fills, no_lines, color);
                       }
                       return true;
                   });
}

bool text_character_def::calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max,
                                           float& y_max)
{
    swf_matrix base = instance->get_world_matrix();
    base.concatenate(m_matrix);
    const float pixel_scale = instance->get_pixel_scale();
    layer_region region;
    for_each_glyph(m_text_glyph_records, m_root_def, base, pixel_scale, k_glyph_region_turns,
                   [&](const text_style&, font_def* font, int index, const swf_matrix& m, float) {
                       shape_character_def* outline = font->get_glyph(index);
                       float a, b, c, d;
                       if (outline != nullptr && outline->calc_my_layer_rgn(m, pixel_scale, a, b, c, d))
                           region.add(a, b, c, d);
                       return true;
                   });
    return region.get(x_min, y_min, x_max, y_max);
}
