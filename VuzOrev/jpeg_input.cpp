#include <jerror.h>

#include <cassert>
#include <cstring>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/jpeg_coefficients.h"
#include "VuzOrev/jpeg_rw.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_jpeg.h"
#include "VuzOrev/vz_log.h"

namespace {

// Rows of each component that libjpeg keeps while decoding, at most: its
// sample buffers with their context rows and the upsampler's.
constexpr int64_t k_rows_per_component = 64;

// Why decoding stopped at a fatal error, for the host's log.
const char* failure_reason(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.input_scan_number > jpeg_input::k_max_scans)
        return jpeg_input::k_too_many_scans;
    switch (cinfo.err->msg_code) {
        case JERR_BAD_PRECISION:
            return "a JPEG of a sample precision the engine does not draw";
        case JERR_CONVERSION_NOTIMPL:
            return "a JPEG in a colour space the engine does not draw";
        default:
            return "a JPEG the engine cannot decode";
    }
}

// The colour spaces libjpeg turns into RGB rows.
bool colour_space_drawn(J_COLOR_SPACE space)
{
    return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

// Decoder over libjpeg's decompression record. Each operation that calls
// into libjpeg sets the jump buffer first; a fatal error lands back there,
// aborts the image (keeping the tables) and makes the operation fail.
class jpeg_input_impl : public jpeg_input
{
public:
    enum SWF_DEFINE_BITS_JPEG2_HEADER_ONLY { HEADER_ONLY };

    explicit jpeg_input_impl(vz_file* in);
    jpeg_input_impl(SWF_DEFINE_BITS_JPEG2_HEADER_ONLY, vz_file* in);
    ~jpeg_input_impl() override;

    bool is_valid() const { return m_valid; }

    void discard_partial_buffer() override;
    bool read_image_header() override;
    int64_t get_buffer_bytes() const override;
    int64_t get_decoding_turns(int64_t bytes, int scans) const override;
    int64_t get_start_turns(int64_t bytes, int scans) const override;
    bool start_image() override;
    void finish_image() override;
    void scale_to_fit(int max_width, int max_height) override;
    int get_height() const override;
    int get_width() const override;
    int get_output_height() const override;
    int get_output_width() const override;
    bool read_scanline(uint8_t* rgb_row) override;

private:
    jpeg_decompress_struct m_cinfo;
    jpeg_error_jump m_error;
    jpeg_coefficients m_coefficients;
    jpeg_scan_limit m_scan_limit;
    bool m_compressor_opened = false;
    bool m_created = false;
    // The record's bytes were taken from the page's memory account.
    bool m_record_charged = false;
    bool m_valid = false;
    // An image header was read: libjpeg is ready to start decompressing and
    // takes no further header read.
    bool m_header_ready = false;
    // The image's scale, in eighths.
    int m_scale = 8;
    // What decompressing the open image took from the pictures' account.
    int64_t m_buffer_bytes = 0;
    jpeg_rw_source* m_source = nullptr;

    bool create_record(vz_file* in);
    void abort_image();
    // A fatal error: notes why and aborts the image.
    void fail_image();
    void give_back_buffers();
    // What reading the data costs from now on: headers, or the image's
    // entropy-coded data and its passes.
    void charge_headers();
    void charge_decoding();
    // Rows at the scale chosen, from a side of the image.
    int scaled(JDIMENSION side) const { return static_cast<int>((int64_t(side) * m_scale + 7) / 8); }
};

jpeg_input_impl::jpeg_input_impl(vz_file* in)
{
    m_valid = create_record(in) && read_image_header();
}

jpeg_input_impl::jpeg_input_impl(SWF_DEFINE_BITS_JPEG2_HEADER_ONLY, vz_file* in)
{
    if (!create_record(in))
        return;
    if (setjmp(m_error.m_jump) != 0) {
        fail_image();
        return;
    }
    m_header_ready = jpeg_read_header(&m_cinfo, FALSE) == JPEG_HEADER_OK;
    m_valid = true;
}

jpeg_input_impl::~jpeg_input_impl()
{
    finish_image();
    if (m_created)
        jpeg_destroy_decompress(&m_cinfo);
    delete m_source;
    if (m_record_charged)
        current_page_budget().give_back_memory(k_decoder_bytes);
}

bool jpeg_input_impl::create_record(vz_file* in)
{
    m_record_charged = current_page_budget().take_memory(k_decoder_bytes);
    if (!m_record_charged)
        return false;
    m_cinfo.err = jpeg_setup_error_jump(&m_error);
    if (setjmp(m_error.m_jump) != 0)
        return false;
    jpeg_create_decompress(&m_cinfo);
    m_created = true;
    m_coefficients.install(&m_cinfo);
    m_source = jpeg_setup_rw_source(&m_cinfo, in);
    jpeg_setup_scan_limit(&m_cinfo, &m_scan_limit, k_max_scans);
    return true;
}

void jpeg_input_impl::abort_image()
{
    jpeg_abort_decompress(&m_cinfo);
    m_compressor_opened = false;
    m_header_ready = false;
    m_scale = 8;
    give_back_buffers();
    charge_headers();
}

void jpeg_input_impl::give_back_buffers()
{
    current_page_budget().give_back_memory(m_buffer_bytes);
    m_buffer_bytes = 0;
}

void jpeg_input_impl::fail_image()
{
    current_page_budget().note_now(failure_reason(m_cinfo));
    abort_image();
}

void jpeg_input_impl::charge_headers()
{
    m_source->m_buffer_turns = int64_t(sizeof(m_source->m_buffer)) / k_read_jpeg_source_bytes_per_turn;
    m_scan_limit.m_column_turns = k_read_jpeg_column_turns;
}

void jpeg_input_impl::charge_decoding()
{
    const bool progressive = jpeg_has_multiple_scans(&m_cinfo);
    m_source->m_buffer_turns = int64_t(sizeof(m_source->m_buffer)) *
                               (progressive ? k_read_jpeg_progressive_byte_turns : k_read_jpeg_sequential_byte_turns);
    m_scan_limit.m_column_turns = k_read_jpeg_scan_column_turns;
}

void jpeg_input_impl::discard_partial_buffer()
{
    m_source->discard_partial_buffer();
}

bool jpeg_input_impl::read_image_header()
{
    assert(!m_compressor_opened);
    if (setjmp(m_error.m_jump) != 0) {
        fail_image();
        return false;
    }
    // Tables-only datastreams before the image just load their tables.
    while (!m_header_ready)
        m_header_ready = jpeg_read_header(&m_cinfo, FALSE) == JPEG_HEADER_OK;
    const char* refusal = nullptr;
    if (!image_size_acceptable(static_cast<int>(m_cinfo.image_width), static_cast<int>(m_cinfo.image_height)))
        refusal = "a picture larger than the engine takes";
    else if (!colour_space_drawn(m_cinfo.jpeg_color_space))
        refusal = "a JPEG in a colour space the engine does not draw";
    if (refusal != nullptr) {
        log_msg("error: jpeg image of %u x %u, colour space %d refused\n", m_cinfo.image_width,
                m_cinfo.image_height, static_cast<int>(m_cinfo.jpeg_color_space));
        current_page_budget().note_now(refusal);
        abort_image();
        return false;
    }
    return true;
}

int64_t jpeg_input_impl::get_buffer_bytes() const
{
    assert(m_header_ready);
    const int64_t rows = k_rows_per_component * m_cinfo.num_components * (int64_t(m_cinfo.image_width) + 64);
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&m_cinfo)))
        return rows;
    // One block of coefficients for every 8 x 8 samples of every component,
    // padded to whole MCUs.
    int64_t blocks = 0;
    for (int c = 0; c < m_cinfo.num_components; ++c) {
        const jpeg_component_info& component = m_cinfo.comp_info[c];
        const int64_t across = (int64_t(component.width_in_blocks) + component.h_samp_factor - 1) /
                               component.h_samp_factor * component.h_samp_factor;
        const int64_t down = (int64_t(component.height_in_blocks) + component.v_samp_factor - 1) /
                             component.v_samp_factor * component.v_samp_factor;
        blocks += across * down;
    }
    return rows + blocks * int64_t(sizeof(JBLOCK));
}

