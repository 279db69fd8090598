// Host image source and pixel map: PNG through libpng's simplified reader.
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "multimedia/image_framework/image/image_source_native.h"

namespace {

// Bounds on what a file may make us allocate.
constexpr size_t kMaxFileBytes = 64u << 20;
// At four bytes a pixel this admits 67,108,864 pixels. An 8192 x 8192 image comes to exactly the
// limit and passes, because the check refuses only larger sizes.
constexpr size_t kMaxPixelBytes = 256u << 20;

}  // namespace

// Holds the encoded file as read, never the decoded picture. Each query or decode parses these
// bytes again from the start, so one source can serve several calls.
struct OH_ImageSourceNative {
    std::vector<uint8_t> bytes;
};

struct OH_ImageSource_Info {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct OH_DecodingOptions {
    int32_t pixelFormat = PIXEL_FORMAT_RGBA_8888;
};

// Tightly packed RGBA rows with no width, height or stride beside them. A caller takes the
// dimensions from the image info.
struct OH_PixelmapNative {
    std::vector<uint8_t> pixels;
};

namespace {

// Reads the PNG header; the image is ready for png_image_finish_read.
bool BeginRead(const OH_ImageSourceNative& source, png_image& image)
{
    // libpng expects its opaque pointer to be null and the version to be set before a read begins,
    // and image is an uninitialised local in both callers.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_memory(&image, source.bytes.data(), source.bytes.size()) != 0;
}

}  // namespace

extern "C" {

// Copies the whole file into memory without looking at its format, so an empty file or one that is
// not a PNG succeeds here and fails in BeginRead later. The descriptor stays open and belongs to
// the caller.
Image_ErrorCode OH_ImageSourceNative_CreateFromFd(int32_t fd, OH_ImageSourceNative** source)
{
    if (fd < 0 || source == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    auto* made = new OH_ImageSourceNative;
    uint8_t block[65536];
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset, so reading starts at byte 0 wherever the descriptor stands
        // and leaves that position unmoved. Short reads are normal; only a count of 0 ends the
        // loop.
        const ssize_t got = pread(fd, block, sizeof(block), offset);
        // The negative test must come first, since the cast would turn -1 into a huge size. The
        // limit is tested before the insert, so the vector never grows past it.
        if (got < 0 || made->bytes.size() + static_cast<size_t>(got) > kMaxFileBytes) {
            delete made;
            return IMAGE_BAD_SOURCE;
        }
        if (got == 0) {
            break;
        }
        made->bytes.insert(made->bytes.end(), block, block + got);
        offset += got;
    }
    *source = made;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceNative_GetImageInfo(OH_ImageSourceNative* source, int32_t index,
                                                  OH_ImageSource_Info* info)
{
    if (source == nullptr || info == nullptr || index != 0) {
        return IMAGE_BAD_PARAMETER;
    }
    png_image image;
    if (!BeginRead(*source, image)) {
        return IMAGE_BAD_SOURCE;
    }
    info->width = image.width;
    info->height = image.height;
    // No png_image_finish_read follows on this path, so the read state that BeginRead allocated
    // has to be released here.
    png_image_free(&image);
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceNative_CreatePixelmap(OH_ImageSourceNative* source, OH_DecodingOptions* options,
                                                    OH_PixelmapNative** pixelmap)
{
    if (source == nullptr || options == nullptr || pixelmap == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    // OH_DecodingOptions_SetPixelFormat stores whatever it is given; an unsupported format is
    // refused only here.
    if (options->pixelFormat != PIXEL_FORMAT_RGBA_8888) {
        return IMAGE_UNSUPPORTED_CONVERSION;
    }
    png_image image;
    if (!BeginRead(*source, image)) {
        return IMAGE_BAD_SOURCE;
    }
    // Set after the header is read and before the pixels are, this makes libpng convert grey,
    // palette or RGB files to 8-bit RGBA, which is what the factor of 4 below relies on.
    image.format = PNG_FORMAT_RGBA;
    // Widened before multiplying: 40000 x 40000 x 4 is 6,400,000,000, which does not fit in 32
    // bits but with a 64-bit size_t is seen as too large.
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 4;
    if (bytes == 0 || bytes > kMaxPixelBytes) {
        png_image_free(&image);
        return IMAGE_DECODE_FAILED;
    }
    auto* made = new OH_PixelmapNative;
    made->pixels.resize(bytes);
    // A row stride of 0 means packed rows, top row first, matching the size computed above. On
    // success libpng releases its own read state, so no png_image_free follows.
    if (png_image_finish_read(&image, nullptr, made->pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        delete made;
        return IMAGE_DECODE_FAILED;
    }
    *pixelmap = made;
    return IMAGE_SUCCESS;
}

// A pixel map owns its pixels, so it stays usable after its source is released. Null is accepted,
// as delete ignores it.
Image_ErrorCode OH_ImageSourceNative_Release(OH_ImageSourceNative* source)
{
    delete source;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceInfo_Create(OH_ImageSource_Info** info)
{
    if (info == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *info = new OH_ImageSource_Info;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceInfo_GetWidth(OH_ImageSource_Info* info, uint32_t* width)
{
    if (info == nullptr || width == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *width = info->width;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceInfo_GetHeight(OH_ImageSource_Info* info, uint32_t* height)
{
    if (info == nullptr || height == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *height = info->height;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_ImageSourceInfo_Release(OH_ImageSource_Info* info)
{
    delete info;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_DecodingOptions_Create(OH_DecodingOptions** options)
{
    if (options == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    *options = new OH_DecodingOptions;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_DecodingOptions_SetPixelFormat(OH_DecodingOptions* options, int32_t pixelFormat)
{
    if (options == nullptr) {
        return IMAGE_BAD_PARAMETER;
    }
    options->pixelFormat = pixelFormat;
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_DecodingOptions_Release(OH_DecodingOptions* options)
{
    delete options;
    return IMAGE_SUCCESS;
}

// On entry size is the room at destination, on success the bytes written. A 2 x 3 image needs 24;
// with less room the call fails and leaves size unchanged, so it does not report the need.
Image_ErrorCode OH_PixelmapNative_ReadPixels(OH_PixelmapNative* pixelmap, uint8_t* destination, size_t* size)
{
    if (pixelmap == nullptr || destination == nullptr || size == nullptr || *size < pixelmap->pixels.size()) {
        return IMAGE_BAD_PARAMETER;
    }
    std::memcpy(destination, pixelmap->pixels.data(), pixelmap->pixels.size());
    *size = pixelmap->pixels.size();
    return IMAGE_SUCCESS;
}

Image_ErrorCode OH_PixelmapNative_Release(OH_PixelmapNative* pixelmap)
{
    delete pixelmap;
    return IMAGE_SUCCESS;
}

}  // extern "C"
