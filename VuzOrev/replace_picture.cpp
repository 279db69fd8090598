/*
 * Estimates a picture's cost without decoding it: a BMP counts its bitmap alone, while other data
 * is tried as a JPEG and also counts the decoder.
 */
#include "VuzOrev/replace_picture.h"

#include <memory>

#include "VuzOrev/bmp_image.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_jpeg.h"

int64_t replace_picture_bytes(const void* data, int len)
{
    if (data == nullptr || len <= 2)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int width = 0;
    int height = 0;
    if (is_bmp(bytes, len))
        return read_bmp_size(bytes, len, &width, &height) ? bitmap_bytes(width, height, 3) : 0;
    vz_file file(vz_file::memory_buffer, len, const_cast<uint8_t*>(bytes));
    // No decoder means the data was not accepted as a JPEG, which counts as 0.
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create(&file));
    if (!decoder)
        return 0;
    return jpeg_input::k_decoder_bytes + decoder->get_buffer_bytes() +
           bitmap_bytes(decoder->get_width(), decoder->get_height(), 3);
}
