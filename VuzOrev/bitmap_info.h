// A bitmap the engine will draw, as the render handler keeps it: the pixels
// kept for an upload and the texture made from them on first use. The base
// class holds no pixels and never gets a texture (what the engine makes when
// no render handler is installed); the GL kind overrides build_texture.
#pragma once

#include <cstdint>

class bitmap_info
{
public:
    bitmap_info() = default;
    virtual ~bitmap_info();

    bitmap_info(const bitmap_info&) = delete;
    bitmap_info& operator=(const bitmap_info&) = delete;

    virtual void build_texture() {}

    enum
    {
        BITMAP_ALPHA = 0,
        BITMAP_RGB = 1,
        BITMAP_RGBA = 2,
    };

    int m_type = BITMAP_ALPHA;
    uint32_t m_texture_id = 0;
    int m_width = 0;
    int m_height = 0;
    // Owned; from allocate_pixels.
    uint8_t* m_pixels = nullptr;
    int m_texture_width = 0;
    int m_texture_height = 0;
    int m_pitch = 0;
};
