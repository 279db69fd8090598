// Turning camera pictures upright: the 16:9 size search, NV21 to I420 with
// rotation and crop, the I420 to YV12 plane swap and the left-right mirror.
// I420 rows are packed: Y stride = width, chroma stride = (width + 1) / 2.
#pragma once

#include <cstdint>

// Degrees, handed to libyuv as its rotation mode.
enum VideoRotation {
    kVideoRotation_0 = 0,
    kVideoRotation_90 = 90,
    kVideoRotation_180 = 180,
    kVideoRotation_270 = 270,
};

// A 16:9 size no wider than the input for an input narrower than 16:9; a
// wider one is left as it is. Repeated sizes are answered from memory.
void GetRealSize(int& width, int& height);

// Converts an NV21 frame of width x height into `dst`, upright and cut to
// 16:9 for rotations of 90 and 270; width and height become the output
// size. `dst` holds PackedI420Size of the output. libyuv's result code.
int CrCb420ToI420(const uint8_t* src, uint8_t* dst, int& width, int& height, VideoRotation rotation);

// Y, then V, then U: `dst` holds PackedI420Size bytes.
void I420ToYV12(const uint8_t* src, int width, int height, uint8_t* dst);

// A left-right mirror; libyuv's result code.
int I420Mirror(const uint8_t* src, uint8_t* dst, int width, int height);
