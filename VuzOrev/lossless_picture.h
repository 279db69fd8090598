// A DefineBitsLossless(2) bitmap kept as its zlib-packed pixels until it
// is shown; its rows are converted as they are inflated. Colour-mapped
// (format 3: a table of RGB, or RGBA entries with alpha, then an index a
// pixel in rows padded to 4 bytes; indices past the table give transparent
// black), 16-bit (4: 5-6-5 bits, little-endian, rows padded to 4) or
// 32-bit (5: A or padding, then R, G, B). One thread.
#pragma once

#include <memory>
#include <string>

#include "VuzOrev/picture_source.h"

class lossless_picture : public picture_source
{
public:
    // The picture of that format and size, with `colors` table entries for
    // format 3, taking the zlib bytes over; null, the reason noted, when the
    // engine does not draw it, the bytes cannot inflate to its pixels or the
    // page cannot show it.
    static std::unique_ptr<picture_source> read(int format, int width, int height, int colors, bool alpha,
                                                std::string zlib);

    int64_t get_coded_bytes() const override { return static_cast<int64_t>(m_zlib.size()); }
    int64_t get_decoding_bytes() const override { return 0; }
    int64_t get_decoding_turns() const override;
    // The colour table, a few hundred bytes at most.
    int64_t get_start_turns() const override { return 0; }
    std::unique_ptr<picture_rows> decode() const override;

private:
    lossless_picture(int format, int width, int height, int colors, bool alpha, std::string zlib);

    // Bytes the zlib data holds before the first row (the colour table),
    // and for each row.
    int64_t table_bytes() const;
    int64_t row_bytes() const;

    int m_format;
    int m_colors;
    std::string m_zlib;
};
