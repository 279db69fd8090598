/*
 * Puts real x264 streams, made by ffmpeg in a temporary folder, through the decoders of
 * CreateUniH264Decode and checks the pictures against ffmpeg's own output or against known sizes.
 * A typical test hands the stream's AVC record to SetAVG through MakeDecoder, then feeds the
 * access units in order through Decode, which copies the picture out. The order matters: decoding
 * is refused before SetAVG, and an inter frame needs the key frame before it. The type number
 * given to the factory chooses the pixel layout; type 3 gives packed I420, which can be compared
 * bit for bit.
 */
#include "media/codec/uni_h264_decoder.h"

#include "media/codec/i420_packing.h"

#include "tests/media/codec_media.h"
#include "tests/media/codec_ptrs.h"
#include "tests/support/media_tool.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A short x264 stream in FLV, without B-frames so that every access unit
// gives its own picture, with a key frame every 10 frames.
AvcStream MakeStream(const TempFolder& dir, const std::string& size, int frames = 24,
                     const std::string& name = "video.flv")
{
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v",
                        std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g",
                        "10", "-pix_fmt", "yuv420p", dir / name}));
    // A failed ffmpeg run is recorded by the EXPECT above but does not stop the function, so tests
    // that index the units rely on the stream having been made.
    return ReadAvcStream(dir / name);
}

struct Picture
{
    // Must stay ahead of width and height: Decode fills the struct from a braced list, which is
    // evaluated left to right.
    int rv;
    std::vector<uint8_t> data;
    int width;
    int height;
};

Picture Decode(IUniVideoDecoder& decoder, const AvcStream::AccessUnit& unit)
{
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    int width = 0;
    int height = 0;
    // The unit is const, so the decoder gets a writable copy; the same unit can be fed again
    // later, to this decoder or another.
    std::vector<uint8_t> in = unit.data;
    // DecodeFrame runs while the first member is initialised, so the width and height later in the
    // same list already hold what it wrote.
    Picture picture{decoder.DecodeFrame(in.data(), static_cast<DWORD>(in.size()), unit.key, out, outLen, width,
                                        height),
                    {}, width, height};
    // Without RV_OK the output pointer is not read and data stays empty. On success the bytes are
    // copied, so a Picture does not depend on what the decoder does with its buffer at the next
    // call.
    if (picture.rv == RV_OK) {
        picture.data.assign(out, out + outLen);
    }
    return picture;
}

// Pass both size pointers or neither: only width is tested for null, and height is written along
// with it. The size reported is the one SetAVG takes from the record, before any picture is
// decoded.
DecoderPtr MakeDecoder(int type, AvcStream& stream, int* width = nullptr, int* height = nullptr)
{
    DecoderPtr decoder(CreateUniH264Decode(type));
    int w = 0;
    int h = 0;
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(RV_OK, decoder->SetAVG(stream.record.data(), static_cast<DWORD>(stream.record.size()), w, h));
    if (width) {
        *width = w;
        *height = h;
    }
    return decoder;
}

} // namespace

TEST(UniH264DecoderTest, PicturesMatchFfmpegBitForBit)
{
    TempFolder dir;
    AvcStream stream = MakeStream(dir, "176x144", 30);
    ASSERT_FALSE(stream.record.empty());
    // Passthrough keeps ffmpeg from repeating or dropping frames to hold a steady rate, so there
    // is one checksum for each access unit and index i means the same picture on both sides.
    ASSERT_TRUE(Ffmpeg({"-i", dir / "video.flv", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p",
                        "-f", "framemd5", dir / "frames.md5"}));
    const std::vector<std::string> expected = ReadFrameMd5(dir / "frames.md5");
    ASSERT_EQ(stream.units.size(), expected.size());

    auto decoder = MakeDecoder(3, stream);
    for (size_t i = 0; i < stream.units.size(); ++i) {
        Picture picture = Decode(*decoder, stream.units[i]);
        ASSERT_EQ(RV_OK, picture.rv) << "frame " << i;
        EXPECT_EQ(176, picture.width);
        EXPECT_EQ(144, picture.height);
        // Luma is 176 * 144 = 25344 bytes and the two quarter-size chroma planes add 12672, so a
        // packed picture has 38016 bytes with no row padding.
        ASSERT_EQ(176u * 144 * 3 / 2, picture.data.size());
        EXPECT_EQ(expected[i], Md5Hex(picture.data.data(), picture.data.size())) << "frame " << i;
    }
}

