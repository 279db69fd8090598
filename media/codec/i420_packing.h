// Packed I420: Y, then U, then V, each plane's rows back to back. The
// layout of such a picture, and the copy a caller keeps of a decoder's
// picture in it.
#pragma once

#include <cstddef>
#include <string>

#include "media/codec/color_space_zoom.h"

// Chroma samples across lumaSpan luma samples (a width or a height),
// rounded up: odd sizes keep their last column and row.
int ChromaSpan(int lumaSpan);
// The span an H.264 encoder codes of lumaSpan: 4:2:0 is coded at even
// sizes, so an odd picture loses its last column or row.
int CodedSpan(int lumaSpan);
// Bytes of a packed I420 picture of that size.
size_t PackedI420Size(int width, int height);
// The three planes of a packed I420 picture over the caller's bytes.
kvvideframe PackedI420Planes(BYTE* picture, int width, int height);

// Appends width x height luma bytes, then U and then V, ChromaSpan(width) x
// ChromaSpan(height) bytes each, read row by row with the planes' line sizes.
void AppendPackedI420(const kvvideframe& picture, int width, int height, std::string& out);
