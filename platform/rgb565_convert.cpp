/*
 * Repacks pixels between 16-bit and three-byte form, appending to the output.
 */
#include "platform/rgb565_convert.h"

#include <cstddef>

void ConvertRGB565toRGB888(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& rgb)
{
    rgb.reserve(rgb.size() + pixels.size() * 3);
    for (const uint16_t p : pixels) {
        // Red 31 gives 248 | 7 = 255.
        rgb.push_back(static_cast<uint8_t>((p >> 11) << 3 | p >> 13));
        // The cast drops the red bits still above green.
        rgb.push_back(static_cast<uint8_t>((p >> 5) << 2 | ((p >> 9) & 3)));
        rgb.push_back(static_cast<uint8_t>(p << 3 | ((p >> 2) & 7)));
    }
}

void ConvertRGB888toRGB565(const std::vector<uint8_t>& rgb, std::vector<uint16_t>& pixels)
{
    pixels.reserve(pixels.size() + rgb.size() / 3);
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3) {
        // Narrowing truncates: red 255 becomes 31, red 7 becomes 0.
        pixels.push_back(static_cast<uint16_t>((rgb[i] / 8) << 11 | (rgb[i + 1] / 4) << 5 | rgb[i + 2] >> 3));
    }
}
