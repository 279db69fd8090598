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
        src, PackedI420Size(width, height), planes.y, planes.strideY, planes.u,
        planes.strideUV, planes.v, planes.strideUV, cropX, 0, width, height, cropWidth, cropHeight,
        static_cast<libyuv::RotationMode>(rotation), libyuv::FOURCC_NV21);
    width = outWidth;
    height = outHeight;
    return result;
}

void I420ToYV12(const uint8_t* src, int width, int height, uint8_t* dst)
{
    const StI420Data in(width, height, const_cast<uint8_t*>(src));
    const StI420Data out(width, height, dst);
    const size_t luma = static_cast<size_t>(in.u - in.y);
    const size_t chroma = static_cast<size_t>(in.v - in.u);
    std::memcpy(out.y, in.y, luma);
    // The planes swap places: V takes U's.
    std::memcpy(out.u, in.v, chroma);
    std::memcpy(out.v, in.u, chroma);
}

int I420Mirror(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const StI420Data in(width, height, const_cast<uint8_t*>(src));
    const StI420Data out(width, height, dst);
    return libyuv::I420Mirror(in.y, in.strideY, in.u, in.strideUV, in.v, in.strideUV, out.y, out.strideY, out.u,
                              out.strideUV, out.v, out.strideUV, width, height);
}
