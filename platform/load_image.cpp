/*
 * Decodes the first picture of a file into RGBA bytes in memory. LoadImage opens the file, asks
 * the image source for the size, checks it, then decodes to a pixelmap and copies the pixels out.
 * Each platform handle gets an owner as soon as it is created, so an early return releases what
 * exists so far, in reverse order and with the descriptor closed last.
 */
#include "platform/load_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "multimedia/image_framework/image/image_source_native.h"
#include "platform/platform_log.h"

namespace {

constexpr const char* kTag = "EGLCore";
// A picture for a surface; anything larger is refused before allocating.
constexpr size_t kMaxImageBytes = 64u << 20;

// A platform handle with its release function, which is not called for a null handle.
template <class T>
using Owned = std::unique_ptr<T, Image_ErrorCode (*)(T*)>;

// Returning true on failure lets calls be chained with ||: the first failing step is logged and
// the later ones are not run.
bool Failed(Image_ErrorCode code, const char* step)
{
    if (code == IMAGE_SUCCESS) {
        return false;
    }
    RENDER_LOG_ERROR(kTag, "LoadImage %{public}s failed: %{public}d", step, static_cast<int>(code));
    return true;
}

class Descriptor
{
public:
    explicit Descriptor(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

bool LoadImage(const std::string& path, LoadedImage& image)
{
    // Cleared first and filled only at the very end, so a failure at any step leaves no stale or
    // partial picture.
    image = LoadedImage();
    Descriptor file(path);
    if (file.Get() < 0) {
        RENDER_LOG_ERROR(kTag, "LoadImage open failed: %{public}s", path.c_str());
        return false;
    }
    OH_ImageSourceNative* rawSource = nullptr;
    if (Failed(OH_ImageSourceNative_CreateFromFd(file.Get(), &rawSource), "CreateFromFd")) {
        return false;
    }
    Owned<OH_ImageSourceNative> source(rawSource, OH_ImageSourceNative_Release);

    OH_ImageSource_Info* rawInfo = nullptr;
    if (Failed(OH_ImageSourceInfo_Create(&rawInfo), "ImageSourceInfo_Create")) {
        return false;
    }
    Owned<OH_ImageSource_Info> info(rawInfo, OH_ImageSourceInfo_Release);
    uint32_t width = 0;
    uint32_t height = 0;
    if (Failed(OH_ImageSourceNative_GetImageInfo(source.get(), 0, info.get()), "GetImageInfo") ||
        Failed(OH_ImageSourceInfo_GetWidth(info.get(), &width), "GetWidth") ||
        Failed(OH_ImageSourceInfo_GetHeight(info.get(), &height), "GetHeight")) {
        return false;
    }

    // The cast widens the product before it can wrap: in 32 bits, 65536 x 16385 x 4 would come out
    // as 262144 and pass the limit below.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // 4096 x 4096 x 4 is exactly the limit and still accepted. The check also keeps both sides
    // within int for the casts at the end.
    if (bytes == 0 || bytes > kMaxImageBytes) {
        RENDER_LOG_ERROR(kTag, "LoadImage size refused: %{public}u x %{public}u", width, height);
        return false;
    }

    OH_DecodingOptions* rawOptions = nullptr;
    if (Failed(OH_DecodingOptions_Create(&rawOptions), "DecodingOptions_Create")) {
        return false;
    }
    Owned<OH_DecodingOptions> options(rawOptions, OH_DecodingOptions_Release);
    OH_PixelmapNative* rawPixelmap = nullptr;
    if (Failed(OH_DecodingOptions_SetPixelFormat(options.get(), PIXEL_FORMAT_RGBA_8888), "SetPixelFormat") ||
        Failed(OH_ImageSourceNative_CreatePixelmap(source.get(), options.get(), &rawPixelmap), "CreatePixelmap")) {
        return false;
    }
    Owned<OH_PixelmapNative> pixelmap(rawPixelmap, OH_PixelmapNative_Release);

    std::vector<unsigned char> pixels(bytes);
    // In: the room in the buffer. Out: the bytes written, which must fill it exactly.
    size_t size = pixels.size();
    if (Failed(OH_PixelmapNative_ReadPixels(pixelmap.get(), pixels.data(), &size), "ReadPixels")) {
        return false;
    }
    if (size != pixels.size()) {
        RENDER_LOG_ERROR(kTag, "LoadImage ReadPixels gave %{public}zu bytes", size);
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels = std::move(pixels);
    return true;
}

bool LoadOptionalImage(const std::string& path, LoadedImage& image)
{
    // errno is meaningful only after access has failed. Failures other than a missing file go on
    // to LoadImage, which logs them.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        image = LoadedImage();
        return false;
    }
    return LoadImage(path, image);
}
