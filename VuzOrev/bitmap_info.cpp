/*
 * Makes a bitmap's texture on first use, with id 0 meaning none, and frees the pixels it owns.
 */
#include "VuzOrev/bitmap_info.h"

#include "VuzOrev/picture_source.h"
#include "VuzOrev/vz_image.h"

bitmap_info::bitmap_info() = default;

bitmap_info::~bitmap_info()
{
    free_pixels(m_pixels);
}

bool bitmap_info::use_texture()
{
    if (m_texture_id == 0)
        build_texture();
    return m_texture_id != 0;
}

void bitmap_info::hold_picture(std::unique_ptr<picture_source> picture)
{
    // The kind and sizes are read before the move below empties the pointer, which must not be
    // null.
    m_type = picture->get_bytes_per_pixel() == 4 ? BITMAP_RGBA : BITMAP_RGB;
    m_width = picture->get_width();
    m_height = picture->get_height();
    m_texture_width = picture->get_rows_width();
    m_texture_height = picture->get_rows_height();
    m_picture = std::move(picture);
}
