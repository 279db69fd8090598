/*
 * Runs the H.264 encoder on synthetic pictures and checks its output with the project's own
 * decoder and with ffmpeg and ffprobe. The encoder holds pictures back before it emits frames, so
 * the tests skip empty results and use the returned time stamp to find which picture a frame
 * belongs to. Parameter sets come from a separate record, which has to reach the decoder, or the
 * head of an Annex B file, before the first frame. Most checks compare plane averages with a small
 * tolerance, since the coding is lossy.
 */
#include "media/codec/kv_video_codec_uni.h"

#include "media/codec/h264_annexb.h"
#include "media/codec/h264_context.h"
#include "media/codec/uni_video_decoder.h"
#include "tests/media/codec_ptrs.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <sstream>

namespace {

using ByteVector = std::vector<BYTE>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kDecodeToI420 = 3;
// Must not be zero: the stamp test starts from a last stamp of 0 and expects the first frame to be
// later.
constexpr DWORD kFirstStamp = 1000;
constexpr DWORD kStampStep = 50;

// Luma level that tells picture i apart from its neighbours.
int LevelOf(int index)
{
    // Evaluates as 40 + ((index * 9) % 170), so levels stay within 40 to 209: picture 1 has 49,
    // picture 18 has 202 and picture 19 wraps to 41. Neighbours differ by at least 9, more than
    // twice the tolerance of 4 used on the averages.
    return 40 + index * 9 % 170;
}

// I420 picture i: flat luma at its level with a bright bar moving along the
// bottom rows, chroma planes at u and v.
ByteVector MakeI420(int index, BYTE u = 128, BYTE v = 128)
{
    const int luma = kWidth * kHeight;
    // The whole buffer starts as u, then luma and V are overwritten. For 320 x 240, luma is bytes
    // 0 to 76799, U starts at 76800, V at 96000, and the end is 115200.
    ByteVector picture(luma * 3 / 2, u);
    std::fill(picture.begin(), picture.begin() + luma, static_cast<BYTE>(LevelOf(index)));
    std::fill(picture.begin() + luma * 5 / 4, picture.end(), v);
    for (int y = kHeight - 32; y < kHeight; ++y) {
        // The bar is 32 wide and moves 8 pixels per picture. Its start wraps at 288, so picture 36
        // is back at column 0 and the bar never crosses the right edge.
        for (int x = index * 8 % (kWidth - 32); x < index * 8 % (kWidth - 32) + 32; ++x) {
            picture[y * kWidth + x] = 235;
        }
    }
    return picture;
}

double Mean(const BYTE* p, size_t count)
{
    // Starting from 0.0 makes the sum a double. count must not be zero.
    return std::accumulate(p, p + count, 0.0) / count;
}

// One result of EncodeFrame. Type 0 means that no frame came out, and data is then empty.
struct EncodedFrame
{
    int type;
    DWORD stamp;
    ByteVector data;
};

EncodedFrame Encode(IUniVideoEnecoder& encoder, ByteVector picture, DWORD stamp)
{
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    // The size passed here is 320 x 240 even when the odd-size test encodes larger pictures, so
    // the size given to Init is the one that has to count.
    const int type = encoder.EncodeFrame(picture.data(), static_cast<DWORD>(picture.size()), kWidth, kHeight, out,
                                         outLen, stamp);
    // stamp is read after the call, when it holds the stamp of the frame that came out, which may
    // be an earlier picture's. out is looked at only when there is a frame.
    return {type, stamp, type != 0 ? ByteVector(out, out + outLen) : ByteVector()};
}

EncoderPtr MakeEncoder(int format, int qp = 0, int width = kWidth, int height = kHeight)
{
    EncoderPtr encoder(CreateUniH264Enecode());
    EXPECT_EQ(RV_OK, encoder->Init(width, height, 20, format, qp));
    return encoder;
}

ByteVector Record(IUniVideoEnecoder& encoder)
{
    LPBYTE record = nullptr;
    DWORD recordLen = 0;
    EXPECT_EQ(RV_OK, encoder.GetAvgData(record, recordLen));
    // The record pointer stays null when the encoder has no parameter sets; callers then get an
    // empty vector.
    return record ? ByteVector(record, record + recordLen) : ByteVector();
}

// Feeds the same picture until a frame comes out of the encoder's delay.
EncodedFrame FirstFrame(IUniVideoEnecoder& encoder, const ByteVector& picture)
{
    // The limit keeps an encoder that never delivers from hanging the test. The call number serves
    // as the stamp.
    for (int i = 0; i < 60; ++i) {
        EncodedFrame frame = Encode(encoder, picture, i);
        if (frame.type != 0) {
            return frame;
        }
    }
    ADD_FAILURE() << "no frame";
    return {};
}

// The I420 picture our decoder makes of one frame of the encoder's stream.
ByteVector DecodeI420(const EncodedFrame& frame, IUniVideoDecoder& decoder, int codedWidth = kWidth,
                      int codedHeight = kHeight)
{
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    int width = 0;
    int height = 0;
    ByteVector in = frame.data;
    if (decoder.DecodeFrame(in.data(), static_cast<DWORD>(in.size()), frame.type == VIDEO_FRAME_IDR, out, outLen,
                            width, height) != RV_OK) {
        // An empty picture reports failure, so callers check the size before they index into
        // planes.
        return {};
    }
    // The decoder reports the size it read from the stream; a mismatch is recorded but the picture
    // is still returned.
    EXPECT_EQ(codedWidth, width);
    EXPECT_EQ(codedHeight, height);
    return ByteVector(out, out + outLen);
}

DecoderPtr MakeDecoder(ByteVector record)
{
    DecoderPtr decoder(CreateUniH264Decode(kDecodeToI420));
    int width = 0;
    int height = 0;
    // The record has to be set before the first DecodeFrame, because the frames themselves carry
    // no parameter sets.
    decoder->SetAVG(record.data(), static_cast<DWORD>(record.size()), width, height);
    return decoder;
}

// The NAL unit types of a frame in FLV form; empty when the lengths do not
// add up to the frame exactly.
std::vector<int> NalTypes(const ByteVector& frame)
{
    std::vector<int> types;
    size_t pos = 0;
    while (pos + 4 < frame.size()) {
        // Each unit follows a four-byte big-endian length. The first byte is widened before its
        // shift so that a value of 0x80 or more does not run into the sign bit of an int.
        const size_t len = size_t(frame[pos]) << 24 | frame[pos + 1] << 16 | frame[pos + 2] << 8 | frame[pos + 3];
        if (len == 0 || pos + 4 + len > frame.size()) {
            return {};
        }
        // The low five bits of the unit's first byte are its type: 0x65 gives 5, an IDR slice.
        types.push_back(frame[pos + 4] & 0x1F);
        pos += 4 + len;
    }
    // One to four stray bytes end the loop without matching the frame's size, so they also give an
    // empty list.
    return pos == frame.size() ? types : std::vector<int>();
}

// One testsrc picture of that size (testsrc2 would round it to even) in an
// ffmpeg pixel format, after the filters.
ByteVector FfmpegPicture(const TempFolder& dir, int width, int height, const std::string& filters,
                         const std::string& pixelFormat)
{
    const std::string path = dir / "picture.raw";
    // filters is appended to the format filter and so must be empty or start with a comma.
    // Converting to yuv420p first makes a later crop or plane swap work on 4:2:0 planes.
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height),
                        "-frames:v", "1", "-vf", "format=yuv420p" + filters, "-f", "rawvideo", "-pix_fmt",
                        pixelFormat, path}));
    const std::string bytes = ReadWholeFile(path);
    return ByteVector(bytes.begin(), bytes.end());
}

