#include "tests/VuzOrev/recording_render_handler.h"

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"

namespace {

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

bitmap_info* RecordingRenderHandler::create_bitmap_info_alpha(int, int, uint8_t*)
{
    return Adopt(new bitmap_info());
}

bitmap_info* RecordingRenderHandler::create_bitmap_info_rgb(image_rgb*)
{
    return Adopt(new bitmap_info());
}

bitmap_info* RecordingRenderHandler::create_bitmap_info_rgba(image_rgba*)
{
    return Adopt(new bitmap_info());
}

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
