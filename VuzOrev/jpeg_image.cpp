#include "VuzOrev/jpeg_image.h"

#include <cstring>
#include <memory>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_jpeg.h"

namespace {

// Rows of the opened image into a new RGB image; null when the size is
// refused or a row fails.
image_rgb* read_rows(jpeg_input* decoder)
{
    if (!current_page_budget().take(bitmap_bytes(decoder->get_width(), decoder->get_height(), 3)))
        return nullptr;
    std::unique_ptr<image_rgb> image(create_rgb(decoder->get_width(), decoder->get_height()));
    if (!image)
        return nullptr;
    for (int y = 0; y < image->m_height; ++y) {
        if (!decoder->read_scanline(image_scanline(image.get(), y)))
            return nullptr;
    }
    return image.release();
}

}  // namespace

image_rgb* read_jpeg(const char* path)
{
    vz_file in(path, "rb");
    if (in.get_error() != vz_file::VZ_FILE_NO_ERROR)
        return nullptr;
    return read_jpeg(&in);
}

image_rgb* read_jpeg(vz_file* in)
{
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create(in));
    return decoder ? read_rows(decoder.get()) : nullptr;
}

image_rgb* image_read_swf_jpeg2(vz_file* in)
{
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(in));
    return decoder ? image_read_swf_jpeg2_with_tables(decoder.get()) : nullptr;
}

image_rgb* image_read_swf_jpeg2_with_tables(jpeg_input* decoder)
{
    if (!decoder->start_image())
        return nullptr;
    image_rgb* image = read_rows(decoder);
    decoder->finish_image();
    return image;
}

image_rgba* image_read_swf_jpeg3(vz_file* in)
{
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(in));
    if (!decoder || !decoder->start_image())
        return nullptr;
    // With its alpha plane, read after the image.
    const int64_t alpha_bytes = int64_t(decoder->get_width()) * decoder->get_height();
    if (!current_page_budget().take(bitmap_bytes(decoder->get_width(), decoder->get_height(), 4) + alpha_bytes))
        return nullptr;
    std::unique_ptr<image_rgba> image(create_rgba(decoder->get_width(), decoder->get_height()));
    if (!image)
        return nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(image->m_width) * 3);
    for (int y = 0; y < image->m_height; ++y) {
        if (!decoder->read_scanline(row.data()))
            return nullptr;
        uint8_t* out = image_scanline(image.get(), y);
        for (int x = 0; x < image->m_width; ++x) {
            memcpy(out + x * 4, row.data() + x * 3, 3);
            out[x * 4 + 3] = 255;
        }
    }
    decoder->finish_image();
    return image.release();
}

bool write_jpeg(vz_file* out, image_rgb* image, int quality)
{
    std::unique_ptr<jpeg_output> encoder(jpeg_output::create(out, image->m_width, image->m_height, quality));
    if (!encoder)
        return false;
    for (int y = 0; y < image->m_height; ++y) {
        if (!encoder->write_scanline(image_scanline(image, y)))
            return false;
    }
    return true;
}
