/*
 * Checks the converter that turns H.264 units from the TS demuxer into FLV payloads, first with
 * hand-made units and then with whole streams. The small tests call the converter through the
 * Transfer helpers or directly and compare its bytes: parameter sets have to become a
 * configuration record, slices have to come out behind 4-byte lengths. The stream tests chain
 * ffmpeg, the TS reader, the converter and a decoder, and compare picture hashes with ffmpeg's
 * own. A converter remembers parameter sets between calls, so each test makes its own and the
 * order of calls matters.
 */
#include "media/ts2flv_h264.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "media/codec/uni_video_decoder.h"
#include "media/ts_reader.h"
#include "tests/media/codec_media.h"
#include "tests/media/flv_test_util.h"
#include "tests/media/h264_units.h"
#include "tests/support/media_tool.h"
#include "tests/media/ts_test_util.h"
#include "tests/support/log_capture.h"

namespace {

struct Output
{
    // Kept apart from bytes so that no package and an empty package can be told from each other.
    bool made = false;
    // 99 stands until the converter writes a type.
    AVCPackageType type = static_cast<AVCPackageType>(99);
    std::string bytes;
};

// The pointer starts null, and its staying null is how a call that produced nothing is recognised.
// The bytes are copied out before the package is destroyed, so an Output can outlive it.
Output Transfer(CTs2FlvH264& converter, TsTagType type, CDataPackage& nal)
{
    Output out;
    CDataPackage* package = nullptr;
    converter.Transfer(type, nal, out.type, package);
    if (package) {
        out.made = true;
        out.bytes = package->FlattenPackage();
        package->DestroyPackage();
    }
    return out;
}

Output Transfer(CTs2FlvH264& converter, TsTagType type, const std::string& nal)
{
    CInputPackage input(nal);
    return Transfer(converter, type, input.Get());
}

// The NAL units of an access unit in FLV form, each behind a 4-byte length.
size_t CountLengthPrefixedUnits(const std::string& unit)
{
    size_t count = 0;
    // The bytes 0 0 0 2 41 9A move pos from 0 to 6 and count one unit. A tail of fewer than 4
    // bytes is not counted, while a length that runs past the end still counts and ends the loop.
    for (size_t pos = 0; pos + 4 <= unit.size(); ++count) {
        // Read as unsigned bytes, since a char of 0x80 or more could turn negative in the shifts.
        const auto* length = reinterpret_cast<const uint8_t*>(&unit[pos]);
        pos += 4 + (static_cast<size_t>(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3]);
    }
    return count;
}

// Reads an ffmpeg-made TS (x264Params to its encoder), converts its NAL units
// and decodes them; the pictures must equal ffmpeg's framemd5 of the same
// file, and every access unit must reach the decoder as slicesPerPicture
// length-prefixed units.
void ExpectDemuxedStreamDecodesLikeFfmpeg(const std::string& x264Params, size_t slicesPerPicture)
{
    TempFolder dir;
    const std::string ts = dir / "x.ts";
    ASSERT_TRUE(MakeTestTs(ts, x264Params));
    ASSERT_TRUE(Ffmpeg({"-i", ts, "-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "framemd5",
                        dir / "frames.md5"}));
    const std::vector<std::string> expected = ReadFrameMd5(dir / "frames.md5");
    // MakeTestTs encodes 2 seconds at 25 pictures a second. Fixing the number also keeps two empty
    // lists from passing as equal.
    ASSERT_EQ(50u, expected.size());

    CTSReader reader;
    ASSERT_EQ(RV_OK, reader.Init(ts, FALSE, TRUE, 0));
    TsTagList tags;
    while (reader.mpegts_read_packet(tags) == 0) {
    }

    // The FLV units of one PES packet (one PTS) make an access unit.
    std::unique_ptr<IUniVideoDecoder, int (*)(IUniVideoDecoder*)> decoder(CreateUniH264Decode(3),
                                                                          DestroyUniH264Decode);
    CTs2FlvH264 converter;
    std::vector<std::string> decoded;
    // Holds the distinct counts, so it equals a set of one value only if every decoded access unit
    // had that many units.
    std::set<size_t> unitCounts;
    std::string unit;
    BOOL key = FALSE;
    // Differs from the time stamps in the stream, so the first tag already counts as a change;
    // decode then finds an empty unit and returns.
    LONGLONG pts = -1;
    // A failed ASSERT leaves only this lambda, and the loop over the tags goes on.
    auto decode = [&]() {
        if (unit.empty()) {
            return;
        }
        unitCounts.insert(CountLengthPrefixedUnits(unit));
        LPBYTE out = nullptr;
        DWORD outLen = 0;
        int width = 0;
        int height = 0;
        ASSERT_EQ(RV_OK, decoder->DecodeFrame(reinterpret_cast<LPBYTE>(&unit[0]), static_cast<DWORD>(unit.size()), key,
                                              out, outLen, width, height));
        EXPECT_EQ(320, width);
        // The decoder's output is hashed as it stands, so it has to match the yuv420p layout of
        // framemd5 byte for byte.
        decoded.push_back(Md5Hex(out, outLen));
        unit.clear();
        key = FALSE;
    };
    for (const CSmartPointer<CTsTag>& tag : tags) {
        if (tag->GetType() > TS_TAG_NALU_END) {
            continue;
        }
        // The finished unit is decoded before anything of the new tag is used, so a configuration
        // record in the new access unit cannot reach the decoder ahead of the previous picture.
        if (tag->GetTimeStamp() != pts) {
            decode();
            pts = tag->GetTimeStamp();
        }
        AVCPackageType type;
        CDataPackage* flv = nullptr;
        converter.Transfer(tag->GetType(), *tag->GetData(), tag->GetUnitSizes(), type, flv);
        if (!flv) {
            continue;
        }
        std::string bytes = flv->FlattenPackage();
        flv->DestroyPackage();
        // The record goes straight to the decoder and stays out of unit, where it would be misread
        // as length-prefixed data.
        if (type == AVC_PACKAGE_CONFIG) {
            int width = 0;
            int height = 0;
            ASSERT_EQ(RV_OK, decoder->SetAVG(reinterpret_cast<LPBYTE>(&bytes[0]), static_cast<DWORD>(bytes.size()),
                                             width, height));
        } else {
            // One key frame tag marks the whole access unit; later tags of the same unit must not
            // clear the flag.
            key = key || type == AVC_PACKAGE_KEY_FRAME;
            unit += bytes;
        }
    }
    // No change of time stamp follows the last access unit, so it is decoded here.
    decode();
    EXPECT_EQ(expected, decoded);
    EXPECT_EQ(std::set<size_t>{slicesPerPicture}, unitCounts);
}

}  // namespace

