/*
 * Checks CFlv2TsH264, which turns H.264 units with FLV length prefixes into units with Annex B
 * start codes. A configuration record has to come first: its SPS and PPS are kept and put in front
 * of later key frames. TransferFlv takes whole FLV payloads, while TransferTsRaw takes units that
 * are already separate, with SPS and PPS passed in one by one. The last test converts a clip made
 * by ffmpeg and compares its decoded frames with those of the FLV.
 */
#include "media/flv2ts_h264.h"

#include <gtest/gtest.h>

#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "tests/media/codec_media.h"
#include "tests/media/flv_test_util.h"
#include "tests/media/h264_units.h"
#include "tests/support/media_tool.h"
#include "tests/support/log_capture.h"

namespace {

const std::string kStart = Bytes({0, 0, 0, 1});
// The low five bits of the first byte give the unit type: 6 is SEI, 0x65 gives 5 for an IDR slice
// and 0x41 gives 1 for another slice.
const std::string kSei = Bytes({0x06, 0x05, 0x01, 0x80});
const std::string kIdr = Bytes({0x65, 0x88, 0x84, 0x21});
const std::string kSlice = Bytes({0x41, 0x9A, 0x02});

// Puts the four-byte, high-byte-first length in front, as FLV stores units: kIdr becomes 00 00 00
// 04 65 88 84 21.
std::string Length(const std::string& nal)
{
    const size_t n = nal.size();
    return Bytes({static_cast<int>(n >> 24), static_cast<int>(n >> 16 & 0xFF), static_cast<int>(n >> 8 & 0xFF),
                  static_cast<int>(n & 0xFF)}) +
           nal;
}

// The output as bytes, or "untouched" when the converter left the caller's
// values alone.
std::string Convert(CFlv2TsH264& converter, AVCPackageType type, const std::string& payload)
{
    // The pointer to a local and the odd length can't come from the converter, so a call that sets
    // neither can be told from one that returns null and zero.
    BYTE sentinel = 0;
    BYTE* out = &sentinel;
    DWORD outLen = 12345;
    converter.TransferFlv(type, reinterpret_cast<const BYTE*>(payload.data()), static_cast<DWORD>(payload.size()), out,
                          outLen);
    if (out == &sentinel && outLen == 12345) {
        return "untouched";
    }
    if (!out) {
        EXPECT_EQ(0u, outLen);
        return "";
    }
    return std::string(reinterpret_cast<const char*>(out), outLen);
}

}  // namespace

TEST(Flv2TsH264Test, FramesBeforeTheFirstRecordAreDropped)
{
    LogCapture capture;
    CFlv2TsH264 converter;
    EXPECT_EQ("untouched", Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kIdr)));
    EXPECT_EQ(1u, capture.Count("Assert failed: !m_strPPS_SPS.empty()"));
    EXPECT_EQ("", Convert(converter, AVC_PACKAGE_CONFIG, Record(kSps, kPps)));
    // Three bytes can't hold a length prefix and a unit, so this is refused even though the
    // parameter sets are known by now.
    EXPECT_EQ("untouched", Convert(converter, AVC_PACKAGE_FRAME, Bytes({0, 0, 1})));
}

TEST(Flv2TsH264Test, KeyFramesGetTheParameterSetsInFront)
{
    CFlv2TsH264 converter;
    Convert(converter, AVC_PACKAGE_CONFIG, Record(kSps, kPps));
    // The string ends with the start code of the unit that follows, so kIdr can be appended
    // directly.
    const std::string sets = kStart + kSps + kStart + kPps + kStart;
    // The SEI in front of the picture is left out.
    EXPECT_EQ(sets + kIdr, Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kSei) + Length(kIdr)));
    // In-band parameter sets give way to the stored ones.
    EXPECT_EQ(sets + kIdr,
              Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kSps) + Length(kPps) + Length(kIdr)));
    // The last unit is converted whatever its type.
    EXPECT_EQ(kStart + kSlice + kStart + kSei, Convert(converter, AVC_PACKAGE_FRAME, Length(kSlice) + Length(kSei)));
    // The parameter sets go in once per call; a second IDR unit gets just a start code.
    EXPECT_EQ(sets + kIdr + kStart + kIdr, Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kIdr) + Length(kIdr)));
}

