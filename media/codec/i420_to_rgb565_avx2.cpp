// Built with -mavx2: nothing else belongs in this file.
#include "media/codec/i420_to_rgb565_avx2.h"

#if STROVIK_RGB565_AVX2

#include "media/codec/i420_to_rgb565_kernel.h"

void I420ToRgb565Avx2(const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms)
{
    Rgb565Convert<32>(in.y, in.yStride, in.u, in.v, in.uvStride, out, width, height, terms);
}

#endif
