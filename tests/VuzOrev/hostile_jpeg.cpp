#include "tests/VuzOrev/hostile_jpeg.h"

namespace {

std::string Be16(int value)
{
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// A marker segment: FF, the marker, the length (itself included), the body.
std::string Segment(int marker, const std::string& body)
{
    return std::string(1, '\xFF') + static_cast<char>(marker) + Be16(static_cast<int>(body.size()) + 2) + body;
}

// A table of one code, of one bit, for the symbol 0: a DC difference of 0,
// or an AC end of block.
std::string OneCodeTable(int table_class)
{
    return std::string(1, static_cast<char>(table_class << 4)) + '\x01' + std::string(15, '\0') + '\0';
}

}  // namespace

std::string ProgressiveJpeg(int width, int height, int components, int ac_scans, int precision)
{
    std::string frame =
        std::string(1, static_cast<char>(precision)) + Be16(height) + Be16(width) + static_cast<char>(components);
    std::string dc_scan(1, static_cast<char>(components));
    for (int id = 1; id <= components; ++id) {
        frame += std::string(1, static_cast<char>(id)) + '\x11' + '\0';
        dc_scan += std::string(1, static_cast<char>(id)) + '\0';
    }
    dc_scan += std::string("\x00\x00\x00", 3);
    const std::string ac_scan = Segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
    const std::string jfif("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    std::string jpeg = std::string("\xFF\xD8", 2) + Segment(0xE0, jfif) + Segment(0xDB, '\0' + std::string(64, '\x01')) +
                       Segment(0xC2, frame) + Segment(0xC4, OneCodeTable(0) + OneCodeTable(1)) +
                       Segment(0xDA, dc_scan);
    for (int i = 0; i < ac_scans; ++i)
        jpeg += ac_scan;
    return jpeg + "\xFF\xD9";
}
