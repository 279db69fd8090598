// A JPEG bitmap kept as its data until it is shown: the datastreams of a
// DefineBitsJPEG2, or a DefineBits image behind the page's JPEGTables, and
// for a DefineBitsJPEG3 the zlib-packed alpha plane that follows its JPEG.
// When the page is read its header is read and checked (size, colour
// space), its scans counted and what showing it takes checked against the
// page; a JPEG without alpha larger than a texture decodes at the n/8 scale
// that fits one. One thread.
//
//   jpeg  = [tables datastream] image datastream   ; each SOI ... EOI
//   alpha = zlib(alpha:u8 * width*height)
#pragma once

#include <memory>
#include <string>

#include "VuzOrev/picture_source.h"

class jpeg_picture : public picture_source
{
public:
    // The picture, taking the bytes over (alpha empty for none); null, the
    // reason noted, when they hold no image the engine takes or the page
    // cannot show it.
    static std::unique_ptr<picture_source> read(std::string jpeg, std::string alpha);

    int64_t get_coded_bytes() const override { return static_cast<int64_t>(m_jpeg.size() + m_alpha.size()); }
    int64_t get_decoding_bytes() const override { return m_decoding_bytes; }
    int64_t get_decoding_turns() const override { return m_decoding_turns; }
    int64_t get_start_turns() const override { return m_start_turns; }
    std::unique_ptr<picture_rows> decode() const override;

private:
    jpeg_picture(int width, int height, int rows_width, int rows_height, std::string jpeg, std::string alpha);

    std::string m_jpeg;
    std::string m_alpha;
    int64_t m_decoding_bytes = 0;
    int64_t m_decoding_turns = 0;
    int64_t m_start_turns = 0;
};