TEST(Ts2FlvH264Test, ParameterSetsMakeAConfigurationRecord)
{
    CTs2FlvH264 converter;
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_SPS, kSps).made);
    Output record = Transfer(converter, TS_TAG_NALU_PPS, kPps);
    ASSERT_TRUE(record.made);
    EXPECT_EQ(AVC_PACKAGE_CONFIG, record.type);
    // The 11 bytes are 6 of head, 2 for the SPS length, 1 for the PPS count and 2 for the PPS
    // length.
    EXPECT_EQ(11 + kSps.size() + kPps.size(), record.bytes.size());
    EXPECT_EQ(Record(kSps, kPps), record.bytes);

    // A later SPS pairs with the PPS already known.
    const std::string newSps = kSps + Bytes({0x20});
    record = Transfer(converter, TS_TAG_NALU_SPS, newSps);
    ASSERT_TRUE(record.made);
    EXPECT_EQ(Record(newSps, kPps), record.bytes);
}

TEST(Ts2FlvH264Test, SlicesGetALengthAndKeepTheirBytes)
{
    CTs2FlvH264 converter;
    // 1 + 999 bytes make 1000, which is 0x3E8: the length reads 0 0 3 E8 and the output has 1004
    // bytes.
    const std::string idr = Bytes({0x65}) + std::string(999, '\x42');
    Output out = Transfer(converter, TS_TAG_NALU_IDR, idr);
    ASSERT_TRUE(out.made);
    EXPECT_EQ(AVC_PACKAGE_KEY_FRAME, out.type);
    EXPECT_EQ(1004u, out.bytes.size());
    EXPECT_EQ(Bytes({0, 0, 3, 0xE8}) + idr, out.bytes);

    out = Transfer(converter, TS_TAG_NALU_SLICE, Bytes({0x41, 0x9A}));
    EXPECT_EQ(AVC_PACKAGE_FRAME, out.type);
    EXPECT_EQ(Bytes({0, 0, 0, 2, 0x41, 0x9A}), out.bytes);

    // The units of a tag get a length each, wherever the blocks of the
    // chain happen to be cut: here the first unit spans both blocks.
    CInputPackage first(Bytes({0x41, 0x9A, 0x41}));
    CInputPackage second(Bytes({0x9B, 0x01}));
    CDataPackage* picture = first.Get().DuplicatePackage();
    picture->Append(second.Get().DuplicatePackage());
    AVCPackageType type;
    CDataPackage* package = nullptr;
    // The sizes 2 and 3 cut the five bytes into 41 9A and 41 9B 01, so the second unit takes one
    // byte from the first block and two from the next.
    converter.Transfer(TS_TAG_NALU_SLICE, *picture, {2, 3}, type, package);
    ASSERT_NE(nullptr, package);
    EXPECT_EQ(Bytes({0, 0, 0, 2, 0x41, 0x9A, 0, 0, 0, 3, 0x41, 0x9B, 0x01}), package->FlattenPackage());
    package->DestroyPackage();
    // Without sizes the chain is one unit.
    out = Transfer(converter, TS_TAG_NALU_SLICE, *picture);
    EXPECT_EQ(Bytes({0, 0, 0, 5, 0x41, 0x9A, 0x41, 0x9B, 0x01}), out.bytes);
    // Sizes that do not cover the data give nothing.
    package = nullptr;
    // 2 + 2 covers only 4 of the 5 bytes.
    converter.Transfer(TS_TAG_NALU_SLICE, *picture, {2, 2}, type, package);
    EXPECT_EQ(nullptr, package);
    picture->DestroyPackage();

    // The slice is shared, not copied: a chain behind the length.
    CInputPackage input(idr);
    package = nullptr;
    converter.Transfer(TS_TAG_NALU_IDR, input.Get(), type, package);
    ASSERT_NE(nullptr, package);
    // The length is a block of its own, and the slice follows as the next one.
    EXPECT_NE(nullptr, package->GetNext());
    package->DestroyPackage();
}

