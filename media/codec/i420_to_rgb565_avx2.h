// The AVX2 build of the I420 to RGB565 conversion, compiled only on x86-64
// (STROVIK_RGB565_AVX2); callers check the CPU first.
#pragma once

#include "media/codec/i420_to_rgb565.h"

#if STROVIK_RGB565_AVX2
void I420ToRgb565Avx2(const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms);
#endif