TEST(Flv2TsH264Test, MalformedPayloadsEndTheWalk)
{
    LogCapture capture;
    CFlv2TsH264 converter;
    Convert(converter, AVC_PACKAGE_CONFIG, Record(kSps, kPps));
    // The prefix says 256 bytes but two follow. The output is null with length zero, which Convert
    // shows as an empty string rather than "untouched".
    EXPECT_EQ("", Convert(converter, AVC_PACKAGE_FRAME, Bytes({0, 0, 1, 0, 0x41, 0x9A})));
    EXPECT_EQ(1u, capture.Count("Assert failed: dwAVCLen <= dwLen -4"));
    // What came before a bad length stays.
    EXPECT_EQ(kStart + kSlice, Convert(converter, AVC_PACKAGE_FRAME, Length(kSlice) + Bytes({0, 0, 9, 9, 1})));
    // A few stray bytes after a unit that is passed over.
    EXPECT_EQ("", Convert(converter, AVC_PACKAGE_FRAME, Length(kSei) + Bytes({0, 0})));
    // Four bytes are a length prefix with no unit behind it.
    EXPECT_EQ("untouched", Convert(converter, AVC_PACKAGE_FRAME, Bytes({0, 0, 0, 1})));
    EXPECT_EQ(1u, capture.Count("Assert failed: buf && dwLen> 4"));
}

TEST(Flv2TsH264Test, RecordsOfAnySizeKeepTheirParameterSets)
{
    const std::string sets = kStart + kSps + kStart + kPps + kStart;
    // The SPS length is a 16-bit field: 127 and 128 lie on both sides of the top bit of its low
    // byte, and 600 (0x0258) needs both bytes.
    for (size_t spsSize : {124u, 127u, 128u, 600u}) {
        CFlv2TsH264 converter;
        // The filler has no zero bytes, so it can't form a start code inside the SPS.
        const std::string sps = kSps + std::string(spsSize - kSps.size(), '\x33');
        Convert(converter, AVC_PACKAGE_CONFIG, Record(sps, kPps));
        EXPECT_EQ(kStart + sps + kStart + kPps + kStart + kIdr,
                  Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kIdr)))
            << spsSize;
    }

    // A cut record is refused and the sets already known stay.
    LogCapture capture;
    CFlv2TsH264 converter;
    Convert(converter, AVC_PACKAGE_CONFIG, Record(kSps, kPps));
    const std::string record = Record(kSps, kPps);
    // In the configuration record layout the first SPS starts at byte 8, so the shortest cut ends
    // right before it; the longest lacks a single byte.
    for (size_t cut : {size_t(8), size_t(14), size_t(15), record.size() - 1}) {
        EXPECT_EQ("", Convert(converter, AVC_PACKAGE_CONFIG, record.substr(0, cut))) << cut;
    }
    EXPECT_EQ(sets + kIdr, Convert(converter, AVC_PACKAGE_KEY_FRAME, Length(kIdr)));
    // One assertion for each of the four cuts; the complete record adds none.
    EXPECT_EQ(4u, CountAssertions(capture, "flv2ts_h264.cpp", ""));
}

