// The engine's decoded bitmaps: rows top first, m_pitch bytes apart.
// image_rgb (R, G, B; rows padded to 4 bytes) for JPEG and lossless bitmaps
// without alpha, image_rgba (R, G, B, A) for bitmaps and gradients with
// alpha, image_alpha (one coverage byte) for glyphs. Plain data, owned by
// whoever created it; no threads.
#pragma once

#include <cstddef>
#include <cstdint>

class image_base
{
public:
    image_base(int width, int height, int pitch);
    virtual ~image_base();

    image_base(const image_base&) = delete;
    image_base& operator=(const image_base&) = delete;

    uint8_t* m_data;
    int m_width;
    int m_height;
    int m_pitch;
};

class image_rgb : public image_base
{
public:
    image_rgb(int width, int height);
};

class image_rgba : public image_base
{
public:
    image_rgba(int width, int height);
    void set_pixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
};

class image_alpha : public image_base
{
public:
    image_alpha(int width, int height);
    void set_pixel(int x, int y, uint8_t a);
    // Same size and, row by row, the same width bytes.
    bool operator==(const image_alpha& other) const;
    // Bernstein hash of the width, the height and the rows: equal images
    // (operator==) hash equal, so glyph images can be shared.
    uint32_t compute_hash() const;
};

// Largest image the engine makes; sizes come from file data, so anything
// bigger (or below 1 x 1) is refused before allocation.
constexpr int64_t k_max_image_pixels = int64_t(1) << 25;

bool image_size_acceptable(int width, int height);

// New images of that size, or null (no image) when the size is refused or
// memory runs out. The caller owns the result.
image_rgb* create_rgb(int width, int height);
image_rgba* create_rgba(int width, int height);
image_alpha* create_alpha(int width, int height);

// Pixel buffers. Large ones are mappings of their own, in huge pages where
// the system gives them, so that filling a photo faults in a page every
// 2 MB instead of every 4 KB, and given back to the system when freed.
// Null when memory runs out; freed with free_pixels.
uint8_t* allocate_pixels(size_t bytes);
void free_pixels(uint8_t* pixels);

// Row y (0 <= y < height).
uint8_t* image_scanline(image_base* image, int y);
const uint8_t* image_scanline(const image_base* image, int y);

// h = (h * 33) ^ byte over the bytes from the last to the first.
uint32_t bernstein_hash(const void* data, int size, uint32_t seed);

// Halves an RGB image in place (each side at least 1) for the next mip
// level; the pixels are averaged only when both sides were even.
void make_next_miplevel(image_rgb* image);
