// An offscreen OpenGL ES 3 surface for drawing tests: a surfaceless EGL
// display, a pbuffer with 8-bit RGBA and an 8-bit stencil, and a context
// current on the creating thread for the surface's lifetime.
#pragma once

#include <cstdint>
#include <vector>

class GlTestSurface
{
public:
    GlTestSurface(int width, int height);
    ~GlTestSurface();

    GlTestSurface(const GlTestSurface&) = delete;
    GlTestSurface& operator=(const GlTestSurface&) = delete;

    bool ok() const { return m_ok; }
    // Clears colour (to the given RGBA bytes) and stencil.
    void Clear(int r, int g, int b, int a);
    // RGBA bytes, rows from the top.
    std::vector<uint8_t> ReadPixels() const;
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    bool m_ok = false;
    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
};