// The planes handed on, packed by the caller, are the packed pictures, at a
// size whose planes have padded rows and odd chroma sizes; a decoder that
// converts hands on its I420 planes all the same.
TEST(UniH264DecoderTest, PlanesPackToTheDecodedPictures)
{
    TempFolder dir;
    // 98x58 halves to chroma planes of 49x29, so a packed picture is 5684 + 2 * 1421 = 8526 bytes.
    AvcStream stream = MakeStream(dir, "98x58", 12);
    // Two decoders, because inter frames build on a decoder's own earlier pictures; both are fed
    // the whole stream in step.
    auto packing = MakeDecoder(3, stream);
    auto converting = MakeDecoder(1, stream);
    EXPECT_TRUE(UniVideoPicturesAreI420(3));
    EXPECT_FALSE(UniVideoPicturesAreI420(1));
    for (size_t i = 0; i < stream.units.size(); ++i) {
        const Picture expected = Decode(*packing, stream.units[i]);
        ASSERT_EQ(RV_OK, expected.rv) << "frame " << i;
        std::vector<uint8_t> in = stream.units[i].data;
        kvvideframe planes = {};
        int width = 0;
        int height = 0;
        ASSERT_EQ(RV_OK, converting->DecodePlanes(in.data(), static_cast<DWORD>(in.size()), stream.units[i].key,
                                                  planes, width, height))
            << "frame " << i;
        EXPECT_EQ(98, width);
        EXPECT_EQ(58, height);
        // Proves that the rows really are padded; with a line size equal to the width, a packer
        // that ignored line sizes would pass as well.
        EXPECT_GT(planes.linesize[0], width);
        // Text already in the string shows that AppendPackedI420 adds to the end and does not
        // overwrite.
        std::string packed = "kept";
        AppendPackedI420(planes, width, height, packed);
        EXPECT_TRUE(std::string("kept") + std::string(expected.data.begin(), expected.data.end()) == packed)
            << "frame " << i;
    }
    LPBYTE none = nullptr;
    kvvideframe planes = {};
    int width = 0;
    int height = 0;
    EXPECT_EQ(-1, converting->DecodePlanes(none, 0, FALSE, planes, width, height));
}

// B-frames make the decoder hold pictures back; at the end of the stream
// FlushFrame hands them out, and the decoder then takes a stream again.
TEST(UniH264DecoderTest, FlushHandsOutTheHeldBackPicturesInOrder)
{
    TempFolder dir;
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "40", "-c:v", "libx264",
                        "-preset", "veryfast", "-bf", "3", "-g", "20", "-pix_fmt", "yuv420p", dir / "b.flv"}));
    AvcStream stream = ReadAvcStream(dir / "b.flv");
    ASSERT_EQ(40u, stream.units.size());
    ASSERT_TRUE(Ffmpeg({"-i", dir / "b.flv", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "framemd5",
                        dir / "frames.md5"}));
    const std::vector<std::string> expected = ReadFrameMd5(dir / "frames.md5");

    LPBYTE out = nullptr;
    DWORD outLen = 0;
    int width = 0;
    int height = 0;
    EXPECT_EQ(-1, DecoderPtr(CreateUniH264Decode(3))->FlushFrame(out, outLen, width, height)) << "before SetAVG";
    for (int type : {3, 1}) {
        auto decoder = MakeDecoder(type, stream);
        // The second pass starts again at the first key frame without another SetAVG, so it fails
        // if flushing leaves the decoder unable to take more input.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::string> sums;
            for (const auto& unit : stream.units) {
                Picture picture = Decode(*decoder, unit);
                // A unit that yields no picture is no failure here; its picture is expected from a
                // later unit or from the flush.
                if (picture.rv == RV_OK) {
                    sums.push_back(Md5Hex(picture.data.data(), picture.data.size()));
                }
            }
            EXPECT_LT(sums.size(), stream.units.size()) << "nothing was held back";
            // Each successful flush hands out one picture, and the first result other than RV_OK
            // ends the drain.
            while (decoder->FlushFrame(out, outLen, width, height) == RV_OK) {
                EXPECT_EQ(type == 3 ? 176u * 144 * 3 / 2 : 176u * 144 * 2, outLen);
                sums.push_back(Md5Hex(out, outLen));
            }
            ASSERT_EQ(stream.units.size(), sums.size()) << "type " << type << ", pass " << pass;
            if (type == 3) {
                // Comparing the whole lists checks the order as well as the content. Type 1 has
                // another pixel layout, so ffmpeg's I420 checksums do not apply to it and its
                // pictures are only counted and measured.
                EXPECT_EQ(expected, sums) << "pass " << pass;
            }
        }
    }
}

