// Builds DefineShape tags for the engine's tests: fill and line style
// records and the shape records of an outline, with the pen tracked so edges
// are given by absolute twips.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/VuzOrev/swf_writer.h"

struct SwfRgba
{
    int r = 0, g = 0, b = 0, a = 255;
};

// FILLSTYLE and LINESTYLE records; colours carry alpha for codes above 22.
std::string SolidFillStyle(SwfRgba c, int tag_code);
std::string GradientFillStyle(int type, const SwfMatrixFields& m, const std::vector<std::pair<int, SwfRgba>>& stops,
                              int tag_code);
std::string BitmapFillStyle(int type, int bitmap_id, const SwfMatrixFields& m);
// A colour-mapped DefineBitsLossless of that id, width x height pixels of
// its table's one colour: megabytes of pixels in a few kilobytes. With
// alpha, a DefineBitsLossless2 whose colour has its alpha.
std::string ColourMappedPictureTag(int id, int width, int height, SwfRgba c, bool alpha = false);
std::string LineStyleRecord(int width, SwfRgba c, int tag_code);
// A style array: count (u8, or 0xFF and u16 when asked) and the records.
std::string StyleArray(const std::vector<std::string>& styles, bool long_count = false);

class SwfShapeRecords
{
public:
    SwfShapeRecords(int fill_bits, int line_bits);

    // A style-change record; -1 leaves a style out.
    void Change(int fill0, int fill1, int line);
    // Move-to and styles in one record.
    void MoveTo(int x, int y, int fill0 = -1, int fill1 = -1, int line = -1);
    void LineTo(int x, int y);
    // Lines round the rectangle whose corners are the pen and (x, y), back
    // to the pen.
    void RectangleTo(int x, int y);
    void CurveTo(int cx, int cy, int ax, int ay);
    // A new-styles record with the arrays' bytes and the new bit counts.
    void NewStyles(const std::string& fill_array, const std::string& line_array, int fill_bits, int line_bits);
    // The records with the end record, byte aligned.
    std::string End();

private:
    SwfBitWriter m_bits;
    std::string m_bytes;
    int m_fill_bits;
    int m_line_bits;
    int m_x = 0;
    int m_y = 0;

    void StyleChange(bool move, int x, int y, int fill0, int fill1, int line, bool new_styles);
};

// DefineShape tag: id, bounds, the style arrays and the records (which begin
// with their bit counts).
std::string DefineShapeTag(int code, int id, const std::string& bounds, const std::string& fill_array,
                           const std::string& line_array, SwfShapeRecords& records);
