/*
 * Turns glyph outlines, which a Python script run as a child process prints as text, into the
 * bytes of font and text tags. Each outline keeps its drawing commands as strings until the font
 * tag replays them through SwfShapeRecords; the text tag takes just the advances from the same
 * list. The indices of a text are positions in that list, so a font and its texts must be built
 * from the same glyphs in the same order.
 */
#include "tests/VuzOrev/swf_font_writer.h"

#include <sstream>

#include "tests/support/child_process.h"

namespace {

const char* const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A glyph's shape records, coordinates multiplied by scale; fill style 1 on
// the left of every edge.
std::string GlyphShape(const GlyphOutline& glyph, int scale)
{
    // One bit is enough to select fill style 0 or 1, and line styles get no bits at all.
    SwfShapeRecords records(1, 0);
    bool first = true;
    for (const std::string& command : glyph.commands) {
        std::istringstream in(command);
        char op = 0;
        // The zeros remain where a command has fewer than four numbers, as M and L do.
        int v[4] = {0, 0, 0, 0};
        in >> op >> v[0] >> v[1] >> v[2] >> v[3];
        for (int& value : v)
            value *= scale;
        if (op == 'M') {
            // The first move selects the fill; later contours leave it out, so the selection stays
            // in force.
            records.MoveTo(v[0], v[1], first ? 1 : -1);
            first = false;
        } else if (op == 'L') {
            records.LineTo(v[0], v[1]);
        } else {
            records.CurveTo(v[0], v[1], v[2], v[3]);
        }
    }
    return records.End();
}

// The outlines glyph_outlines.py prints for these arguments after the font.
std::vector<GlyphOutline> DejaVuOutlines(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"/usr/bin/python3",
                                        std::string(STROVIK_SOURCE_DIR) + "/tests/VuzOrev/glyph_outlines.py", k_font};
    command.insert(command.end(), args.begin(), args.end());
    std::string output;
    if (!RunProgram(command, &output))
        return {};
    std::vector<GlyphOutline> glyphs;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines before the first header are dropped; the others belong to the glyph opened last.
        if (line.rfind("glyph ", 0) == 0) {
            glyphs.emplace_back();
            std::istringstream(line.substr(6)) >> glyphs.back().code >> glyphs.back().advance;
        } else if (!line.empty() && !glyphs.empty()) {
            glyphs.back().commands.push_back(line);
        }
    }
    return glyphs;
}

}  // namespace

std::vector<GlyphOutline> DejaVuGlyphs(const std::string& text)
{
    return DejaVuOutlines({text});
}

std::vector<GlyphOutline> DejaVuFirstGlyphs(int count)
{
    return DejaVuOutlines({"--first", std::to_string(count)});
}

std::string DefineFont2Tag(int code, int font_id, const std::string& name, const std::vector<GlyphOutline>& glyphs,
                           bool layout, const std::vector<KerningRecord>& kerning)
{
    const int scale = code == 75 ? 20 : 1;
    std::vector<std::string> shapes;
    for (const GlyphOutline& glyph : glyphs)
        shapes.push_back(GlyphShape(glyph, scale));
    // Wide offsets (0x08) and wide codes (0x04).
    std::string body = U16(font_id) + U8((layout ? 0x80 : 0) | 0x08 | 0x04) + U8(0) +
                       U8(static_cast<int>(name.size())) + name + U16(static_cast<int>(glyphs.size()));
    // Offsets count from the start of the offset table, which has one entry per glyph and a last
    // one for the code table. Two shapes of 10 and 12 bytes give 12, 22 and 34.
    uint32_t offset = static_cast<uint32_t>(4 * (glyphs.size() + 1));
    std::string table;
    for (const std::string& shape : shapes) {
        table += U32(offset);
        offset += static_cast<uint32_t>(shape.size());
    }
    body += table + U32(offset);
    for (const std::string& shape : shapes)
        body += shape;
    for (const GlyphOutline& glyph : glyphs)
        body += U16(glyph.code);
    if (layout) {
        // Ascent, descent and leading are in the units of the outlines: 900 becomes 18000 at scale
        // 20.
        body += U16(900 * scale) + U16(200 * scale) + U16(0);
        for (const GlyphOutline& glyph : glyphs)
            body += U16(glyph.advance * scale);
        // The bounds are zero rectangles, but one per glyph must be there or the kerning count
        // would be read from the wrong place.
        for (size_t i = 0; i < glyphs.size(); ++i)
            body += SwfRect(0, 0, 0, 0);
        body += U16(static_cast<int>(kerning.size()));
        for (const KerningRecord& k : kerning)
            body += U16(k.first) + U16(k.second) + U16(k.adjustment);
    }
    return SwfTag(code, body, true);
}

std::string DefineTextTag(int code, int id, int font_id, int height, int x, int y, SwfRgba color,
                          const std::vector<GlyphOutline>& glyphs, const std::vector<int>& indices)
{
    // Eight bits at least; more for a font of more than 256 glyphs.
    int glyph_bits = 8;
    for (int index : indices) {
        // An index of 300 needs 9 bits, since 300 >> 8 is 1 and 300 >> 9 is 0. Indices must not be
        // negative.
        while (index >> glyph_bits)
            ++glyph_bits;
    }
    const int advance_bits = 16;
    std::string body = U16(id) + SwfRect(0, 8000, 0, 6000) + SwfMatrix(SwfMatrixFields()) + U8(glyph_bits) +
                       U8(advance_bits);
    body += U8(0x80 | 0x08 | 0x04 | 0x02 | 0x01) + U16(font_id) + U8(color.r) + U8(color.g) + U8(color.b);
    if (code == 33)
        body += U8(color.a);
    body += U16(x) + U16(y) + U16(height);
    SwfBitWriter run;
    for (int index : indices) {
        run.Ub(static_cast<uint32_t>(index), glyph_bits);
        // Integer division drops the fraction: an advance of 600 at height 240 gives 140. The
        // index must be below glyphs.size().
        run.Sb(glyphs[static_cast<size_t>(index)].advance * height / 1024, advance_bits);
    }
    // The count is one byte, so a run holds at most 255 glyphs; the zero byte after it ends the
    // text records.
    body += U8(static_cast<int>(indices.size())) + run.Bytes() + U8(0);
    return SwfTag(code, body, true);
}
