/*
 * Makes, frees and works on the pixel buffers behind the bitmap classes. The create functions
 * check the size, construct the image and turn a failed allocation into null; the image_base
 * constructor takes the buffer from allocate_pixels and its destructor hands it to free_pixels.
 * Row access goes through image_scanline, which set_pixel, the comparison and the hash rely on.
 */
#include "VuzOrev/vz_image.h"

#include <sys/mman.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Huge pages are 2 MB; smaller buffers are the allocator's.
constexpr size_t k_huge_page = size_t(2) << 20;

// Rounds the row up to a multiple of 4 bytes: width 5 needs 15 and gets 16, width 4 needs 12 and
// keeps 12.
int rgb_pitch(int width)
{
    return (width * 3 + 3) & ~3;
}

template <typename Image>
Image* create_image(int width, int height)
{
    if (!image_size_acceptable(width, height))
        return nullptr;
    Image* image = new (std::nothrow) Image(width, height);
    // A constructor cannot return failure, so a null m_data is its sign. Deleting such an image is
    // fine because free_pixels accepts null.
    if (image != nullptr && image->m_data == nullptr) {
        delete image;
        return nullptr;
    }
    return image;
}

}  // namespace

// Each buffer begins with a header saying how it was had: the bytes of its
// own mapping, or 0 for the allocator's.
constexpr size_t k_pixels_header = 64;

uint8_t* allocate_pixels(size_t bytes)
{
    // Keeps the header's 64 bytes from wrapping the sum below to a tiny allocation.
    if (bytes > SIZE_MAX - k_huge_page)
        return nullptr;
    size_t mapped = 0;
    void* block = nullptr;
    // The switch is at 4 MB: a 1000 x 1000 RGB image (3,000,000 bytes) comes from malloc, a 2000 x
    // 1000 one (6,000,000) gets its own mapping. Only the mapping starts out zeroed, so callers
    // must fill the pixels before reading them.
    if (bytes < 2 * k_huge_page) {
        block = malloc(k_pixels_header + bytes);
    } else {
        // A mapping of its own, given back whole when freed: from the
        // allocator's heap a block this large, once freed, is seldom
        // reused and the heap grows by every picture made.
        mapped = k_pixels_header + bytes;
        block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap fails with MAP_FAILED, which is not null, so the shared null test further down
        // would miss it.
        if (block == MAP_FAILED)
            return nullptr;
        // Advice only: without huge pages the buffer is as good.
        madvise(block, mapped, MADV_HUGEPAGE);
    }
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &mapped, sizeof(mapped));
    return static_cast<uint8_t*>(block) + k_pixels_header;
}

void free_pixels(uint8_t* pixels)
{
    if (pixels == nullptr)
        return;
    // Takes only pointers that allocate_pixels returned, since the header is found by stepping
    // back from them.
    uint8_t* block = pixels - k_pixels_header;
    size_t mapped = 0;
    std::memcpy(&mapped, block, sizeof(mapped));
    if (mapped != 0)
        munmap(block, mapped);
    else
        free(block);
}

bool image_size_acceptable(int width, int height)
{
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass. The cap also keeps the
    // pitch and the row offsets within int.
    return width > 0 && height > 0 && int64_t(width) * height <= k_max_image_pixels;
}

image_base::image_base(int width, int height, int pitch)
    : m_data(nullptr), m_width(width), m_height(height), m_pitch(pitch)
{
    assert(width > 0);
    assert(height > 0);
    m_data = allocate_pixels(static_cast<size_t>(pitch) * static_cast<size_t>(height));
}

image_base::~image_base()
{
    free_pixels(m_data);
}

image_rgb::image_rgb(int width, int height) : image_base(width, height, rgb_pitch(width))
{
    assert(m_pitch >= m_width * 3);
    assert((m_pitch & 3) == 0);
}

image_rgba::image_rgba(int width, int height) : image_base(width, height, width * 4)
{
    assert(m_pitch >= m_width * 4);
    assert((m_pitch & 3) == 0);
}