double MeanAbsoluteDifference(const ByteVector& a, const ByteVector& b)
{
    // 255 is the largest difference bytes can have, so pictures of unequal size, or empty ones,
    // fail every upper bound instead of being read out of range or divided by zero.
    if (a.size() != b.size() || a.empty()) {
        return 255;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum / a.size();
}

std::string ToAnnexB(const ByteVector& unit)
{
    // The Annex B form can be longer than the input, so the buffer gets 1024 spare bytes and is
    // then cut to the length the converter returns.
    std::string out(unit.size() + 1024, '\0');
    const int len = H264ConvMp4ToAnnexBByFrame(reinterpret_cast<const char*>(unit.data()),
                                               static_cast<int>(unit.size()), out.data(),
                                               static_cast<int>(out.size()));
    out.resize(len);
    return out;
}

} // namespace

TEST(KvVideoCodecUniTest, RecordIsReadyAfterInit)
{
    EncoderPtr encoder = MakeEncoder(KV_PIX_FMT_I420);
    const ByteVector record = Record(*encoder);
    // Bytes 6 to 11 are read below, so the record must hold at least 12.
    ASSERT_GT(record.size(), 11u);
    const size_t spsLen = record[6] << 8 | record[7];
    ASSERT_GT(record.size(), 8 + spsLen + 3);
    // After the SPS come a one-byte PPS count and a two-byte length. With 8 bytes before the SPS,
    // the fixed parts add up to 11.
    const size_t ppsLen = record[8 + spsLen + 1] << 8 | record[8 + spsLen + 2];
    EXPECT_EQ(11 + spsLen + ppsLen, record.size());
    // Profile, compatibility flags and level in the record's head must repeat the three bytes
    // after the SPS header at 8. 0xFF stands for four-byte unit lengths, which NalTypes relies on,
    // and 0xE1 for one SPS.
    EXPECT_EQ((ByteVector{1, record[9], record[10], record[11], 0xFF, 0xE1}), ByteVector(record.begin(), record.begin() + 6));
    EXPECT_EQ(0x67, record[8]);
    EXPECT_EQ(100, record[9]); // High profile
    EXPECT_EQ(41, record[11]);
    EXPECT_EQ(1, record[8 + spsLen]);
    EXPECT_EQ(0x68, record[8 + spsLen + 3]);
}