TEST(Flv2TsH264Test, TsUnitsForTheSegmenter)
{
    CFlv2TsH264 converter;
    BYTE* out = nullptr;
    DWORD outLen = 0;
    LogCapture capture;
    // An IDR unit before any SPS or PPS was passed in trips an assertion.
    converter.TransferTsRaw(TS_TAG_NALU_IDR, reinterpret_cast<const BYTE*>(kIdr.data()), 4, out, outLen);
    EXPECT_EQ(1u, capture.Count("Assert failed: dwOutLen"));

    CInputPackage sps(kSps);
    CInputPackage pps(kPps);
    CInputPackage idr(kIdr);
    CInputPackage slice(kSlice);
    // SPS and PPS produce no output of their own; they are held until the IDR unit below.
    converter.TransferTsRaw(TS_TAG_NALU_SPS, sps.Get(), out, outLen);
    EXPECT_EQ(nullptr, out);
    converter.TransferTsRaw(TS_TAG_NALU_PPS, pps.Get(), out, outLen);
    converter.TransferTsRaw(TS_TAG_NALU_IDR, idr.Get(), out, outLen);
    ASSERT_NE(nullptr, out);
    // Here the IDR unit follows the sets with a three-byte start code, where TransferFlv uses four
    // bytes.
    EXPECT_EQ(kStart + kSps + kStart + kPps + Bytes({0, 0, 1}) + kIdr,
              std::string(reinterpret_cast<const char*>(out), outLen));
    converter.TransferTsRaw(TS_TAG_NALU_SLICE, slice.Get(), out, outLen);
    EXPECT_EQ(kStart + kSlice, std::string(reinterpret_cast<const char*>(out), outLen));

    // The slices of one picture, merged into one tag, keep a start code each.
    CInputPackage second(kSlice + "\x44");
    // These units carry neither length nor start code, so the boundary between the joined packages
    // is what marks the second slice.
    slice.Get().Append(&second.Get());
    converter.TransferTsRaw(TS_TAG_NALU_SLICE, slice.Get(), out, outLen);
    EXPECT_EQ(kStart + kSlice + kStart + kSlice + "\x44", std::string(reinterpret_cast<const char*>(out), outLen));

    BYTE* untouched = out;
    CInputPackage sei(kSei);
    converter.TransferTsRaw(TS_TAG_NALU_SEI, sei.Get(), out, outLen);
    // SEI is ignored, so the pointer still has the value the last slice gave it.
    EXPECT_EQ(untouched, out);
}

TEST(Flv2TsH264Test, ConvertedFlvDecodesLikeTheFlv)
{
    TempFolder dir;
    const std::string flv = dir / "x.flv";
    // Two seconds at 25 frames a second make the 50 frames checked below. With at most 20 frames
    // between key frames, the sets are inserted several times.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "20",
                        "-f", "flv", flv}));
    CFlvReader reader;
    CKVFlvHeader header;
    ASSERT_EQ(RV_OK, reader.Init(flv, FALSE, TRUE));
    ASSERT_EQ(RV_OK, reader.ReadHeader(header));

    CFlv2TsH264 converter;
    std::string annexB;
    for (const TagRecord& tag : ReadTags(reader)) {
        if (tag.type != TAG_TYPE_VIDEO || tag.body.size() < 5) {
            continue;
        }
        // The configuration record is also tagged as a key frame, so the packet type in the second
        // byte has to separate the two.
        const bool key = (static_cast<BYTE>(tag.body[0]) >> 4) == FLV_VIDEO_FRAME_KEY;
        const AVCPackageType type =
            !key ? AVC_PACKAGE_FRAME : (tag.body[1] == 0 ? AVC_PACKAGE_CONFIG : AVC_PACKAGE_KEY_FRAME);
        // Five bytes come before the units: frame type and codec, packet type and a three-byte
        // composition time.
        CInputPackage payload(tag.body.substr(5));
        BYTE* out = nullptr;
        DWORD outLen = 0;
        converter.TransferFlv(type, payload.Get(), out, outLen);
        // The record gives no bytes itself; its sets reach the file with the next key frame.
        if (out) {
            annexB.append(reinterpret_cast<const char*>(out), outLen);
        }
    }
    WriteWholeFile(dir / "x.h264", annexB);

    // With -xerror ffmpeg exits with a failure on a decoding error instead of going on.
    ASSERT_TRUE(Ffmpeg({"-xerror", "-f", "h264", "-i", dir / "x.h264", "-f", "null", "-"}));
    // Passthrough keeps ffmpeg from adding or dropping frames to even out the timing, so the two
    // lists match frame by frame.
    const std::vector<std::string> args = {"-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "framemd5"};
    std::vector<std::string> fromFlv = {"-i", flv};
    fromFlv.insert(fromFlv.end(), args.begin(), args.end());
    fromFlv.push_back(dir / "flv.md5");
    std::vector<std::string> fromAnnexB = {"-f", "h264", "-i", dir / "x.h264"};
    fromAnnexB.insert(fromAnnexB.end(), args.begin(), args.end());
    fromAnnexB.push_back(dir / "h264.md5");
    ASSERT_TRUE(Ffmpeg(fromFlv));
    ASSERT_TRUE(Ffmpeg(fromAnnexB));
    const std::vector<std::string> expected = ReadFrameMd5(dir / "flv.md5");
    ASSERT_EQ(50u, expected.size());
    EXPECT_EQ(expected, ReadFrameMd5(dir / "h264.md5"));
}
