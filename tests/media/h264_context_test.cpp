/*
 * Tests the encoder context from two sides. Opened contexts show how the picture size settles the
 * x264 parameters and the SPS in the configuration record. Default-built contexts take hand-made
 * start-code units through Write: slices gather in m_frame behind 4-byte lengths, while an SPS and
 * then a PPS build the record. State carries over from one write to the next, so the order of
 * calls within a test matters.
 */
#include "media/codec/h264_context.h"

#include "media/codec/sps_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using ByteVector = std::vector<BYTE>;

struct ContextDeleter
{
    void operator()(H264_Context* p) const { H264_Close_uni(p); }
};
using ContextPtr = std::unique_ptr<H264_Context, ContextDeleter>;

// The unit is taken by value because the call wants a writable pointer.
int Write(H264_Context& ctx, int& frameType, ByteVector unit)
{
    return H264_write_nalu_flv_uni(&ctx, &frameType, unit.data(), static_cast<int>(unit.size()));
}

ByteVector Frame(const H264_Context& ctx)
{
    // Only the first m_dwFrameLen bytes of m_frame belong to the current frame.
    return ByteVector(ctx.m_frame.begin(), ctx.m_frame.begin() + ctx.m_dwFrameLen);
}

} // namespace

TEST(H264ContextTest, ParametersFollowPictureSize)
{
    const struct {
        int width;
        int height;
        int bitRate;
        int lookahead;
    } cases[] = {{640, 480, 245, 8}, {1280, 720, 500, 10}, {360, 640, 0, 8},  {480, 272, 550, 8},
                 {320, 240, 150, 8}, {800, 600, 400, 10},  {176, 144, 70, 8}, {1920, 1080, 1000, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ContextPtr ctx(H264_Open_uni(c.width, c.height, 300, 777, 0));
        ASSERT_TRUE(ctx);
        const x264_param_t& p = ctx->m_x264Param;
        // The 300 passed to the open call is the same in each case while the expected rate
        // changes, so the rate follows the picture size.
        EXPECT_EQ(c.bitRate, p.rc.i_vbv_max_bitrate);
        EXPECT_EQ(c.bitRate, p.rc.i_vbv_buffer_size);
        EXPECT_EQ(c.lookahead, p.rc.i_lookahead);
        EXPECT_EQ(41, p.i_level_idc);
        EXPECT_EQ(0, p.i_bframe);
        EXPECT_EQ(200, p.i_keyint_max);
        EXPECT_EQ(X264_RC_CRF, p.rc.i_rc_method);
        EXPECT_FLOAT_EQ(24.0f, p.rc.f_rf_constant);
        // With this off, x264 does not repeat the SPS and PPS before key frames, so a decoder
        // depends on the record fetched below.
        EXPECT_EQ(0, p.b_repeat_headers);

        BYTE* record = nullptr;
        DWORD recordLen = 0;
        ASSERT_TRUE(H264_GetAvgData_uni(ctx.get(), &record, &recordLen));
        // Bytes 6 and 7 of the record hold the SPS length, high byte first, and the SPS starts at
        // byte 8.
        const int spsLen = record[6] << 8 | record[7];
        int width = 0;
        int height = 0;
        EXPECT_EQ(0, SPSParser().GetSize(record + 8, spsLen, width, height));
        // The parsed size counts whole 16-pixel macroblocks: a height of 360 gives (360 + 15) / 16
        // = 23 rows, so 368.
        EXPECT_EQ((c.width + 15) / 16 * 16, width);
        EXPECT_EQ((c.height + 15) / 16 * 16, height);
    }
}

// 4:2:0 is coded at even sizes: an odd side loses its last column or row,
// and a side shorter than 2 leaves nothing to code.
TEST(H264ContextTest, OddSizeIsCodedAtTheEvenSizeBelow)
{
    const struct {
        int width;
        int height;
        int codedWidth;
        int codedHeight;
    } cases[] = {{641, 361, 640, 360}, {321, 240, 320, 240}, {320, 239, 320, 238}, {3, 3, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ContextPtr ctx(H264_Open_uni(c.width, c.height, 300, 0, 0));
        ASSERT_TRUE(ctx);
        EXPECT_EQ(c.codedWidth, ctx->m_x264Param.i_width);
        EXPECT_EQ(c.codedHeight, ctx->m_x264Param.i_height);
    }
    for (const auto& size : {std::make_pair(1, 240), std::make_pair(320, 1), std::make_pair(0, 240),
                             std::make_pair(-2, 240)}) {
        // A side of 1 rounds down to 0, so it is refused just like 0 and a negative side.
        EXPECT_EQ(nullptr, H264_Open_uni(size.first, size.second, 300, 0, 0));
    }
}

TEST(H264ContextTest, SlicesBecomeLengthPrefixedFrames)
{
    H264_Context ctx;
    int frameType = -1;
    // The result is the length gathered so far: 4 length bytes + 5 unit bytes = 9, and the next
    // slice adds 4 + 4 to make 17.
    EXPECT_EQ(9, Write(ctx, frameType, {0, 0, 0, 1, 0x65, 1, 2, 3, 4}));
    EXPECT_EQ(VIDEO_FRAME_IDR, frameType);
    // a 3-byte start code still gets a 4-byte length
    EXPECT_EQ(17, Write(ctx, frameType, {0, 0, 1, 0x41, 5, 6, 7}));
    EXPECT_EQ(VIDEO_FRAME_OTHER, frameType);
    EXPECT_EQ((ByteVector{0, 0, 0, 5, 0x65, 1, 2, 3, 4, 0, 0, 0, 4, 0x41, 5, 6, 7}), Frame(ctx));

    // Setting the flag makes the next slice start the frame over, so the result is 4 + 2 = 6 and
    // not 17 + 6. The write clears the flag again.
    ctx.m_bNewFrame = true;
    EXPECT_EQ(6, Write(ctx, frameType, {0, 0, 0, 1, 0x41, 9}));
    EXPECT_FALSE(ctx.m_bNewFrame);

    // an SEI drops what was gathered and leaves the frame type alone
    EXPECT_EQ(0, Write(ctx, frameType, {0, 0, 0, 1, 0x06, 5, 1, 0x80}));
    EXPECT_EQ(VIDEO_FRAME_OTHER, frameType);
    EXPECT_EQ(0u, ctx.m_dwFrameLen);

    // no start code: nothing written
    EXPECT_EQ(0, Write(ctx, frameType, {1, 2, 3, 0x65}));
    EXPECT_EQ(0u, ctx.m_dwFrameLen);
}

TEST(H264ContextTest, ParameterSetsBuildTheRecord)
{
    H264_Context ctx;
    int frameType = -1;
    EXPECT_EQ(0, Write(ctx, frameType, {0, 0, 0, 1, 0x68, 0xCE, 0x3C}));
    EXPECT_EQ(0, ctx.cSPSPPSFLAG); // a PPS needs the SPS first
    EXPECT_EQ(0, Write(ctx, frameType, {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC}));
    EXPECT_EQ(VIDEO_FRAME_PARAMETER_SET, frameType);
    EXPECT_EQ(1, ctx.cSPSPPSFLAG);
    BYTE* record = nullptr;
    DWORD recordLen = 0;
    // A record with only an SPS is not handed out; the flag has to reach 3, SPS and PPS both
    // stored.
    EXPECT_FALSE(H264_GetAvgData_uni(&ctx, &record, &recordLen));

    // 4 start code bytes + 97 of PPS: too big for the record, so the flag stays at 1 and a smaller
    // PPS can still complete it.
    ByteVector bigPps(101, 0x11);
    bigPps[0] = bigPps[1] = bigPps[2] = 0;
    bigPps[3] = 1;
    bigPps[4] = 0x68;
    EXPECT_EQ(0, Write(ctx, frameType, bigPps));
    EXPECT_EQ(1, ctx.cSPSPPSFLAG);

    // The write that completes the record returns its length: 8 bytes up to the SPS, 5 of SPS, 3
    // for the PPS count and length, 3 of PPS.
    EXPECT_EQ(19, Write(ctx, frameType, {0, 0, 0, 1, 0x68, 0xCE, 0x3C}));
    EXPECT_EQ(3, ctx.cSPSPPSFLAG);
    ASSERT_TRUE(H264_GetAvgData_uni(&ctx, &record, &recordLen));
    EXPECT_EQ((ByteVector{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1, 0, 3, 0x68, 0xCE, 0x3C}),
              ByteVector(record, record + recordLen));

    // a second PPS does not grow the record
    EXPECT_EQ(0, Write(ctx, frameType, {0, 0, 0, 1, 0x68, 0xCE, 0x3C}));
    EXPECT_EQ(19u, ctx.m_dwRecordLen);

    // an SPS that leaves no room for a PPS in the record is refused
    ByteVector bigSps(4 + 90, 0x22);
    bigSps[0] = bigSps[1] = bigSps[2] = 0;
    bigSps[3] = 1;
    bigSps[4] = 0x67;
    // The refused SPS must leave the finished 19-byte record as it was.
    EXPECT_EQ(0, Write(ctx, frameType, bigSps));
    EXPECT_EQ(19u, ctx.m_dwRecordLen);
}
