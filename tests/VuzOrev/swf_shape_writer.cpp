/*
 * Writes fill styles, line styles and outlines as the bytes of shape tags. Style records are plain
 * byte strings that StyleArray joins behind a count, while SwfShapeRecords packs moves, lines and
 * curves bit by bit. Callers give absolute points; the class keeps the pen in m_x and m_y and
 * writes edges as differences from it. The style bit widths given to the constructor or to
 * NewStyles hold for the records that follow. End() closes the records, and DefineShapeTag calls
 * it itself.
 */
#include "tests/VuzOrev/swf_shape_writer.h"

#include <algorithm>

namespace {

std::string Color(SwfRgba c, int tag_code)
{
    std::string bytes = U8(c.r) + U8(c.g) + U8(c.b);
    return tag_code > 22 ? bytes + U8(c.a) : bytes;
}

}  // namespace

std::string SolidFillStyle(SwfRgba c, int tag_code)
{
    return U8(0x00) + Color(c, tag_code);
}

std::string GradientFillStyle(int type, const SwfMatrixFields& m, const std::vector<std::pair<int, SwfRgba>>& stops,
                              int tag_code)
{
    std::string bytes = U8(type) + SwfMatrix(m) + U8(static_cast<int>(stops.size()));
    for (const auto& stop : stops)
        bytes += U8(stop.first) + Color(stop.second, tag_code);
    return bytes;
}

std::string BitmapFillStyle(int type, int bitmap_id, const SwfMatrixFields& m)
{
    return U8(type) + U16(bitmap_id) + SwfMatrix(m);
}

std::string ColourMappedPictureTag(int id, int width, int height, SwfRgba c, bool alpha)
{
    // Rows are padded to a multiple of four bytes, so a width of 5 takes 8. Every index is 0,
    // which picks the table's one colour.
    const std::string rows(static_cast<size_t>((width + 3) & ~3) * static_cast<size_t>(height), '\0');
    const std::string colour = U8(c.r) + U8(c.g) + U8(c.b) + (alpha ? U8(c.a) : std::string());
    // The zero byte before the packed data is the table size less one. Table and rows are
    // compressed as one stream.
    return SwfTag(alpha ? 36 : 20, U16(id) + U8(3) + U16(width) + U16(height) + U8(0) + Deflate(colour + rows));
}

std::string LineStyleRecord(int width, SwfRgba c, int tag_code)
{
    return U16(width) + Color(c, tag_code);
}

std::string StyleArray(const std::vector<std::string>& styles, bool long_count)
{
    // A count byte of 0xFF announces the wide count, so 255 styles or more need long_count.
    std::string bytes = long_count ? U8(0xFF) + U16(static_cast<int>(styles.size()))
                                   : U8(static_cast<int>(styles.size()));
    for (const std::string& style : styles)
        bytes += style;
    return bytes;
}

SwfShapeRecords::SwfShapeRecords(int fill_bits, int line_bits) : m_fill_bits(fill_bits), m_line_bits(line_bits)
{
    // Each width has a field of 4 bits, so neither can exceed 15.
    m_bits.Ub(static_cast<uint32_t>(fill_bits), 4);
    m_bits.Ub(static_cast<uint32_t>(line_bits), 4);
}

// Writes the flags first, then the fields they announce in a fixed order: move, fill0, fill1,
// line. Without a move or any style, all six leading bits are 0, which is the same as the end
// record.
void SwfShapeRecords::StyleChange(bool move, int x, int y, int fill0, int fill1, int line, bool new_styles)
{
    m_bits.Ub(0, 1);
    m_bits.Ub(new_styles, 1);
    m_bits.Ub(line >= 0, 1);
    m_bits.Ub(fill1 >= 0, 1);
    m_bits.Ub(fill0 >= 0, 1);
    m_bits.Ub(move, 1);
    if (move) {
        // The target of a move is absolute, counted from the shape's origin and not from the pen.
        const int bits = SbBits({x, y});
        m_bits.Ub(static_cast<uint32_t>(bits), 5);
        m_bits.Sb(x, bits);
        m_bits.Sb(y, bits);
        m_x = x;
        m_y = y;
    }
    if (fill0 >= 0)
        m_bits.Ub(static_cast<uint32_t>(fill0), m_fill_bits);
    if (fill1 >= 0)
        m_bits.Ub(static_cast<uint32_t>(fill1), m_fill_bits);
    if (line >= 0)
        m_bits.Ub(static_cast<uint32_t>(line), m_line_bits);
}

