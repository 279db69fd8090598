// Conversions between RGB565 pixels and RGB888 bytes. Widening repeats a
// field's top bits in its new low bits, so full scale stays full scale.
#pragma once

#include <cstdint>
#include <vector>

// Appends three bytes per pixel.
void ConvertRGB565toRGB888(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& rgb);
// Appends one pixel per whole (r, g, b) triple; a partial triple is ignored.
void ConvertRGB888toRGB565(const std::vector<uint8_t>& rgb, std::vector<uint16_t>& pixels);