TEST(UniH264DecoderTest, RecordGivesMacroblockSizeAndPicturesTheCroppedOne)
{
    TempFolder dir;
    // 180 is not a multiple of 16: the coded height is 12 macroblock rows, 192 lines, and cropping
    // takes 12 lines off again. The width, 20 * 16 = 320, needs no cropping.
    AvcStream stream = MakeStream(dir, "320x180", 2);
    int width = 0;
    int height = 0;
    auto decoder = MakeDecoder(3, stream, &width, &height);
    EXPECT_EQ(320, width);
    EXPECT_EQ(192, height);
    Picture picture = Decode(*decoder, stream.units[0]);
    ASSERT_EQ(RV_OK, picture.rv);
    EXPECT_EQ(320, picture.width);
    EXPECT_EQ(180, picture.height);
    EXPECT_EQ(320u * 180 * 3 / 2, picture.data.size());
}

TEST(UniH264DecoderTest, SameRecordKeepsTheDecoderAndANewOneRebuildsIt)
{
    TempFolder dir;
    // A file name of its own, since both streams are written into the same folder.
    AvcStream small = MakeStream(dir, "176x144", 2, "small.flv");
    AvcStream large = MakeStream(dir, "352x288", 2, "large.flv");
    auto decoder = MakeDecoder(0, small);
    ASSERT_EQ(RV_OK, Decode(*decoder, small.units[0]).rv);

    // Capturing starts after the first decoder is in use, so the counts below cover just the two
    // SetAVG calls; a destructor's log line stands for an object being torn down.
    LogCapture log;
    // No real size is -1, so a value still at -1 shows that SetAVG did not write it.
    int width = -1;
    int height = -1;
    EXPECT_EQ(RV_OK, decoder->SetAVG(small.record.data(), static_cast<DWORD>(small.record.size()), width, height));
    EXPECT_EQ(-1, width) << "an unchanged record leaves the size alone";
    EXPECT_EQ(0u, log.Count("~CH264Decoder"));
    EXPECT_EQ(0u, log.Count("CKvVideoColorZoomWrapper::~CKvVideoColorZoomWrapper"));
    // The stream goes on where it was: the next frame needs the decoder's references.
    EXPECT_EQ(RV_OK, Decode(*decoder, small.units[1]).rv);

    EXPECT_EQ(RV_OK, decoder->SetAVG(large.record.data(), static_cast<DWORD>(large.record.size()), width, height));
    EXPECT_EQ(352, width);
    EXPECT_EQ(288, height);
    EXPECT_EQ(1u, log.Count("~CH264Decoder"));
    EXPECT_EQ(1u, log.Count("CKvVideoColorZoomWrapper::~CKvVideoColorZoomWrapper"));
    Picture picture = Decode(*decoder, large.units[0]);
    ASSERT_EQ(RV_OK, picture.rv);
    EXPECT_EQ(352u * 288 * 3, picture.data.size());
}

// New parameter sets in band change the picture size under the same record:
// the converter follows the pictures.
TEST(UniH264DecoderTest, InBandSizeChangeRemakesTheConverter)
{
    TempFolder dir;
    for (const std::string size : {"176x144", "352x288"}) {
        // With repeat-headers x264 writes the parameter sets into the stream ahead of the key
        // frame, so the picture itself brings its new size along.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size, "-frames:v", "1", "-c:v", "libx264",
                            "-preset", "ultrafast", "-x264-params", "repeat-headers=1", dir / (size + ".flv")}));
    }
    AvcStream small = ReadAvcStream(dir / "176x144.flv");
    AvcStream large = ReadAvcStream(dir / "352x288.flv");
    ASSERT_FALSE(large.units.empty());
    auto decoder = MakeDecoder(0, small);
    Picture first = Decode(*decoder, small.units[0]);
    ASSERT_EQ(RV_OK, first.rv);
    EXPECT_EQ(176u * 144 * 3, first.data.size());

    // No SetAVG comes before this unit, so the decoder still has the record of the small stream.
    // An output buffer kept at the old size would hold 76032 bytes, while this picture needs
    // 304128.
    Picture second = Decode(*decoder, large.units[0]);
    ASSERT_EQ(RV_OK, second.rv);
    EXPECT_EQ(352, second.width);
    EXPECT_EQ(288, second.height);
    EXPECT_EQ(352u * 288 * 3, second.data.size());
}

