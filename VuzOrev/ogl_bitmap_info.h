// The OpenGL ES kind of bitmap: RGB and RGBA images are stretched once, at
// creation, to a power-of-two texture size (4 to 4096 a side) so drawing
// never resamples; coverage bitmaps keep their size and get a full mip
// chain. The texture is made on first use, on the drawing thread with the
// context current, and the pixels stay for a context made later; its name
// is registered with the render handler's texture generations, which delete
// it (the destructor frees only the pixels).
#pragma once

#include <cstdint>

#include "VuzOrev/bitmap_info.h"

class image_rgb;
class image_rgba;

class ogl_bitmap_info : public bitmap_info
{
public:
    ogl_bitmap_info() = default;
    // Coverage, one byte a pixel; the data is copied.
    ogl_bitmap_info(int width, int height, const uint8_t* data);
    // The image is copied (stretched), not kept.
    explicit ogl_bitmap_info(image_rgb* im);
    explicit ogl_bitmap_info(image_rgba* im);

    void build_texture() override;

private:
    void stretch_size(int width, int height, int bytes_per_pixel);
    void generate_texture();
};

// The side of the power-of-two texture an image side is stretched to.
int texture_side(int size);
// What an RGB or RGBA image of that size and its texture-sized copy take
// together while a bitmap is made of it: the page budget's charge.
int64_t bitmap_bytes(int width, int height, int bytes_per_pixel);
