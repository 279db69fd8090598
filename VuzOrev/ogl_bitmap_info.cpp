#include "VuzOrev/ogl_bitmap_info.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "VuzOrev/image_stretch.h"
#include "VuzOrev/ogl_render_handler.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/vz_image.h"

namespace {

constexpr int k_max_texture_side = 4096;
// However the data is given, the driver keeps RGB texels as four bytes.
constexpr int64_t k_driver_bytes_per_texel = 4;

int64_t row_pitch(int width, int bytes_per_pixel)
{
    // Rows padded to 4 bytes: the unpack alignment stays at its default.
    return (int64_t(width) * bytes_per_pixel + 3) & ~int64_t(3);
}

}  // namespace

int texture_side(int size)
{
    return std::clamp(size, 1, k_max_texture_side);
}

int64_t bitmap_bytes(int width, int height, int bytes_per_pixel)
{
    const int texture_width = texture_side(width);
    const int texture_height = texture_side(height);
    const int64_t texels = int64_t(texture_width) * texture_height;
    const int64_t kept = row_pitch(texture_width, bytes_per_pixel) * texture_height + texels * k_driver_bytes_per_texel;
    const bool stretched = texture_width != width || texture_height != height;
    return kept + (stretched ? row_pitch(width, bytes_per_pixel) * height : 0);
}

ogl_bitmap_info::ogl_bitmap_info(int width, int height, const uint8_t* data)
{
    assert(width > 0 && height > 0 && data != nullptr);
    m_type = BITMAP_ALPHA;
    m_width = m_texture_width = width;
    m_height = m_texture_height = height;
    m_pitch = width;
    m_pixels = allocate_pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (m_pixels == nullptr)
        return;
    std::memcpy(m_pixels, data, static_cast<size_t>(width) * static_cast<size_t>(height));
}

ogl_bitmap_info::ogl_bitmap_info(image_rgb* im)
{
    assert(im != nullptr);
    m_type = BITMAP_RGB;
    take_pixels(im, 3);
}

ogl_bitmap_info::ogl_bitmap_info(image_rgba* im)
{
    assert(im != nullptr);
    m_type = BITMAP_RGBA;
    take_pixels(im, 4);
}

void ogl_bitmap_info::take_pixels(image_base* im, int bytes_per_pixel)
{
    m_width = im->m_width;
    m_height = im->m_height;
    m_texture_width = texture_side(m_width);
    m_texture_height = texture_side(m_height);
    m_pitch = static_cast<int>(row_pitch(m_texture_width, bytes_per_pixel));
    if (m_texture_width == m_width && m_texture_height == m_height && im->m_pitch == m_pitch) {
        m_pixels = im->m_data;
        im->m_data = nullptr;
        return;
    }
    // The stretch writes every pixel; the row padding, which the upload
    // skips, stays unwritten.
    m_pixels = allocate_pixels(static_cast<size_t>(m_texture_height) * static_cast<size_t>(m_pitch));
    if (m_pixels == nullptr)
        return;
    if (bytes_per_pixel == 3)
        image_ImageStretch24(m_texture_width, m_texture_height, m_pixels, m_width, m_height, im->m_data);
    else
        image_ImageStretch32(m_texture_width, m_texture_height, m_pixels, m_width, m_height, im->m_data);
}

void ogl_bitmap_info::generate_texture()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    m_texture_id = id;
    mark_one_texture(static_cast<int>(id));
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void ogl_bitmap_info::build_texture()
{
    // No pixels: memory ran out when the bitmap was made.
    if (m_texture_id != 0 || m_pixels == nullptr)
        return;
    if (m_type == BITMAP_RGB || m_type == BITMAP_RGBA) {
        const GLenum format = m_type == BITMAP_RGB ? GL_RGB : GL_RGBA;
        generate_texture();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), m_texture_width, m_texture_height, 0, format,
                     GL_UNSIGNED_BYTE, m_pixels);
        return;
    }
    if (m_type != BITMAP_ALPHA)
        return;
    generate_texture();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The levels are halved in a copy: the pixels stay for an upload into
    // the next context.
    int width = m_width;
    int height = m_height;
    std::vector<uint8_t> level_pixels(m_pixels, m_pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int level = 0;; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     level_pixels.data());
        if (width <= 1 && height <= 1)
            break;
        ogl_render_handler::make_next_miplevel(&width, &height, level_pixels.data());
    }
}
