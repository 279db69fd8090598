// The stretcher on the drawing road: area averaging when shrinking, bilinear
// when enlarging, in fixed point (256ths) with per-axis weight tables built
// once per call. Rows use the image pitches: RGB rows padded to a multiple of
// 4 bytes, RGBA rows width x 4. Every source index is clamped to the image,
// so the source is never read outside; the bytes between a destination row's
// last pixel and the next row are not written. Source and destination must
// not overlap. Sizes run from 1 to k_max_stretch_side destination pixels per
// axis; other sizes write nothing.
#pragma once

#include <cstdint>

constexpr int k_max_stretch_side = 8192;

void image_ImageStretch24(int dst_w, int dst_h, uint8_t* dst, int src_w, int src_h, const uint8_t* src);
void image_ImageStretch32(int dst_w, int dst_h, uint8_t* dst, int src_w, int src_h, const uint8_t* src);
