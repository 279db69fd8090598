/*
 * Works out where the planes of a packed I420 picture lie in one block of bytes, and manages a
 * reusable buffer that holds such a picture.
 */
#include "platform/frame.h"

#include <cstring>

int I420DataSize(int height, int width, int strideU, int strideV)
{
    return height * width + (strideU + strideV) * ChromaSpan(height);
}

// Members are initialised in their declaration order: strideUV has to stay ahead of size and v,
// and u ahead of v, because the later ones are computed from them.
StI420Data::StI420Data(int width, int height, unsigned char* data)
    : width(width),
      height(height),
      strideY(width),
      strideUV(ChromaSpan(width)),
      size(I420DataSize(height, width, strideUV, strideUV)),
      y(data),
      u(data + static_cast<size_t>(width) * height),
      v(u + static_cast<size_t>(strideUV) * ChromaSpan(height))
{
}

StYuvI420::~StYuvI420()
{
    Reset();
}

void StYuvI420::Init(int width, int height, const unsigned char* source)
{
    const int bytes = static_cast<int>(PackedI420Size(width, height));
    if (m_capacity < bytes) {
        // Old pixels are dropped, not carried over. Clearing the pointer and capacity first leaves
        // the object empty but consistent if new throws.
        Reset();
        frame.data = new unsigned char[bytes];
        m_capacity = bytes;
    }
    frame.width = width;
    frame.height = height;
    frame.size = bytes;
    if (source != nullptr) {
        std::memcpy(frame.data, source, bytes);
    }
}

void StYuvI420::Reset()
{
    delete[] frame.data;
    frame.data = nullptr;
    m_capacity = 0;
}
