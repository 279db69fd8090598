#include "VuzOrev/jpeg_image.h"

#include <memory>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_jpeg.h"

namespace {

// Reads the header of the decoder's next image, charges the memory account
// the bitmap made of it, then starts decoding; false when the image is
// refused or broken.
bool start_charged(jpeg_input* decoder)
{
    return decoder->read_image_header() &&
           current_page_budget().take_picture(bitmap_bytes(decoder->get_width(), decoder->get_height(), 3)) &&
           decoder->start_image();
}

// The decoder's next image as a new RGB image; null when it is refused or a
// row fails. The decoder is closed again afterwards.
image_rgb* read_rgb(jpeg_input* decoder)
{
    std::unique_ptr<image_rgb> image;
    if (start_charged(decoder))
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