TEST(UniH264DecoderTest, RefusesWhatItCannotDecode)
{
    TempFolder dir;
    AvcStream stream = MakeStream(dir, "176x144", 2);
    DecoderPtr decoder(CreateUniH264Decode(3));
    EXPECT_EQ(-1, Decode(*decoder, stream.units[0]).rv) << "before SetAVG";

    int width = 0;
    int height = 0;
    ASSERT_EQ(RV_OK, decoder->SetAVG(stream.record.data(), static_cast<DWORD>(stream.record.size()), width, height));
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    // The two calls separate the checks: first a null pointer with a plausible length, then a
    // valid pointer with length zero.
    EXPECT_EQ(-1, decoder->DecodeFrame(nullptr, 10, TRUE, out, outLen, width, height));
    EXPECT_EQ(-1, decoder->DecodeFrame(stream.units[0].data.data(), 0, TRUE, out, outLen, width, height));
    // With a key frame every 10 frames, the second unit is an inter frame. The key frame decoded
    // next shows that the failure does not spoil the decoder.
    EXPECT_EQ(RV_ERROR_FAILURE, Decode(*decoder, stream.units[1]).rv) << "an inter frame before any key frame";
    EXPECT_EQ(RV_OK, Decode(*decoder, stream.units[0]).rv);
    EXPECT_EQ(-1, DestroyUniH264Decode(nullptr));
}

TEST(UniH264DecoderTest, ParameterSetsTooLongForTheStoreAreRefused)
{
    TempFolder dir;
    AvcStream stream = MakeStream(dir, "176x144", 1);
    int width = 0;
    int height = 0;
    auto decoder = MakeDecoder(3, stream, &width, &height);

    // An SPS padded past what the store holds, and a record whose PPS length runs past its end.
    std::vector<uint8_t> longSps = stream.record;
    // In an AVC record bytes 6 and 7 hold the first SPS length, high byte first, and the SPS
    // starts at byte 8. Bytes 0 and 25, for instance, give 25.
    const size_t spsLen = longSps[6] << 8 | longSps[7];
    longSps.insert(longSps.begin() + 8 + spsLen, 100, 0);
    const size_t padded = spsLen + 100;
    // The length field must grow with the padding, or the zeros would be read as what follows the
    // SPS. A length of 25 becomes 125, stored as 0 and 125.
    longSps[6] = static_cast<uint8_t>(padded >> 8);
    longSps[7] = static_cast<uint8_t>(padded);
    std::vector<uint8_t> cut(stream.record.begin(), stream.record.end() - 2);

    for (auto* record : {&longSps, &cut}) {
        int w = 0;
        int h = 0;
        // SetAVG still answers RV_OK for these records; the refusal shows in the unchanged size
        // and in the failing decode of a key frame that fits the earlier record.
        EXPECT_EQ(RV_OK, decoder->SetAVG(record->data(), static_cast<DWORD>(record->size()), w, h));
        EXPECT_EQ(width, w) << "the old size stays";
        EXPECT_EQ(height, h);
        EXPECT_EQ(RV_ERROR_FAILURE, Decode(*decoder, stream.units[0]).rv);
    }
}

TEST(UniH264DecoderTest, CodecTypesGiveTheirPictureLayouts)
{
    TempFolder dir;
    AvcStream stream = MakeStream(dir, "176x144", 1);
    const struct
    {
        int type;
        // Counted over four pixels so that I420, at one and a half bytes a pixel, stays a whole
        // number: 6336 groups of 6 bytes make 38016, and type 0 with 12 makes 76032.
        size_t bytesPerFourPixels;
    } cases[] = {{0, 12}, {1, 8}, {2, 16}, {3, 6}, {4, 8}, {5, 6}, {9, 6}};
    for (const auto& c : cases) {
        auto decoder = MakeDecoder(c.type, stream);
        Picture picture = Decode(*decoder, stream.units[0]);
        ASSERT_EQ(RV_OK, picture.rv) << "type " << c.type;
        EXPECT_EQ(176u * 144 / 4 * c.bytesPerFourPixels, picture.data.size()) << "type " << c.type;
    }
}

TEST(UniH264DecoderTest, Rgb24IsTheConversionFfmpegMakes)
{
    TempFolder dir;
    AvcStream stream = MakeStream(dir, "176x144", 1);
    ASSERT_TRUE(Ffmpeg({"-i", dir / "video.flv", "-pix_fmt", "rgb24", "-f", "rawvideo",
                        dir / "frame.rgb"}));
    const std::string expected = ReadWholeFile(dir / "frame.rgb");
    auto decoder = MakeDecoder(0, stream);
    Picture picture = Decode(*decoder, stream.units[0]);
    ASSERT_EQ(RV_OK, picture.rv);
    ASSERT_EQ(expected.size(), picture.data.size());
    long long diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The cast keeps a char of 200 from being read as -56. Both operands are then promoted to
        // int, so a difference such as 10 - 12 is -2 and not a wrapped byte.
        diff += std::abs(static_cast<uint8_t>(expected[i]) - picture.data[i]);
    }
    // The limit is a mean difference below 2 per colour byte, which leaves room for rounding but
    // not for swapped channels or a wrong matrix.
    EXPECT_LT(static_cast<double>(diff) / expected.size(), 2.0);
}
