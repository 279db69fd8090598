/*
 * Checks a BMP header against the length of its data and copies the rows into a new RGB image.
 * read_bmp_size and read_bmp both go through read_layout, so they agree on the size and on what is
 * refused. An unknown header is no refusal: it leaves row size 0, which read_bmp turns into a
 * black picture.
 */
#include "VuzOrev/bmp_image.h"

#include <cstring>
#include <cstdlib>
#include <memory>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_image.h"

namespace {

constexpr int k_header_size = 54;
constexpr int k_fallback_width = 320;
constexpr int k_fallback_height = 240;

uint32_t le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, as a value of 0x80 or more would overflow a
    // signed shift.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool recognised(const uint8_t* data, int len)
{
    // The length is tested first, so no header byte is read past the end.
    return len >= k_header_size && data[10] == 0x36 && data[14] == 0x28 && data[28] == 24;
}

// Where the picture's rows are: bottom-up, or top-down for a negative
// height. A header this reader does not know keeps the fallback size and no
// rows (row size 0).
struct bmp_layout
{
    int width = k_fallback_width;
    int height = k_fallback_height;
    bool top_down = false;
    int64_t row_size = 0;
};

// Null when the bytes give an image, else why not.
const char* read_layout(const uint8_t* data, int len, bmp_layout* layout)
{
    if (!recognised(data, len))
        return nullptr;
    const int64_t width = le32(data + 18);
    // Takes the sign from 32 bits, then widens, so the smallest height still has an absolute
    // value.
    const int64_t signed_height = static_cast<int32_t>(le32(data + 22));
    const int64_t height = std::llabs(signed_height);
    // Each side is bounded while still 64-bit, before the casts to int.
    if (width > k_max_image_pixels || height > k_max_image_pixels ||
        !image_size_acceptable(static_cast<int>(width), static_cast<int>(height)))
        return "a picture larger than the engine takes";
    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);
    layout->top_down = signed_height < 0;
    // Rounds up to whole 32-bit words: width 3 is 72 bits, (72 + 31) >> 5 = 3 words, 12 bytes.
    layout->row_size = ((width * 24 + 31) >> 5) * 4;
    if (k_header_size + layout->row_size * height > len)
        return "a BMP shorter than its header says";
    return nullptr;
}

}  // namespace

bool is_bmp(const uint8_t* data, int len)
{
    return len >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool read_bmp_size(const uint8_t* data, int len, int* width, int* height)
{
    bmp_layout layout;
    if (read_layout(data, len, &layout) != nullptr)
        return false;
    *width = layout.width;
    *height = layout.height;
    return true;
}

image_rgb* read_bmp(const uint8_t* data, int len)
{
    bmp_layout layout;
    if (const char* refusal = read_layout(data, len, &layout)) {
        current_page_budget().note(refusal);
        return nullptr;
    }
    if (!current_page_budget().take_picture(bitmap_bytes(layout.width, layout.height, 3)))
        return nullptr;
    std::unique_ptr<image_rgb> image(create_rgb(layout.width, layout.height));
    if (image == nullptr)
        return nullptr;
    if (layout.row_size == 0) {
        // A header this reader does not know: a black picture.
        current_page_budget().note("a BMP of a kind the engine does not draw");
        std::memset(image->m_data, 0, static_cast<size_t>(image->m_pitch) * image->m_height);
        return image.release();
    }
    for (int y = 0; y < layout.height; ++y) {
        // Stopping partway frees the unfinished image through its unique_ptr.
        if (!current_work().charge(layout.width * k_read_pixel_turns))
            return nullptr;
        // In a bottom-up file of height 4, y = 0 reads stored row 3.
        const int64_t stored = layout.top_down ? y : layout.height - 1 - y;
        const uint8_t* src = data + k_header_size + layout.row_size * stored;
        uint8_t* dst = image_scanline(image.get(), y);
        for (int x = 0; x < layout.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return image.release();
}