int64_t jpeg_input_impl::get_decoding_turns(int64_t bytes, int scans) const
{
    assert(m_header_ready);
    const bool progressive = jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&m_cinfo));
    // The monitor charges every pass as wide as the image.
    const int64_t rows = int64_t(get_output_height()) * m_cinfo.image_width * k_read_jpeg_column_turns;
    return progressive ? get_start_turns(bytes, scans) + rows : bytes * k_read_jpeg_sequential_byte_turns + rows;
}

int64_t jpeg_input_impl::get_start_turns(int64_t bytes, int scans) const
{
    assert(m_header_ready);
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&m_cinfo)))
        return 0;
    return bytes * k_read_jpeg_progressive_byte_turns +
           int64_t(scans) * m_cinfo.total_iMCU_rows * m_cinfo.image_width * k_read_jpeg_scan_column_turns;
}

bool jpeg_input_impl::start_image()
{
    if (!read_image_header())
        return false;
    const int64_t bytes = get_buffer_bytes();
    if (!current_page_budget().take_picture(bytes)) {
        log_msg("error: jpeg image of %u x %u needs %lld bytes to decode\n", m_cinfo.image_width,
                m_cinfo.image_height, static_cast<long long>(bytes));
        abort_image();
        return false;
    }
    m_buffer_bytes = bytes;
    // libjpeg takes no more than was charged: past it, it would need a
    // backing store, which it has not, and fails.
    m_cinfo.mem->max_memory_to_use = static_cast<long>(k_decoder_bytes + bytes);
    // Rows are always three bytes a pixel, whatever the file's colour space.
    m_cinfo.out_color_space = JCS_RGB;
    m_cinfo.scale_num = static_cast<unsigned int>(m_scale);
    m_cinfo.scale_denom = 8;
    // Smoothing guesses coefficients a progressive image left out; a whole
    // image has none missing, and one made to leave them out would have
    // every block of it smoothed.
    m_cinfo.do_block_smoothing = FALSE;
    if (setjmp(m_error.m_jump) != 0) {
        fail_image();
        return false;
    }
    // Progressive and multi-scan data is read whole here, scan by scan;
    // then rows are put out.
    charge_decoding();
    jpeg_start_decompress(&m_cinfo);
    m_scan_limit.m_column_turns = k_read_jpeg_column_turns;
    m_header_ready = false;
    m_compressor_opened = true;
    return true;
}

