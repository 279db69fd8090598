// The pictures handed to the draws: a frame record over caller bytes, an
// owning I420 buffer and the plane layout of I420 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/codec/i420_packing.h"

// One picture to draw; the caller keeps the pixels.
struct StFrame {
    int width = 0;
    int height = 0;
    int size = 0;  // bytes the caller says `data` holds; the draws do not read it
    unsigned char* data = nullptr;
};

// Orientation of an RGB565 picture.
enum EM_ROTATE {
    EM_ROTATE_0 = 0,
    EM_ROTATE_90 = 1,
    EM_ROTATE_180 = 2,
    EM_ROTATE_270 = 3,
};

struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};

int I420DataSize(int height, int width, int strideU, int strideV);

// The planes of a packed I420 picture over the caller's bytes (see
// PackedI420Size).
struct StI420Data {
    StI420Data(int width, int height, unsigned char* data);

    int width;
    int height;
    int strideY;
    int strideUV;
    int size;
    unsigned char* y;
    unsigned char* u;
    unsigned char* v;
};

// An I420 buffer that grows to the largest picture it is given and keeps
// its memory for smaller ones. The frame's data pointer is owned.
class StYuvI420
{
public:
    StYuvI420() = default;
    ~StYuvI420();
    StYuvI420(const StYuvI420&) = delete;
    StYuvI420& operator=(const StYuvI420&) = delete;

    // Sizes the buffer for the picture's PackedI420Size and copies that many
    // bytes from `source` when one is given.
    void Init(int width, int height, const unsigned char* source = nullptr);
    void Reset();

    StFrame frame;

private:
    int m_capacity = 0;
};
