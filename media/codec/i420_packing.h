// Packed I420 from planes: the copy a caller keeps of a decoder's picture.
#pragma once

#include <string>

#include "media/codec/color_space_zoom.h"

// Appends width x height luma bytes, then U and then V, ((width + 1) / 2) x
// ((height + 1) / 2) bytes each, read row by row with the planes' line sizes.
void AppendPackedI420(const kvvideframe& picture, int width, int height, std::string& out);
