/*
 * Builds the pictures and surfaces that render tests draw, and measures what was presented. A
 * picture goes through files in a temporary folder: ffmpeg writes raw I420, the bytes are read
 * back, and the same bytes can go through ffmpeg again to become an RGBA reference. The comparison
 * helpers then read the presented pixels against that reference, or against black.
 */
#include "tests/platform/surface_fixture.h"

#include <cstdlib>

#include "platform/plugin_manager.h"
#include "tests/support/media_tool.h"

TestSurface::TestSurface(const std::string& id, int width, int height) : m_host(id)
{
    // The component is exported before its surface is created, so the render layer already knows
    // it when the surface appears. A width of zero or less stops here and leaves creation to the
    // test.
    PluginManager::GetInstance()->ExportComponent(m_host.Component());
    if (width > 0) {
        m_host.CreateSurface(width, height);
    }
}

StFrame TestPicture::Frame()
{
    // The frame borrows the bytes: it is valid only while this picture lives and its vector is not
    // resized.
    StFrame frame;
    frame.width = width;
    frame.height = height;
    frame.size = static_cast<int>(bytes.size());
    frame.data = bytes.data();
    return frame;
}

TestPicture MakeI420(const TempFolder& folder, int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string path = folder / ("picture" + size + ".yuv");
    // The pattern is made at a size of its own, then scaled: lavfi rounds odd sizes down.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1", "-vf",
            "scale=" + std::to_string(width) + ":" + std::to_string(height), "-pix_fmt", "yuv420p", "-f", "rawvideo",
            path});
    const std::string bytes = ReadWholeFile(path);
    return TestPicture{width, height, std::vector<unsigned char>(bytes.begin(), bytes.end())};
}

std::vector<unsigned char> FfmpegRgba(const TempFolder& folder, const TestPicture& i420, int outWidth,
                                      int outHeight)
{
    const std::string in = folder / "in.yuv";
    const std::string out = folder / "out.rgba";
    WriteWholeFile(in, std::string(i420.bytes.begin(), i420.bytes.end()));
    Ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(i420.width) + "x" + std::to_string(i420.height),
            "-i", in, "-vf", "scale=" + std::to_string(outWidth) + ":" + std::to_string(outHeight), "-pix_fmt",
            "rgba", "-f", "rawvideo", out});
    const std::string bytes = ReadWholeFile(out);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

double MeanDifference(const OhosHost::PresentedFrame& shown, int top, const std::vector<unsigned char>& reference,
                      int referenceHeight, int channel)
{
    double sum = 0;
    for (int y = 0; y < referenceHeight; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            // The reference is tightly packed, four bytes a pixel. With a width of 64, row 2,
            // column 3 and channel 1 the index is (2 * 64 + 3) * 4 + 1 = 525.
            const unsigned char expected = reference[(static_cast<size_t>(y) * shown.width + x) * 4 + channel];
            sum += std::abs(static_cast<int>(shown.Pixel(x, top + y)[channel]) - expected);
        }
    }
    // Both sizes must be above zero, or this divides zero by zero.
    return sum / (static_cast<double>(referenceHeight) * shown.width);
}

bool RowIsBlack(const OhosHost::PresentedFrame& shown, int row)
{
    for (int x = 0; x < shown.width; ++x) {
        const unsigned char* p = shown.Pixel(x, row);
        // Alpha is left out, so a black pixel counts whatever its fourth byte is.
        if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
            return false;
        }
    }
    return true;
}
