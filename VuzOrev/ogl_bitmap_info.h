// The OpenGL ES kind of bitmap: RGB and RGBA images become textures of
// their own size (OpenGL ES 3 takes any size), so a picture is held once, as
// it was decoded; only an image wider or taller than the largest texture
// side is stretched down to it, once, at creation. Coverage bitmaps keep
// their size and get a full mip chain. The texture is made on first use, on the drawing thread with the
// context current, and the pixels stay for a context made later; its name
// is registered with the render handler's texture generations, which delete
// it (the destructor frees only the pixels).
#pragma once

#include <cstdint>

#include "VuzOrev/bitmap_info.h"

class image_base;
class image_rgb;
class image_rgba;

class ogl_bitmap_info : public bitmap_info
{
public:
    ogl_bitmap_info() = default;
    // Coverage, one byte a pixel; the data is copied.
    ogl_bitmap_info(int width, int height, const uint8_t* data);
    // The image's pixels are taken over (its m_data left null) when they are
    // the texture's, else stretched into a copy; the caller still deletes
    // the image.
    explicit ogl_bitmap_info(image_rgb* im);
    explicit ogl_bitmap_info(image_rgba* im);

    void build_texture() override;

private:
    // Sets the sizes, then takes the image's pixels or stretches them into
    // a buffer of the texture's size.
    void take_pixels(image_base* im, int bytes_per_pixel);
    void generate_texture();
};

// The side of the texture an image side becomes.
int texture_side(int size);
// What a bitmap made of an RGB or RGBA image of that size keeps while its
// page is open, its pixels and the driver's texture of four bytes a texel,
// and, when the image is stretched, the image until it is: a picture's
// charge.
int64_t bitmap_bytes(int width, int height, int bytes_per_pixel);
