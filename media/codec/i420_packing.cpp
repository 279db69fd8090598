#include "media/codec/i420_packing.h"

#include <cstddef>

namespace {

void AppendPlane(const BYTE* plane, int lineSize, int width, int height, std::string& out)
{
    for (int row = 0; row < height; ++row) {
        out.append(reinterpret_cast<const char*>(plane + static_cast<ptrdiff_t>(row) * lineSize),
                   static_cast<size_t>(width));
    }
}

}  // namespace

void AppendPackedI420(const kvvideframe& picture, int width, int height, std::string& out)
{
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    out.reserve(out.size() + static_cast<size_t>(width) * height
                + 2 * static_cast<size_t>(chromaWidth) * chromaHeight);
    AppendPlane(picture.data[0], picture.linesize[0], width, height, out);
    AppendPlane(picture.data[1], picture.linesize[1], chromaWidth, chromaHeight, out);
    AppendPlane(picture.data[2], picture.linesize[2], chromaWidth, chromaHeight, out);
}
