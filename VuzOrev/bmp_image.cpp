#include "VuzOrev/bmp_image.h"

#include <cstring>
#include <cstdlib>

#include "VuzOrev/vz_image.h"

namespace {

constexpr int k_header_size = 54;
constexpr int k_fallback_width = 320;
constexpr int k_fallback_height = 240;

uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool recognised(const uint8_t* data, int len)
{
    return len >= k_header_size && data[10] == 0x36 && data[14] == 0x28 && data[28] == 24;
}

}  // namespace

bool is_bmp(const uint8_t* data, int len)
{
    return len >= 2 && data[0] == 'B' && data[1] == 'M';
}

image_rgb* read_bmp(const uint8_t* data, int len)
{
    if (!recognised(data, len)) {
        image_rgb* black = create_rgb(k_fallback_width, k_fallback_height);
        if (black != nullptr)
            std::memset(black->m_data, 0, static_cast<size_t>(black->m_pitch) * k_fallback_height);
        return black;
    }
    const int64_t width = le32(data + 18);
    const int64_t signed_height = static_cast<int32_t>(le32(data + 22));
    const bool top_down = signed_height < 0;
    const int64_t height = std::llabs(signed_height);
    if (width > k_max_image_pixels || height > k_max_image_pixels ||
        !image_size_acceptable(static_cast<int>(width), static_cast<int>(height)))
        return nullptr;
    const int64_t row_size = ((width * 24 + 31) >> 5) * 4;
    if (k_header_size + row_size * height > len)
        return nullptr;

    image_rgb* image = create_rgb(static_cast<int>(width), static_cast<int>(height));
    if (image == nullptr)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        const int64_t stored = top_down ? y : height - 1 - y;
        const uint8_t* src = data + k_header_size + row_size * stored;
        uint8_t* dst = image_scanline(image, y);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return image;
}
