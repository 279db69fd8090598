/*
 * Does the size arithmetic for I420 pictures stored without row padding, and copies padded planes
 * into that layout.
 */
#include "media/codec/i420_packing.h"

namespace {

void AppendPlane(const BYTE* plane, int lineSize, int width, int height, std::string& out)
{
    for (int row = 0; row < height; ++row) {
        // Steps by lineSize but copies only width bytes, which drops the padding; the wide cast
        // keeps the offset from overflowing int.
        out.append(reinterpret_cast<const char*>(plane + static_cast<ptrdiff_t>(row) * lineSize),
                   static_cast<size_t>(width));
    }
}

}  // namespace

int ChromaSpan(int lumaSpan)
{
    // Rounds up so that an odd last column or row keeps its chroma: 5 gives 3.
    return (lumaSpan + 1) / 2;
}

int CodedSpan(int lumaSpan)
{
    // Rounds down to even: 5 gives 4, and 1 gives 0.
    return lumaSpan > 0 ? lumaSpan & ~1 : 0;
}

size_t PackedI420Size(int width, int height)
{
    // For 5 x 3 this is 15 + 2 * 3 * 2 = 27 bytes.
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(ChromaSpan(width)) * ChromaSpan(height);
}

kvvideframe PackedI420Planes(BYTE* picture, int width, int height)
{
    BYTE* u = picture + static_cast<size_t>(width) * height;
    BYTE* v = u + static_cast<size_t>(ChromaSpan(width)) * ChromaSpan(height);
    return {{picture, u, v, nullptr}, {width, ChromaSpan(width), ChromaSpan(width), 0}};
}

void AppendPackedI420(const kvvideframe& picture, int width, int height, std::string& out)
{
    const int chromaWidth = ChromaSpan(width);
    const int chromaHeight = ChromaSpan(height);
    out.reserve(out.size() + PackedI420Size(width, height));
    AppendPlane(picture.data[0], picture.linesize[0], width, height, out);
    AppendPlane(picture.data[1], picture.linesize[1], chromaWidth, chromaHeight, out);
    AppendPlane(picture.data[2], picture.linesize[2], chromaWidth, chromaHeight, out);
}
