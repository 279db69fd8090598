// Builds font and text tags for the engine's tests from real glyph outlines:
// glyph_outlines.py reads them from DejaVu Sans (fonts-dejavu-core) through
// fontTools, and the writers here turn them into DefineFont2/3 and
// DefineText/DefineText2 tags.
#pragma once

#include <string>
#include <vector>

#include "tests/VuzOrev/swf_shape_writer.h"

struct GlyphOutline
{
    int code = 0;
    int advance = 0;                    // 1024-unit em square
    std::vector<std::string> commands;  // "M x y", "L x y", "Q cx cy x y"
};

// The outlines of the characters of text, in order; empty when the tool fails.
std::vector<GlyphOutline> DejaVuGlyphs(const std::string& text);
// The outlines of the font's first count characters with glyphs of their
// own (by code): count distinct glyphs, as a whole font embeds them.
std::vector<GlyphOutline> DejaVuFirstGlyphs(int count);

struct KerningRecord
{
    int first, second, adjustment;
};

// DefineFont2 (48) or DefineFont3 (75, outlines 20 times finer) with wide
// offsets and codes, and the layout block (advances, kerning) when asked.
std::string DefineFont2Tag(int code, int font_id, const std::string& name, const std::vector<GlyphOutline>& glyphs,
                           bool layout, const std::vector<KerningRecord>& kerning = {});

// DefineText (11) or DefineText2 (33) with one run of glyph indices in one
// style, advancing by each glyph's own advance at that height (twips).
std::string DefineTextTag(int code, int id, int font_id, int height, int x, int y, SwfRgba color,
                          const std::vector<GlyphOutline>& glyphs, const std::vector<int>& indices);