void SwfShapeRecords::Change(int fill0, int fill1, int line)
{
    StyleChange(false, 0, 0, fill0, fill1, line, false);
}

void SwfShapeRecords::MoveTo(int x, int y, int fill0, int fill1, int line)
{
    StyleChange(true, x, y, fill0, fill1, line, false);
}

void SwfShapeRecords::LineTo(int x, int y)
{
    const int dx = x - m_x;
    const int dy = y - m_y;
    const int bits = std::max(2, SbBits({dx, dy}));
    m_bits.Ub(1, 1);
    m_bits.Ub(1, 1);
    m_bits.Ub(static_cast<uint32_t>(bits - 2), 4);
    if (dx != 0 && dy != 0) {
        m_bits.Ub(1, 1);
        m_bits.Sb(dx, bits);
        m_bits.Sb(dy, bits);
    } else {
        // A line along an axis writes one difference, after a bit that is 1 for vertical. A line
        // of no length goes out as a vertical one of 0.
        m_bits.Ub(0, 1);
        m_bits.Ub(dx == 0, 1);
        m_bits.Sb(dx == 0 ? dy : dx, bits);
    }
    m_x = x;
    m_y = y;
}

void SwfShapeRecords::RectangleTo(int x, int y)
{
    // The start corner is saved because each LineTo moves the pen.
    const int x0 = m_x;
    const int y0 = m_y;
    LineTo(x, y0);
    LineTo(x, y);
    LineTo(x0, y);
    LineTo(x0, y0);
}

void SwfShapeRecords::CurveTo(int cx, int cy, int ax, int ay)
{
    // The control point is relative to the pen, the end point to the control point. From (0, 0),
    // control (50, 0) and end (100, 40) give 50, 0, 50, 40, all in 7 bits.
    const int values[4] = {cx - m_x, cy - m_y, ax - cx, ay - cy};
    const int bits = std::max(2, SbBits({values[0], values[1], values[2], values[3]}));
    m_bits.Ub(1, 1);
    m_bits.Ub(0, 1);
    m_bits.Ub(static_cast<uint32_t>(bits - 2), 4);
    for (int v : values)
        m_bits.Sb(v, bits);
    m_x = ax;
    m_y = ay;
}

void SwfShapeRecords::NewStyles(const std::string& fill_array, const std::string& line_array, int fill_bits,
                                int line_bits)
{
    // This record goes out while the old widths are still in force; the new ones start with the
    // next record. The pen stays where it was.
    StyleChange(false, 0, 0, -1, -1, -1, true);
    // The arrays start on a byte boundary.
    m_bytes += m_bits.Bytes() + fill_array + line_array;
    m_bits = SwfBitWriter();
    m_fill_bits = fill_bits;
    m_line_bits = line_bits;
    m_bits.Ub(static_cast<uint32_t>(fill_bits), 4);
    m_bits.Ub(static_cast<uint32_t>(line_bits), 4);
}

std::string SwfShapeRecords::End()
{
    // Six zero bits are the end record. They are added to m_bits, so End() is for one call after
    // the last edge.
    m_bits.Ub(0, 6);
    return m_bytes + m_bits.Bytes();
}

std::string DefineShapeTag(int code, int id, const std::string& bounds, const std::string& fill_array,
                           const std::string& line_array, SwfShapeRecords& records)
{
    return SwfTag(code, U16(id) + bounds + fill_array + line_array + records.End(), true);
}