TEST(KvVideoCodecUniTest, FfprobeReadsTheEncodedSequence)
{
    constexpr int kPictures = 60;
    constexpr int kForcedKey = 25;
    EncoderPtr encoder = MakeEncoder(KV_PIX_FMT_I420);
    // The stream starts with the record's parameter sets, as ffprobe could not decode the frames
    // without them.
    std::string annexB = ToAnnexB(Record(*encoder));
    std::string keyFlags;
    bool forcedKeySeen = false;
    int frames = 0;
    for (int i = 0; i < kPictures; ++i) {
        if (i == kForcedKey) {
            // The request applies to the next picture given in, number 25 with stamp 2250. Its
            // frame may come out several calls later, so it is recognised by stamp and not by loop
            // index.
            encoder->ForceKey();
        }
        const EncodedFrame frame = Encode(*encoder, MakeI420(i), kFirstStamp + i * kStampStep);
        if (frame.type == 0) {
            continue;
        }
        ++frames;
        // the parameter sets travel only in the record
        const std::vector<int> types = NalTypes(frame.data);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(0, std::count(types.begin(), types.end(), 7) + std::count(types.begin(), types.end(), 8));
        if (frame.stamp == kFirstStamp + kForcedKey * kStampStep) {
            EXPECT_EQ(VIDEO_FRAME_IDR, frame.type);
            forcedKeySeen = true;
        }
        // Built in the format ffprobe prints, one flag per line, so that the two strings can be
        // compared whole.
        keyFlags += frame.type == VIDEO_FRAME_IDR ? "1\n" : "0\n";
        annexB += ToAnnexB(frame.data);
    }
    EXPECT_TRUE(forcedKeySeen);
    // The encoder is never drained, so pictures still in its delay at the end are missing; fewer
    // than 30 may be.
    EXPECT_GT(frames, kPictures - 30);
    EXPECT_EQ("1\n", keyFlags.substr(0, 2));

    TempFolder dir;
    WriteWholeFile(dir / "out.h264", annexB);
    // Counting frames makes ffprobe decode the stream, so its count must equal the number of
    // frames collected above.
    EXPECT_EQ("h264,High,320,240,41," + std::to_string(frames) + "\n",
              Ffprobe({"-count_frames", "-show_entries", "stream=codec_name,profile,level,width,height,nb_read_frames",
                       "-of", "csv=p=0", dir / "out.h264"}));
    EXPECT_EQ(keyFlags, Ffprobe({"-show_entries", "frame=key_frame", "-of", "csv=p=0", dir / "out.h264"}));
}

TEST(KvVideoCodecUniTest, EachFrameCarriesItsPicturesStamp)
{
    EncoderPtr encoder = MakeEncoder(KV_PIX_FMT_I420);
    DecoderPtr decoder = MakeDecoder(Record(*encoder));
    DWORD lastStamp = 0;
    int checked = 0;
    for (int i = 0; i < 30; ++i) {
        const EncodedFrame frame = Encode(*encoder, MakeI420(i), kFirstStamp + i * kStampStep);
        if (frame.type == 0) {
            continue;
        }
        // Strictly rising stamps mean that frames leave in picture order and that none repeats.
        EXPECT_GT(frame.stamp, lastStamp);
        lastStamp = frame.stamp;
        const ByteVector picture = DecodeI420(frame, *decoder);
        ASSERT_FALSE(picture.empty());
        // Recovers the picture number from the stamp: 2250 gives (2250 - 1000) / 50 = 25, whose
        // level is 40 + 225 % 170 = 95. The loop index would be wrong by the encoder's delay.
        const int index = static_cast<int>((frame.stamp - kFirstStamp) / kStampStep);
        // the upper rows hold only the picture's own level
        EXPECT_NEAR(LevelOf(index), Mean(picture.data(), kWidth * 64), 4) << index;
        ++checked;
    }
    // Without this the test would pass even if no frame ever left the encoder.
    EXPECT_GT(checked, 10);
}