void image_rgba::set_pixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    assert(x >= 0 && x < m_width);
    assert(y >= 0 && y < m_height);
    uint8_t* pixel = image_scanline(this, y) + x * 4;
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = a;
}

image_alpha::image_alpha(int width, int height) : image_base(width, height, width) {}

void image_alpha::set_pixel(int x, int y, uint8_t a)
{
    assert(x >= 0 && x < m_width);
    assert(y >= 0 && y < m_height);
    image_scanline(this, y)[x] = a;
}

bool image_alpha::operator==(const image_alpha& other) const
{
    if (m_width != other.m_width || m_height != other.m_height)
        return false;
    for (int y = 0; y < m_height; ++y) {
        if (memcmp(image_scanline(this, y), image_scanline(&other, y), static_cast<size_t>(m_width)) != 0)
            return false;
    }
    return true;
}

uint32_t image_alpha::compute_hash() const
{
    // Each result seeds the next call, so the order of width, height and rows is part of the hash.
    uint32_t h = bernstein_hash(&m_width, sizeof(m_width), 5381);
    h = bernstein_hash(&m_height, sizeof(m_height), h);
    for (int y = 0; y < m_height; ++y)
        h = bernstein_hash(image_scanline(this, y), m_width, h);
    return h;
}

image_rgb* create_rgb(int width, int height)
{
    return create_image<image_rgb>(width, height);
}

image_rgba* create_rgba(int width, int height)
{
    return create_image<image_rgba>(width, height);
}

image_alpha* create_alpha(int width, int height)
{
    return create_image<image_alpha>(width, height);
}

uint8_t* image_scanline(image_base* image, int y)
{
    assert(y >= 0 && y < image->m_height);
    return image->m_data + image->m_pitch * y;
}

const uint8_t* image_scanline(const image_base* image, int y)
{
    assert(y >= 0 && y < image->m_height);
    return image->m_data + image->m_pitch * y;
}

uint32_t bernstein_hash(const void* data, int size, uint32_t seed)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = seed;
    // A size of 0 returns the seed; seed 5381 and the single byte 1 give 177573 ^ 1 = 177572.
    for (int i = size - 1; i >= 0; --i)
        h = (h * 33) ^ bytes[i];
    return h;
}

void make_next_miplevel(image_rgb* image)
{
    assert(image != nullptr && image->m_data != nullptr);
    // A side of 1 stays 1, as halving it would give 0.
    const int new_width = image->m_width > 1 ? image->m_width >> 1 : 1;
    const int new_height = image->m_height > 1 ? image->m_height >> 1 : 1;
    const int new_pitch = rgb_pitch(new_width);

    if (new_width * 2 == image->m_width && new_height * 2 == image->m_height) {
        // Each output byte lies at or before the first of its sources, so
        // averaging in place never reads a byte already overwritten.
        for (int y = 0; y < new_height; ++y) {
            const uint8_t* top = image->m_data + image->m_pitch * (y * 2);
            const uint8_t* bottom = top + image->m_pitch;
            uint8_t* out = image->m_data + new_pitch * y;
            for (int x = 0; x < new_width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // Output pixel x covers source pixels 2x and 2x + 1 of both rows: for x = 2, c
                    // = 1 the sources are bytes 13 and 16, the output byte 7. The sum is an int,
                    // at most 1020, and the shift rounds down, so 10, 11, 11, 11 give 10.
                    const int left = x * 6 + c;
                    out[x * 3 + c] =
                        static_cast<uint8_t>((top[left] + top[left + 3] + bottom[left] + bottom[left + 3]) >> 2);
                }
            }
        }
    }
    // Set last because the loop still steps by the old pitch. The buffer is not reallocated;
    // free_pixels takes the mapping's size from the header, not from these fields.
    image->m_width = new_width;
    image->m_height = new_height;
    image->m_pitch = new_pitch;
}
