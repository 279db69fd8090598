#include "VuzOrev/lossless_picture.h"

#include <algorithm>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_zlib.h"
#include "VuzOrev/zlib_inflater.h"

namespace {

// Deflate packs at most 1032 bytes into one.
constexpr int64_t k_max_deflate_ratio = 1032;

int64_t padded(int64_t bytes)
{
    return (bytes + 3) & ~int64_t(3);
}

// How a row of each format is stored.
int64_t stored_row(int format, int width)
{
    if (format == 3)
        return padded(width);
    if (format == 4)
        return padded(2 * int64_t(width));
    return 4 * int64_t(width);
}

// Why a lossless bitmap cannot be shown, checked before anything is
// inflated (whether its zlib bytes could inflate to its pixels); null when
// it can.
const char* refusal(int format, int width, int height, int64_t zlib_bytes)
{
    if (format < 3 || format > 5)
        return "a lossless picture of a format the engine does not draw";
    if (width == 0 || height == 0)
        return "a picture without pixels";
    if (stored_row(format, width) * height > zlib_bytes * k_max_deflate_ratio) {
        log_msg("error: lossless format %d of %d x %d from %lld bytes\n", format, width, height,
                static_cast<long long>(zlib_bytes));
        return "a lossless picture larger than its tag holds";
    }
    return nullptr;
}

// The decoding of a lossless_picture: the table first, then each row
// inflated and converted, charged to the operation's work meter before it
// is converted.
class lossless_rows : public picture_rows
{
public:
    lossless_rows(const std::string& zlib, int format, int width, int colors, int channels)
        : m_file(vz_file::memory_buffer, static_cast<int>(zlib.size()), const_cast<char*>(zlib.data())),
          m_inflater(&m_file),
          m_format(format),
          m_width(width),
          m_colors(colors),
          m_channels(channels),
          m_stored(static_cast<size_t>(stored_row(format, width)))
    {
    }

    // Inflates the colour table; false when the data ends first.
    bool start()
    {
        if (m_format != 3)
            return true;
        m_table.resize(static_cast<size_t>(m_colors * m_channels));
        return inflate(m_table);
    }

    // Whatever the zlib data holds after the last row (a writer's padding)
    // is left unread.
    bool read(uint8_t* row) override
    {
        if (!inflate(m_stored) || !current_work().charge(m_width * k_read_pixel_turns))
            return false;
        if (m_format == 3)
            map(row);
        else if (m_format == 4)
            unpack_565(row);
        else
            reorder(row);
        return true;
    }

private:
    vz_file m_file;
    zlib_inflater m_inflater;
    int m_format;
    int m_width;
    int m_colors;
    int m_channels;
    std::vector<uint8_t> m_table;
    std::vector<uint8_t> m_stored;

    bool inflate(std::vector<uint8_t>& bytes)
    {
        const int size = static_cast<int>(bytes.size());
        return m_inflater.inflate_from_stream(bytes.data(), size) == size || short_data();
    }

    // The data ends before the picture does, or the meter stopped (which
    // noted its own reason): false.
    static bool short_data()
    {
        if (!current_work().is_stopped())
            current_page_budget().note_now(k_short_picture);
        return false;
    }

    void map(uint8_t* row) const
    {
        for (int x = 0; x < m_width; ++x) {
            uint8_t* out = row + x * m_channels;
            const int index = m_stored[static_cast<size_t>(x)];
            if (index >= m_colors) {
                std::fill(out, out + m_channels, 0);
                continue;
            }
            const uint8_t* entry = &m_table[static_cast<size_t>(index * m_channels)];
            std::copy(entry, entry + m_channels, out);
        }
    }

    void unpack_565(uint8_t* row) const
    {
        for (int x = 0; x < m_width; ++x) {
            const int v = m_stored[static_cast<size_t>(2 * x)] | (m_stored[static_cast<size_t>(2 * x + 1)] << 8);
            uint8_t* out = row + x * m_channels;
            out[0] = static_cast<uint8_t>((v >> 8) & 0xF8);
            out[1] = static_cast<uint8_t>((v >> 3) & 0xFC);
            out[2] = static_cast<uint8_t>((v << 3) & 0xFF);
            if (m_channels == 4)
                out[3] = 255;
        }
    }

    // A, R, G, B to R, G, B, A; without alpha the first byte is padding.
    void reorder(uint8_t* row) const
    {
        for (int x = 0; x < m_width; ++x) {
            const uint8_t* in = &m_stored[static_cast<size_t>(4 * x)];
            uint8_t* out = row + x * m_channels;
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
            if (m_channels == 4)
                out[3] = in[0];
        }
    }
};

}  // namespace

lossless_picture::lossless_picture(int format, int width, int height, int colors, bool alpha, std::string zlib)
    : picture_source(width, height, width, height, alpha ? 4 : 3),
      m_format(format),
      m_colors(colors),
      m_zlib(std::move(zlib))
{
}

std::unique_ptr<picture_source> lossless_picture::read(int format, int width, int height, int colors, bool alpha,
                                                       std::string zlib)
{
    if (const char* reason = refusal(format, width, height, static_cast<int64_t>(zlib.size()))) {
        current_page_budget().note(reason);
        return nullptr;
    }
    std::unique_ptr<lossless_picture> picture(
        new lossless_picture(format, width, height, colors, alpha, std::move(zlib)));
    if (!page_can_hold(*picture) || !frame_can_make(*picture))
        return nullptr;
    return picture;
}

int64_t lossless_picture::table_bytes() const
{
    return m_format == 3 ? int64_t(m_colors) * get_bytes_per_pixel() : 0;
}

int64_t lossless_picture::row_bytes() const
{
    return stored_row(m_format, get_width());
}

int64_t lossless_picture::get_decoding_turns() const
{
    const int64_t pixels = int64_t(get_width()) * get_height();
    return inflate_turns(static_cast<int64_t>(m_zlib.size()), table_bytes() + row_bytes() * get_height()) +
           pixels * k_read_pixel_turns;
}

std::unique_ptr<picture_rows> lossless_picture::decode() const
{
    std::unique_ptr<lossless_rows> rows(
        new lossless_rows(m_zlib, m_format, get_width(), m_colors, get_bytes_per_pixel()));
    if (!rows->start())
        return nullptr;
    return rows;
}
