/*
 * Picks, at run time, which vector width of the shared kernel converts a picture: 32-byte vectors
 * when the AVX2 build exists and the CPU reports support for it, 16-byte vectors otherwise.
 */
#include "media/codec/i420_to_rgb565.h"

#include "media/codec/i420_to_rgb565_avx2.h"
#include "media/codec/i420_to_rgb565_kernel.h"

namespace {

// The static keeps the first answer, so the CPU is not asked again for each picture.
bool CpuRunsAvx2()
{
#if STROVIK_RGB565_AVX2
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace

bool I420ToRgb565With(Rgb565Build build, const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms)
{
    switch (build) {
        case Rgb565Build::kBaseline:
            // 16-byte vectors: SSE2 and NEON, the baselines of x86-64 and AArch64.
            Rgb565Convert<16>(in.y, in.yStride, in.u, in.v, in.uvStride, out, width, height, terms);
            return true;
        case Rgb565Build::kAvx2:
#if STROVIK_RGB565_AVX2
            if (CpuRunsAvx2()) {
                I420ToRgb565Avx2(in, out, width, height, terms);
                return true;
            }
#endif
            return false;
    }
    return false;
}

void I420ToRgb565(const I420Planes& in, uint16_t* out, int width, int height, int16_t* terms)
{
    // A false return means nothing was written, so the baseline can start on the same out and
    // terms.
    if (!I420ToRgb565With(Rgb565Build::kAvx2, in, out, width, height, terms)) {
        I420ToRgb565With(Rgb565Build::kBaseline, in, out, width, height, terms);
    }
}
