#include "media/codec/sps_parser.h"

#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

namespace {

// The SPS of a one-frame x264 stream of the given size and profile.
std::vector<uint8_t> MakeSps(const TempFolder& dir, const std::string& size, const std::string& profile,
                             const std::string& x264Params)
{
    const std::string path = dir / (size + profile + ".flv");
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=size=" + size, "-frames:v", "1", "-c:v", "libx264",
                        "-preset", "ultrafast", "-profile:v", profile, "-x264-params", x264Params,
                        "-pix_fmt", profile == "high444" ? "yuv444p" : "yuv420p", path}));
    const std::vector<uint8_t> record = ReadAvcStream(path).record;
    if (record.size() < 8) {
        return {};
    }
    const size_t len = record[6] << 8 | record[7];
    return std::vector<uint8_t>(record.begin() + 8, record.begin() + 8 + len);
}

// Writes bits most significant first, with the exp-Golomb codes of the standard.
class BitWriter
{
public:
    void Bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            Bit((value >> i) & 1);
        }
    }
    void Bit(int bit)
    {
        if (m_used % 8 == 0) {
            m_bytes.push_back(0);
        }
        m_bytes.back() |= static_cast<uint8_t>(bit << (7 - m_used % 8));
        ++m_used;
    }
    void Ue(uint32_t value)
    {
        int bits = 0;
        while ((value + 1) >> (bits + 1)) {
            ++bits;
        }
        Bits(0, bits);
        Bits(value + 1, bits + 1);
    }
    void Se(int value) { Ue(value > 0 ? 2 * value - 1 : -2 * value); }
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// A High-profile SPS whose scaling matrix and picture order count fields
// come before the size: the parser must step over them exactly.
std::vector<uint8_t> HandMadeSps(int spsId, int widthInMbs, int heightInMbs)
{
    BitWriter w;
    w.Bits(0x67, 8);
    w.Bits(100, 8); // profile_idc
    w.Bits(0, 8);   // constraint flags and reserved bits
    w.Bits(40, 8);  // level_idc
    w.Ue(spsId);
    w.Ue(1); // chroma_format_idc
    w.Ue(0); // bit depths
    w.Ue(0);
    w.Bit(0); // transform bypass
    w.Bit(1); // seq_scaling_matrix_present_flag
    for (int list = 0; list < 8; ++list) {
        const bool present = list == 0 || list == 6;
        w.Bit(present);
        if (!present) {
            continue;
        }
        // deltas that end the list early (next scale 0) for list 0, a full list for list 6
        const int size = list < 6 ? 16 : 64;
        if (list == 0) {
            w.Se(3);
            w.Se(-11);
        } else {
            for (int j = 0; j < size; ++j) {
                w.Se(j % 2 ? -5 : 7);
            }
        }
    }
    w.Ue(2); // log2_max_frame_num_minus4
    w.Ue(1); // pic_order_cnt_type 1
    w.Bit(0);
    w.Se(-3);
    w.Se(2);
    w.Ue(3); // cycle of three offsets
    w.Se(1);
    w.Se(-1);
    w.Se(4);
    w.Ue(4); // max_num_ref_frames
    w.Bit(0);
    w.Ue(widthInMbs - 1);
    w.Ue(heightInMbs - 1);
    w.Bit(1); // frame_mbs_only_flag and the rest are not read
    return w.Bytes();
}

} // namespace

TEST(SpsParserTest, SizesAreWholeMacroblocks)
{
    TempFolder dir;
    const struct
    {
        const char* size;
        const char* profile;
        const char* x264Params;
        int width, height;
    } cases[] = {{"176x144", "baseline", "log=-1", 176, 144},
                 {"320x180", "main", "log=-1", 320, 192},
                 {"1920x1080", "high", "log=-1", 1920, 1088},
                 {"64x48", "high444", "log=-1", 64, 48}};
    for (const auto& c : cases) {
        std::vector<uint8_t> sps = MakeSps(dir, c.size, c.profile, c.x264Params);
        ASSERT_FALSE(sps.empty()) << c.size;
        int width = 0;
        int height = 0;
        SPSParser parser;
        EXPECT_EQ(0, parser.GetSize(sps.data(), static_cast<int>(sps.size()), width, height)) << c.size;
        EXPECT_EQ(c.width, width) << c.size;
        EXPECT_EQ(c.height, height) << c.size;

        std::vector<uint8_t> withStartCode = {0, 0, 0, 1};
        withStartCode.insert(withStartCode.end(), sps.begin(), sps.end());
        width = height = 0;
        EXPECT_EQ(0, parser.GetSize(withStartCode.data(), static_cast<int>(withStartCode.size()), width, height));
        EXPECT_EQ(c.width, width) << c.size;
    }
}

TEST(SpsParserTest, StepsOverScalingListsAndOrderCountCycles)
{
    std::vector<uint8_t> sps = HandMadeSps(5, 80, 45);
    SPSParser parser;
    int width = 0;
    int height = 0;
    EXPECT_EQ(5, parser.GetSize(sps.data(), static_cast<int>(sps.size()), width, height));
    EXPECT_EQ(1280, width);
    EXPECT_EQ(720, height);
}

TEST(SpsParserTest, RefusesWhatIsNoSps)
{
    SPSParser parser;
    int width = -5;
    int height = -5;
    unsigned char pps[] = {0x68, 0xCE, 0x38, 0x80};
    unsigned char shortLength[] = {0x00, 0x03, 0x67, 0x42};
    unsigned char startCodeOnly[] = {0, 0, 0, 1};
    EXPECT_EQ(-2, parser.GetSize(pps, sizeof(pps), width, height));
    EXPECT_EQ(-1, parser.GetSize(shortLength, sizeof(shortLength), width, height));
    EXPECT_EQ(-1, parser.GetSize(startCodeOnly, sizeof(startCodeOnly), width, height));
    EXPECT_EQ(-1, parser.GetSize(nullptr, 10, width, height));
    EXPECT_EQ(-5, width);

    // A bare SPS header runs out of bits at once: every read gives 0, nothing is read past the end.
    unsigned char headerOnly[] = {0x67, 0x64};
    EXPECT_EQ(0, parser.GetSize(headerOnly, sizeof(headerOnly), width, height));
    EXPECT_EQ(16, width);
}
