// I420 to RGB565 at unchanged size, one pass per pixel, in native (on every
// target here little-endian) 16-bit words; the matrix is described in
// i420_to_rgb565_kernel.h. The widest vector build the CPU runs is taken.
#pragma once

#include <cstdint>

struct I420Planes
{
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int yStride;
    int uvStride;  // U and V alike
};

// out holds width x height words; terms is scratch of 3 x ((width + 1) / 2)
// entries. An odd last row or column uses the chroma of its partial block.
void I420ToRgb565(const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms);

// The builds of the conversion, for tests: false, with nothing written, when
// that one is not built for this target or the CPU lacks it.
enum class Rgb565Build
{
    kBaseline,
    kAvx2,
};
bool I420ToRgb565With(Rgb565Build build, const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms);
