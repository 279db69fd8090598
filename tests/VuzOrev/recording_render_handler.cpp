/*
 * Turns the engine's drawing calls into text lines a test can compare, and images into bitmaps
 * holding the same bytes. Each create method passes its new bitmap through Adopt, so the engine
 * context's set knows it before the caller does. The drawing methods here format only integers,
 * which keeps the expected lines exact.
 */
#include "tests/VuzOrev/recording_render_handler.h"

#include <cstring>

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/vz_image.h"

namespace {

// The image's pixels as they are, without stretching.
bitmap_info* Copy(const image_base* image, int type)
{
    bitmap_info* bi = new bitmap_info();
    bi->m_type = type;
    // A null image still gives a bitmap, with its type set and no pixels allocated.
    if (image == nullptr)
        return bi;
    bi->m_width = image->m_width;
    bi->m_height = image->m_height;
    bi->m_pitch = image->m_pitch;
    // The pitch counts a row's bytes, so padding is copied too: a pitch of 300 over 50 rows copies
    // 15,000 bytes. Neither factor may be negative, as the cast would make it huge.
    const size_t size = static_cast<size_t>(image->m_pitch) * static_cast<size_t>(image->m_height);
    bi->m_pixels = allocate_pixels(size);
    std::memcpy(bi->m_pixels, image->m_data, size);
    return bi;
}

bitmap_info* Adopt(bitmap_info* bi)
{
    get_engine_context()->m_all_bitmap_info.insert(bi);
    return bi;
}

}  // namespace

bitmap_info* RecordingRenderHandler::create_bitmap_info_empty()
{
    return Adopt(new bitmap_info());
}

// Size and data are ignored: the result is the same as an empty bitmap.
bitmap_info* RecordingRenderHandler::create_bitmap_info_alpha(int, int, uint8_t*)
{
    return Adopt(new bitmap_info());
}

bitmap_info* RecordingRenderHandler::create_bitmap_info_rgb(image_rgb* image)
{
    return Adopt(Copy(image, bitmap_info::BITMAP_RGB));
}

bitmap_info* RecordingRenderHandler::create_bitmap_info_rgba(image_rgba* image)
{
    return Adopt(Copy(image, bitmap_info::BITMAP_RGBA));
}

// A null pointer is counted too, though deleting it does nothing. Clear leaves this count as it
// is.
void RecordingRenderHandler::delete_bitmap_info(bitmap_info* bi)
{
    ++m_deleted_bitmaps;
    delete bi;
}

void RecordingRenderHandler::begin_display(swf_color, int x, int y, int width, int height, float, float, float,
                                           float)
{
    Record("begin_display " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
           std::to_string(height));
}

// The coordinates are never read; only their count reaches the record.
void RecordingRenderHandler::draw_vectors(const float*, int count)
{
    Record("draw_vectors " + std::to_string(count));
}

void RecordingRenderHandler::set_viewport(int x, int y, int width, int height)
{
    Record("set_viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
           std::to_string(height));
}

void RecordingRenderHandler::draw_background(swf_color color, float, float, float, float)
{
    Record("draw_background " + std::to_string(color.m_r) + " " + std::to_string(color.m_g) + " " +
           std::to_string(color.m_b) + " " + std::to_string(color.m_a));
}
