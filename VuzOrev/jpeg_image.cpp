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

// Reads the header of the decoder's next image, charges the pictures'
// account what the caller makes of it (`made` of its size), then starts
// decoding; false when the image is refused or broken.
bool start_charged(jpeg_input* decoder, int64_t (*made)(int width, int height))
{
    return decoder->read_image_header() &&
           current_page_budget().take_picture(made(decoder->get_width(), decoder->get_height())) &&
           decoder->start_image();
}

int64_t rgb_bitmap_bytes(int width, int height)
{
    return bitmap_bytes(width, height, 3);
}

// With its alpha plane, read after the image.
int64_t rgba_bitmap_bytes(int width, int height)
{
    return bitmap_bytes(width, height, 4) + int64_t(width) * height;
}

// The decoder's next image as a new RGB image; null when it is refused or a
// row fails. The decoder is closed again afterwards.
image_rgb* read_rgb(jpeg_input* decoder)
{
    std::unique_ptr<image_rgb> image;
    if (start_charged(decoder, rgb_bitmap_bytes))
        image.reset(create_rgb(decoder->get_width(), decoder->get_height()));
    for (int y = 0; image && y < image->m_height; ++y) {
        if (!decoder->read_scanline(image_scanline(image.get(), y)))
            image.reset();
    }
    decoder->finish_image();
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
    return decoder ? read_rgb(decoder.get()) : nullptr;
}

image_rgb* image_read_swf_jpeg2(vz_file* in)
{
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(in));
    return decoder ? image_read_swf_jpeg2_with_tables(decoder.get()) : nullptr;
}

image_rgb* image_read_swf_jpeg2_with_tables(jpeg_input* decoder)
{
    return read_rgb(decoder);
}

image_rgba* image_read_swf_jpeg3(vz_file* in)
{
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(in));
    if (!decoder || !start_charged(decoder.get(), rgba_bitmap_bytes))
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
