// A bitmap the engine will draw, as the render handler keeps it: the pixels
// kept for an upload, or a picture kept coded until it is shown, and the
// texture made from them on first use. The base class never gets a texture
// (what the engine makes when no render handler is installed); the GL kind
// overrides build_texture and use_texture.
#pragma once

#include <cstdint>
#include <memory>

class picture_source;

class bitmap_info
{
public:
    bitmap_info();
    virtual ~bitmap_info();

    bitmap_info(const bitmap_info&) = delete;
    bitmap_info& operator=(const bitmap_info&) = delete;

    virtual void build_texture() {}
    // Makes the texture on first use (build_texture) and notes the use in
    // the frame being drawn; false when there is no texture to draw with.
    virtual bool use_texture();
    // Its texture died with the GL context: it is made again when used.
    virtual void forget_texture() { m_texture_id = 0; }
    // Keeps the picture, to be decoded when the texture is made: the bitmap
    // takes its kind and its declared size, the texture its rows' size.
    void hold_picture(std::unique_ptr<picture_source> picture);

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
    // The picture the texture is decoded from; null for a bitmap made from
    // pixels.
    std::unique_ptr<picture_source> m_picture;
};
