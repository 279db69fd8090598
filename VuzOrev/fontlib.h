// Glyph textures: every distinct glyph outline of a movie's fonts is
// rasterised once in software (4 x 4 oversampling into a 96-pixel box),
// whatever its index, as long as the page's budget lasts; the images are
// packed greedily, largest first, into 256 x 256 alpha textures (identical
// images share one place), and each glyph gets a texture_glyph saying where
// it lies. Small static text then draws glyphs as textured quads (and
// glyphs without one from their outlines). Runs on the caller's thread
// inside the creation functions, once per movie.
#pragma once

#include <vector>

#include "VuzOrev/swf_color.h"

class font_def;
class movie_definition_sub;
class swf_matrix;
class texture_glyph;

constexpr int GLYPH_CACHE_TEXTURE_SIZE = 256;

// Renders and packs every glyph of the fonts that has no texture glyph yet;
// the textures join the owner's bitmap list.
void fontlib_generate_font_bitmaps(const std::vector<font_def*>& fonts, movie_definition_sub* owner);
// The largest on-screen glyph height, in pixels, drawn from textures.
float fontlib_get_texture_glyph_max_height(const font_def* font);
// Draws a renderable texture glyph; m places the glyph's origin and scales
// from a 1024-unit em square.
void fontlib_draw_glyph(const swf_matrix& m, const texture_glyph& tg, swf_color color, int nominal_glyph_height);
