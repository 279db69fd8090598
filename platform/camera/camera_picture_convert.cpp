#include "platform/camera/camera_picture_convert.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <libyuv/video_common.h>

#include <cstring>

#include "platform/frame.h"

namespace {

constexpr float kRatio = 16.0f / 9.0f;
// How far below the input width the search for a width that divides by 8
// and gives an even height may go.
constexpr int kWidthSearch = 48;

}  // namespace

// Computed from the input every time: an answer remembered for one size
// would be handed back for another after a 16:9 input left it untouched.
void GetRealSize(int& width, int& height)
{
    if (static_cast<float>(width) / static_cast<float>(height) >= kRatio) {
        return;
    }
    for (int i = 0; i <= kWidthSearch; i += 2) {
        const int candidate = width - i;
        const int candidateHeight = static_cast<int>(static_cast<float>(candidate) / kRatio);
        if (candidateHeight % 2 == 0 && candidate % 8 == 0) {
            width = candidate;
            height = candidateHeight;
            return;
        }
    }
    const int evenHeight = static_cast<int>(static_cast<float>(width) / kRatio);
    height = evenHeight - evenHeight % 2;
}

int CrCb420ToI420(const uint8_t* src, uint8_t* dst, int& width, int& height, VideoRotation rotation)
{
    const bool turned = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
    int outWidth = turned ? height : width;
    int outHeight = turned ? width : height;
    int cropX = 0;
    int cropWidth = width;
    int cropHeight = height;
    if (static_cast<float>(outWidth) / static_cast<float>(outHeight) < kRatio) {
        const int uncutHeight = outHeight;
        GetRealSize(outWidth, outHeight);
        if (turned) {
            // A band across the middle of the source's long side.
            cropX = (uncutHeight - outHeight) / 2;
            cropWidth = outHeight;
            cropHeight = outWidth;
        }
    }
    StI420Data planes(outWidth, outHeight, dst);
    const int result = libyuv::ConvertToI420(
        src, static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2, planes.y, planes.strideY, planes.u,
        planes.strideUV, planes.v, planes.strideUV, cropX, 0, width, height, cropWidth, cropHeight,
        static_cast<libyuv::RotationMode>(rotation), libyuv::FOURCC_NV21);
    width = outWidth;
    height = outHeight;
    return result;
}

void I420ToYV12(const uint8_t* src, int width, int height, uint8_t* dst)
{
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chroma = luma / 4;
    std::memcpy(dst, src, luma);
    std::memcpy(dst + luma, src + luma + chroma, chroma);
    std::memcpy(dst + luma + chroma, src + luma, chroma);
}

int I420Mirror(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
    return libyuv::I420Mirror(src, width, src + luma, width / 2, src + luma + chroma, width / 2, dst, width,
                              dst + luma, width / 2, dst + luma + chroma, width / 2, width, height);
}
