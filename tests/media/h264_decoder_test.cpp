/*
 * Decodes one picture made by ffmpeg and follows the sizes the decoder reports, then checks the
 * calls it refuses. The AVC record goes to Init first, since both the size query and decoding
 * depend on it. The reported size changes once a picture has been converted, so the order of the
 * queries is part of the test.
 */
#include "media/codec/h264_decoder.h"

#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct H264DecoderDeleter
{
    void operator()(IH264Decoder* p) const { DestoryH264DeCodec(p); }
};
using H264DecoderPtr = std::unique_ptr<IH264Decoder, H264DecoderDeleter>;

} // namespace

TEST(H264DecoderTest, ConvertedPicturesAreWidenedToWholeMacroblocks)
{
    TempFolder dir;
    // Neither side of 180x120 is a multiple of 16, so the coded and visible sizes differ.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=180x120", "-frames:v", "1", "-c:v", "libx264",
                        "-preset", "ultrafast", dir / "video.flv"}));
    AvcStream stream = ReadAvcStream(dir / "video.flv");
    ASSERT_EQ(1u, stream.units.size());

    H264DecoderPtr decoder(CreateH264DeCodec());
    WORD width = 0;
    WORD height = 0;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, decoder->GetVideoSize(width, height));
    ASSERT_EQ(RV_OK, decoder->Init(stream.record.data(), static_cast<DWORD>(stream.record.size()), KV_PIX_FMT_RGB24,
                                   FALSE));
    ASSERT_EQ(RV_OK, decoder->GetVideoSize(width, height));
    // Before any picture is decoded the coded size is reported: 12 macroblocks of 16 make 192, and
    // 8 make 128.
    EXPECT_EQ(192, width);
    EXPECT_EQ(128, height);

    LPBYTE out = nullptr;
    DWORD outLen = 0;
    int w = 0;
    int h = 0;
    int stride = 0;
    ASSERT_EQ(RV_OK, decoder->DecodeFrame(stream.units[0].data.data(), static_cast<DWORD>(stream.units[0].data.size()),
                                          TRUE, out, outLen, w, h, stride));
    EXPECT_EQ(180, w);
    EXPECT_EQ(120, h);
    EXPECT_GE(stride, 180);
    // Only the width is widened in the RGB24 output: 192 * 120 * 3 = 69120 bytes, though w and h
    // give the visible 180x120.
    EXPECT_EQ(192u * 120 * 3, outLen);
    // The size the converter was made for is the size reported from now on.
    WORD width2 = 0;
    WORD height2 = 0;
    ASSERT_EQ(RV_OK, decoder->GetVideoSize(width2, height2));
    EXPECT_EQ(192, width2);
    EXPECT_EQ(120, height2);
}

TEST(H264DecoderTest, NeedsARecordBeforeDecoding)
{
    H264DecoderPtr decoder(CreateH264DeCodec());
    uint8_t unit[] = {0, 0, 0, 1, 0x65};
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, decoder->DecodeFrame(unit, sizeof(unit), TRUE, out, outLen));
    // A null record with a length and a valid pointer with length 0 are each refused.
    EXPECT_EQ(RV_ERROR_FAILURE, decoder->Init(nullptr, 10, KV_PIX_FMT_I420, FALSE));
    EXPECT_EQ(RV_ERROR_FAILURE, decoder->Init(unit, 0, KV_PIX_FMT_I420, FALSE));
    EXPECT_EQ(RV_OK, DestoryH264DeCodec(nullptr));
}