TEST(KvVideoCodecUniTest, InputFormatsReachTheEncoderAsI420)
{
    constexpr int kLuma = kWidth * kHeight;
    // U and V lie far apart, so swapped chroma planes cannot pass within the tolerance.
    const ByteVector i420 = MakeI420(0, 64, 192);
    // NV21: luma, then interleaved V and U
    ByteVector nv21(i420.begin(), i420.begin() + kLuma);
    for (int i = 0; i < kLuma / 4; ++i) {
        nv21.push_back(192);
        nv21.push_back(64);
    }
    const struct {
        int format;
        ByteVector picture;
        double u;
        double v;
    } cases[] = {
        {KV_PIX_FMT_I420, i420, 64, 192},
        {KV_PIX_FMT_YV12, i420, 192, 64}, // the same bytes read as V before U
        {KV_PIX_FMT_NV21, nv21, 64, 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EncoderPtr encoder = MakeEncoder(c.format);
        const EncodedFrame frame = FirstFrame(*encoder, c.picture);
        DecoderPtr decoder = MakeDecoder(Record(*encoder));
        const ByteVector picture = DecodeI420(frame, *decoder);
        // Guards the plane offsets below: U starts at kLuma and V a quarter of kLuma further on.
        ASSERT_EQ(static_cast<size_t>(kLuma * 3 / 2), picture.size());
        EXPECT_NEAR(LevelOf(0), Mean(picture.data(), kWidth * 64), 4);
        EXPECT_NEAR(c.u, Mean(picture.data() + kLuma, kLuma / 4), 4);
        EXPECT_NEAR(c.v, Mean(picture.data() + kLuma * 5 / 4, kLuma / 4), 4);
    }
}

TEST(KvVideoCodecUniTest, QuantiserTwentyFlipsConvertedPictures)
{
    constexpr int kLuma = kWidth * kHeight;
    // NV21 with a bright upper half and a dark lower half
    ByteVector nv21(kLuma * 3 / 2, 128);
    // The halves differ in brightness, so the average of the top rows tells which way up the
    // picture was coded.
    std::fill(nv21.begin(), nv21.begin() + kLuma / 2, 200);
    std::fill(nv21.begin() + kLuma / 2, nv21.begin() + kLuma, 40);
    for (int qp : {0, 20}) {
        SCOPED_TRACE(qp);
        EncoderPtr encoder = MakeEncoder(KV_PIX_FMT_NV21, qp);
        const EncodedFrame frame = FirstFrame(*encoder, nv21);
        DecoderPtr decoder = MakeDecoder(Record(*encoder));
        const ByteVector picture = DecodeI420(frame, *decoder);
        ASSERT_FALSE(picture.empty());
        // At 20 the top 16 rows hold the input's dark lower half, at 0 its bright upper half.
        EXPECT_NEAR(qp == 20 ? 40 : 200, Mean(picture.data(), kWidth * 16), 4);
    }
}

TEST(KvVideoCodecUniTest, RefusesMissingAndShortPictures)
{
    EXPECT_EQ(-1, DestroyUniH264Enecode(nullptr));
    for (int format : {KV_PIX_FMT_I420, KV_PIX_FMT_YV12, KV_PIX_FMT_NV21}) {
        SCOPED_TRACE(format);
        EncoderPtr encoder = MakeEncoder(format);
        BYTE sentinel = 0;
        // Recognisable starting values show that a refused call leaves both out parameters
        // untouched.
        LPBYTE out = &sentinel;
        DWORD outLen = 7;
        DWORD stamp = 99;
        EXPECT_EQ(0, encoder->EncodeFrame(nullptr, kWidth * kHeight * 3 / 2, kWidth, kHeight, out, outLen, stamp));
        EXPECT_EQ(&sentinel, out);
        EXPECT_EQ(7u, outLen);

        // under the address sanitizer a read past the picture would abort
        ByteVector shortPicture(kWidth * kHeight * 3 / 2 - 1, 100);
        // Thirty refusals in a row would bring out a frame if the encoder were queueing these
        // pictures after all.
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(0, encoder->EncodeFrame(shortPicture.data(), static_cast<DWORD>(shortPicture.size()), kWidth,
                                              kHeight, out, outLen, stamp));
        }
        // refused pictures leave no stamp behind: the next frame is picture 0's
        EncodedFrame frame{0, 0, {}};
        for (int i = 0; i < 60 && frame.type == 0; ++i) {
            frame = Encode(*encoder, MakeI420(i), kFirstStamp + i * kStampStep);
        }
        // Had a refused picture been queued, the first frame would carry its stamp of 99 and not
        // 1000.
        EXPECT_EQ(kFirstStamp, frame.stamp);
    }
}

