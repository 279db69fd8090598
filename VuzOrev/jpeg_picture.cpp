/*
 * Keeps a JPEG, with or without a zlib alpha plane, as coded bytes and decodes it row by row on
 * demand. Reading opens a temporary decoder to learn the size, scale and cost, then builds the
 * picture and puts it through the page and frame checks. Decoding starts a fresh decoder over the
 * stored bytes, at the row size chosen then.
 */
#include "VuzOrev/jpeg_picture.h"

#include <cstring>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_jpeg.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_zlib.h"
#include "VuzOrev/zlib_inflater.h"

namespace {

// A memory file over bytes the reader does not change.
vz_file* memory_file(const std::string& bytes)
{
    // The file points into the string, which must neither change nor go away while the file is
    // read.
    return new vz_file(vz_file::memory_buffer, static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
}

// The decoding of a jpeg_picture: its decoder's rows, with the alpha plane
// inflated beside them row by row when it has one.
class jpeg_rows : public picture_rows
{
public:
    // Any failure returns early with m_started still false, which decode() turns into null.
    jpeg_rows(const std::string& jpeg, const std::string& alpha, int rows_width, int rows_height)
        : m_jpeg_file(memory_file(jpeg)),
          m_decoder(jpeg_input::create_swf_jpeg2_header_only(m_jpeg_file.get())),
          m_width(rows_width)
    {
        if (!m_decoder || !m_decoder->read_image_header())
            return;
        // The scale is found again from the row size read() chose. A 3000 wide image held to 2048
        // gets 5/8, 1875 wide; fitting 1875 here rejects 6/8 (2250) and stops at 5/8 again.
        m_decoder->scale_to_fit(rows_width, rows_height);
        if (!m_decoder->start_image())
            return;
        m_started = true;
        if (alpha.empty())
            return;
        m_alpha_file.reset(memory_file(alpha));
        m_alpha.reset(new zlib_inflater(m_alpha_file.get()));
        m_rgb.resize(static_cast<size_t>(rows_width) * 3);
        m_alpha_row.resize(static_cast<size_t>(rows_width));
    }

    bool started() const { return m_started; }

    bool read(uint8_t* row) override
    {
        // Without alpha the caller's row takes three bytes a pixel straight from the decoder; with
        // it, four.
        if (!m_alpha)
            return m_decoder->read_scanline(row);
        if (!m_decoder->read_scanline(m_rgb.data()))
            return false;
        // The inflater carries on where the last row ended, so one row's worth is taken at a time;
        // fewer bytes mean the plane ended early or is broken.
        if (m_alpha->inflate_from_stream(m_alpha_row.data(), m_width) != m_width) {
            current_page_budget().note_now(k_short_picture);
            return false;
        }
        if (!current_work().charge(m_width * k_read_pixel_turns))
            return false;
        // Pixel 2 takes its colour from bytes 6 to 8 of m_rgb into bytes 8 to 10 of the row, and
        // its alpha goes to byte 11.
        for (int x = 0; x < m_width; ++x) {
            std::memcpy(row + 4 * x, &m_rgb[static_cast<size_t>(3 * x)], 3);
            row[4 * x + 3] = m_alpha_row[static_cast<size_t>(x)];
        }
        return true;
    }

private:
    // Each file is declared before its reader, so it is made first and destroyed after it.
    std::unique_ptr<vz_file> m_jpeg_file;
    std::unique_ptr<jpeg_input> m_decoder;
    std::unique_ptr<vz_file> m_alpha_file;
    std::unique_ptr<zlib_inflater> m_alpha;
    std::vector<uint8_t> m_rgb;
    std::vector<uint8_t> m_alpha_row;
    int m_width;
    bool m_started = false;
};

}  // namespace

// The base is initialised before the members, so alpha is tested for emptiness before it is moved
// from.
jpeg_picture::jpeg_picture(int width, int height, int rows_width, int rows_height, std::string jpeg,
                           std::string alpha)
    : picture_source(width, height, rows_width, rows_height, alpha.empty() ? 3 : 4),
      m_jpeg(std::move(jpeg)),
      m_alpha(std::move(alpha))
{
}

std::unique_ptr<picture_source> jpeg_picture::read(std::string jpeg, std::string alpha)
{
    // Walked once for its scans, besides the headers read.
    if (!current_work().charge(static_cast<int64_t>(jpeg.size()) / k_read_bulk_bytes_per_turn))
        return nullptr;
    std::unique_ptr<vz_file> file(memory_file(jpeg));
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(file.get()));
    if (!decoder || !decoder->read_image_header())
        return nullptr;
    const int width = decoder->get_width();
    const int height = decoder->get_height();
    // The alpha plane has the image's size, so a JPEG with one is not scaled.
    if (alpha.empty())
        decoder->scale_to_fit(texture_side(width), texture_side(height));
    const int scans = jpeg_input::count_scans(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    const int64_t decoding_bytes = jpeg_input::k_decoder_bytes + decoder->get_buffer_bytes();
    // Asked after the scaling, because the cost of putting out rows follows the output height.
    int64_t decoding_turns = decoder->get_decoding_turns(static_cast<int64_t>(jpeg.size()), scans);
    const int64_t start_turns = decoder->get_start_turns(static_cast<int64_t>(jpeg.size()), scans);
    if (!alpha.empty()) {
        // Widened before multiplying, so that the product is not computed in int.
        const int64_t pixels = int64_t(width) * height;
        decoding_turns += inflate_turns(static_cast<int64_t>(alpha.size()), pixels) + pixels * k_read_pixel_turns;
    }
    // Without alpha these may be smaller than width and height, which stay the image's own size.
    const int rows_width = decoder->get_output_width();
    const int rows_height = decoder->get_output_height();
    // The decoder reads the bytes in place: it goes before they move.
    decoder.reset();
    std::unique_ptr<jpeg_picture> picture(
        new jpeg_picture(width, height, rows_width, rows_height, std::move(jpeg), std::move(alpha)));
    // The costs are filled in before the picture is handed to the checks below.
    picture->m_decoding_bytes = decoding_bytes;
    picture->m_decoding_turns = decoding_turns;
    picture->m_start_turns = start_turns;
    if (!page_can_hold(*picture))
        return nullptr;
    // The same limit the decoder sets for itself, applied here before any scan is decoded; exactly
    // k_max_scans still passes.
    if (scans > jpeg_input::k_max_scans) {
        log_msg("error: a jpeg of %d scans\n", scans);
        current_page_budget().note(jpeg_input::k_too_many_scans);
        return nullptr;
    }
    if (!frame_can_make(*picture))
        return nullptr;
    return picture;
}

// Each call decodes from the first row with its own decoder. The rows read m_jpeg and m_alpha in
// place, so the picture must outlive them.
std::unique_ptr<picture_rows> jpeg_picture::decode() const
{
    std::unique_ptr<jpeg_rows> rows(new jpeg_rows(m_jpeg, m_alpha, get_rows_width(), get_rows_height()));
    if (!rows->started())
        return nullptr;
    return rows;
}
