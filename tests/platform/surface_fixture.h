// Surfaces of the stand-in platform for the render tests, and ffmpeg-made
// pictures to draw and compare with.
#pragma once

#include <string>
#include <vector>

#include "ohos_host/xcomponent_host.h"
#include "platform/frame.h"
#include "tests/support/temp_folder.h"

// A component exported to the render layer; its surface is created when a
// size is given, and destroyed with the object.
class TestSurface
{
public:
    explicit TestSurface(const std::string& id, int width = 0, int height = 0);

    OhosHost::XComponentHost& Host() { return m_host; }
    OhosHost::PresentedFrame Presented() const { return m_host.Presented(); }

private:
    OhosHost::XComponentHost m_host;
};

// Pixel bytes of one picture and a frame record over them.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;

    StFrame Frame();
};

// One I420 picture of ffmpeg's test pattern.
TestPicture MakeI420(const TempFolder& folder, int width, int height);
// ffmpeg's RGBA of that picture, scaled to outWidth x outHeight.
std::vector<unsigned char> FfmpegRgba(const TempFolder& folder, const TestPicture& i420, int outWidth,
                                      int outHeight);

// Mean absolute difference of one channel between the presented rows from
// `top` on and a reference picture as wide as the surface.
double MeanDifference(const OhosHost::PresentedFrame& shown, int top, const std::vector<unsigned char>& reference,
                      int referenceHeight, int channel);
bool RowIsBlack(const OhosHost::PresentedFrame& shown, int row);