// x264 codes 4:2:0 at even sizes only: odd pictures lose their last column
// or row, whatever their format.
TEST(KvVideoCodecUniTest, OddSizedPicturesAreCodedWithoutTheirLastColumnOrRow)
{
    const struct {
        int width;
        int height;
        int format;
        // shuffleplanes=0:2:1 swaps the chroma planes, which turns ffmpeg's yuv420p output into
        // YV12 order.
        const char* filters;
        const char* pixelFormat;
    } cases[] = {
        {641, 361, KV_PIX_FMT_I420, "", "yuv420p"},
        {641, 361, KV_PIX_FMT_YV12, ",shuffleplanes=0:2:1", "yuv420p"},
        {641, 361, KV_PIX_FMT_NV21, "", "nv21"},
        {321, 240, KV_PIX_FMT_YV12, ",shuffleplanes=0:2:1", "yuv420p"},
        {320, 241, KV_PIX_FMT_I420, "", "yuv420p"},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " + std::to_string(c.format));
        // Clearing the lowest bit rounds down to even: 641 becomes 640, 361 becomes 360, and 240
        // stays.
        const int codedWidth = c.width & ~1;
        const int codedHeight = c.height & ~1;
        const ByteVector picture = FfmpegPicture(dir, c.width, c.height, c.filters, c.pixelFormat);
        // The reference is cropped from the top left corner and is I420 for every input format,
        // because that is what the decoder returns.
        const ByteVector expected = FfmpegPicture(
            dir, c.width, c.height, ",crop=" + std::to_string(codedWidth) + ":" + std::to_string(codedHeight) + ":0:0",
            "yuv420p");
        EncoderPtr encoder = MakeEncoder(c.format, 0, c.width, c.height);
        const EncodedFrame frame = FirstFrame(*encoder, picture);
        DecoderPtr decoder = MakeDecoder(Record(*encoder));
        const ByteVector decoded = DecodeI420(frame, *decoder, codedWidth, codedHeight);
        ASSERT_EQ(expected.size(), decoded.size());
        const size_t luma = static_cast<size_t>(codedWidth) * codedHeight;
        const size_t chroma = luma / 4;
        const auto plane = [](const ByteVector& p, size_t at, size_t len) {
            return ByteVector(p.begin() + at, p.begin() + at + len);
        };
        // Planes are compared one by one; in a single average the larger luma plane would hide an
        // error in the chroma.
        EXPECT_LT(MeanAbsoluteDifference(plane(expected, 0, luma), plane(decoded, 0, luma)), 4);
        EXPECT_LT(MeanAbsoluteDifference(plane(expected, luma, chroma), plane(decoded, luma, chroma)), 4);
        EXPECT_LT(MeanAbsoluteDifference(plane(expected, luma + chroma, chroma), plane(decoded, luma + chroma, chroma)),
                  4);
    }
}

TEST(KvVideoCodecUniTest, InitFailsWhenNoSessionOpens)
{
    // A dimension of 1 rounds down to 0, which leaves nothing to code.
    for (const auto& size : {std::make_pair(1, 240), std::make_pair(641, 1)}) {
        EncoderPtr encoder(CreateUniH264Enecode());
        EXPECT_EQ(RV_ERROR_FAILURE, encoder->Init(size.first, size.second, 20, KV_PIX_FMT_YV12, 0));
        LPBYTE record = nullptr;
        DWORD recordLen = 5;
        EXPECT_EQ(RV_OK, encoder->GetAvgData(record, recordLen));
        EXPECT_EQ(nullptr, record);
        // The buffer is larger than either size needs, so the refusal cannot come from a short
        // picture.
        EXPECT_EQ(0, Encode(*encoder, ByteVector(641 * 240 * 2, 1), 0).type);
    }
}