TEST(Ts2FlvH264Test, OtherUnitsAndBadInputGiveNothing)
{
    LogCapture capture;
    CTs2FlvH264 converter;
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_SEI, Bytes({0x06, 5})).made);
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_AUD, Bytes({0x09, 0xF0})).made);
    EXPECT_EQ(1u, capture.Count("[type=6]"));
    EXPECT_EQ(1u, capture.Count("[type=9]"));
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_IDR, "").made);
    EXPECT_EQ(1u, capture.Count("Assert failed: dwLen > 0"));

    // An SPS too short for the record's profile bytes is refused.
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_SPS, Bytes({0x67, 0x64, 0x00})).made);
    // The refused SPS was not kept, so this PPS has nothing to pair with. The single log entry
    // below also shows that the 4-byte PPS is not held to the SPS limit.
    EXPECT_FALSE(Transfer(converter, TS_TAG_NALU_PPS, kPps).made);
    EXPECT_EQ(1u, capture.Count("Assert failed: dwLen > 4"));
}

TEST(Ts2FlvH264Test, EveryParameterSetOfATagEntersTheRecord)
{
    CTs2FlvH264 converter;
    const std::string pps2 = Bytes({0x68, 0xCE, 0x06, 0xE2});
    Transfer(converter, TS_TAG_NALU_SPS, kSps);
    CInputPackage both(kPps + pps2);
    AVCPackageType type;
    CDataPackage* package = nullptr;
    converter.Transfer(TS_TAG_NALU_PPS, both.Get(), {static_cast<DWORD>(kPps.size()), static_cast<DWORD>(pps2.size())},
                       type, package);
    ASSERT_NE(nullptr, package);
    EXPECT_EQ(AVC_PACKAGE_CONFIG, type);
    // Takes the head of a one-PPS record up to the end of the SPS (6 + 2 + its size), then writes
    // a count of 2 and each PPS behind its 16-bit length of 4.
    const std::string expected = Record(kSps, kPps).substr(0, 6 + 2 + kSps.size()) + Bytes({2, 0, 4}) + kPps +
                                 Bytes({0, 4}) + pps2;
    EXPECT_EQ(expected, package->FlattenPackage());
    package->DestroyPackage();
}

TEST(Ts2FlvH264Test, LargeParameterSetsAreKept)
{
    CTs2FlvH264 converter;
    // Both sets are longer than 255 bytes, so the high byte of each 16-bit length is in use as
    // well.
    const std::string sps = kSps + std::string(1500, '\x11');
    const std::string pps = kPps + std::string(700, '\x22');
    Transfer(converter, TS_TAG_NALU_SPS, sps);
    const Output record = Transfer(converter, TS_TAG_NALU_PPS, pps);
    ASSERT_TRUE(record.made);
    EXPECT_EQ(Record(sps, pps), record.bytes);
}

TEST(Ts2FlvH264Test, DemuxedStreamDecodesLikeFfmpeg)
{
    ExpectDemuxedStreamDecodesLikeFfmpeg("", 1);
}

TEST(Ts2FlvH264Test, DemuxedMultiSliceStreamDecodesLikeFfmpeg)
{
    // The reader links the slices of a picture into one tag; each must still
    // get a length of its own.
    ExpectDemuxedStreamDecodesLikeFfmpeg("slices=4", 4);
}
