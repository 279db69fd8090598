// The host's replace picture when it is a BMP file: a 24-bit BMP with a
// 40-byte information header and pixels at offset 54, rows bottom-up (or
// top-down for a negative height), blue-green-red. Any other header gives a
// black 320 x 240 picture. Plain functions over the caller's bytes.
//
//   BMP = "BM" ... pixel_offset:u32@10 info_size:u32@14 width:u32@18
//         height:s32@22 bits:u16@28 ... rows padded to 4 bytes
#pragma once

#include <cstdint>

class image_rgb;

// Whether the bytes start like a BMP file ("BM").
bool is_bmp(const uint8_t* data, int len);
// The size read_bmp gives the bytes; false when it gives no image (the
// header promises more rows than the data holds or a size the engine does
// not accept).
bool read_bmp_size(const uint8_t* data, int len, int* width, int* height);
// The picture as a new image the caller owns, charged to the pictures' account
// with its texture; null when there is no size, the budget cannot hold it or
// the operation's work meter stops while its rows are read.
image_rgb* read_bmp(const uint8_t* data, int len);