void jpeg_input_impl::finish_image()
{
    // A header read but not decoded, or rows left unread: the next image
    // starts afresh.
    if (!m_compressor_opened || m_cinfo.output_scanline < m_cinfo.output_height) {
        if (m_header_ready || m_compressor_opened)
            abort_image();
        return;
    }
    if (setjmp(m_error.m_jump) != 0) {
        fail_image();
        return;
    }
    jpeg_finish_decompress(&m_cinfo);
    m_compressor_opened = false;
    m_scale = 8;
    give_back_buffers();
    charge_headers();
}

void jpeg_input_impl::scale_to_fit(int max_width, int max_height)
{
    assert(m_header_ready);
    m_scale = 8;
    while (m_scale > 1 && (scaled(m_cinfo.image_width) > max_width || scaled(m_cinfo.image_height) > max_height))
        --m_scale;
}

int jpeg_input_impl::get_height() const
{
    assert(m_header_ready || m_compressor_opened);
    return static_cast<int>(m_compressor_opened ? m_cinfo.output_height : m_cinfo.image_height);
}

int jpeg_input_impl::get_width() const
{
    assert(m_header_ready || m_compressor_opened);
    return static_cast<int>(m_compressor_opened ? m_cinfo.output_width : m_cinfo.image_width);
}

int jpeg_input_impl::get_output_height() const
{
    assert(m_header_ready);
    return scaled(m_cinfo.image_height);
}

int jpeg_input_impl::get_output_width() const
{
    assert(m_header_ready);
    return scaled(m_cinfo.image_width);
}

bool jpeg_input_impl::read_scanline(uint8_t* rgb_row)
{
    assert(m_compressor_opened);
    assert(m_cinfo.output_scanline < m_cinfo.output_height);
    if (setjmp(m_error.m_jump) != 0) {
        fail_image();
        return false;
    }
    JSAMPROW rows[1] = {rgb_row};
    const JDIMENSION lines_read = jpeg_read_scanlines(&m_cinfo, rows, 1);
    assert(lines_read == 1);
    return lines_read == 1;
}

}  // namespace

int jpeg_input::count_scans(const uint8_t* bytes, size_t size)
{
    // Marker segments are walked; entropy-coded data is stepped over, where
    // a 0xFF byte is followed by a stuffed 0 or a restart marker.
    int scans = 0;
    size_t at = 0;
    while (at + 1 < size) {
        const void* marker = std::memchr(bytes + at, 0xFF, size - at - 1);
        if (marker == nullptr)
            break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(marker) - bytes);
        const uint8_t code = bytes[at + 1];
        // Fill bytes, stuffed zeros, restarts and the markers of no length.
        const bool bare = code == 0xFF || code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9);
        if (bare) {
            at += code == 0xFF ? 1 : 2;
            continue;
        }
        if (at + 3 >= size)
            break;
        if (code == 0xDA)
            ++scans;
        at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
    }
    return scans;
}

jpeg_input* jpeg_input::create(vz_file* in)
{
    jpeg_input_impl* decoder = new jpeg_input_impl(in);
    if (decoder->is_valid())
        return decoder;
    delete decoder;
    return nullptr;
}

jpeg_input* jpeg_input::create_swf_jpeg2_header_only(vz_file* in)
{
    jpeg_input_impl* decoder = new jpeg_input_impl(jpeg_input_impl::HEADER_ONLY, in);
    if (decoder->is_valid())
        return decoder;
    delete decoder;
    return nullptr;
}
