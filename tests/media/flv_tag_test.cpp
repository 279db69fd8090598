/*
 * Checks FLV tags in both directions against bytes written out by hand: a tag built from fields is
 * encoded and compared with kAudioTag, and the same bytes are decoded back into fields. The 32-bit
 * time is followed through its split into 24 low bits and an extension byte. Decoding runs in one
 * step or as header then body, where the second step relies on the size the first left in the tag.
 */
#include "media/flv_tag.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Type 8, body size 4, time 0x01020304 stored as its low 24 bits 2, 3, 4 and then its top byte 1,
// three stream ID bytes, the body, and the previous tag size 0x0F = 11 header bytes + 4 body
// bytes.
const std::string kAudioTag = Bytes({8, 0, 0, 4, 2, 3, 4, 1, 0, 0, 0, 0xAF, 1, 0x12, 0x10, 0, 0, 0, 0x0F});

}  // namespace

TEST(FlvTagTest, EncodesHeaderBodyAndPreviousSize)
{
    CInputPackage body(Bytes({0xAF, 1, 0x12, 0x10}));
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag(TAG_TYPE_AUDIO, 0x01020304, body.Get()));
    EXPECT_EQ(19u, tag->GetEncodeLen());
    EXPECT_EQ(kAudioTag, EncodeToBytes(*tag.Get(), tag->GetEncodeLen()));
    EXPECT_EQ(0x01020304u, tag->GetTimeStampAll());
    EXPECT_EQ(0x020304u, tag->GetTimeStamp());
    // The body is shared with the caller's package, which stays unread.
    EXPECT_EQ(4u, body.Get().GetPackageLength());
}

TEST(FlvTagTest, SplitTimeStampOverridesGivenExtension)
{
    LogCapture capture;
    CInputPackage body(Bytes({1}));
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag(TAG_TYPE_VIDEO, 0x05000001, body.Get(), 2, 9));
    // 0x05000001 needs more than 24 bits, so its own top byte 5 is kept and the 9 passed as
    // extension is dropped with an assertion.
    EXPECT_EQ(1u, capture.Count("Assert failed: byTimeStampExt == 0"));
    EXPECT_EQ(0x05000001u, tag->GetTimeStampAll());
    EXPECT_EQ(2u, tag->GetStreamID());

    // A 24-bit time keeps the extension it was given.
    CSmartPointer<CKVFlvTag> low(new CKVFlvTag(TAG_TYPE_VIDEO, 0x10, body.Get(), 0, 3));
    EXPECT_EQ(0x03000010u, low->GetTimeStampAll());
}

TEST(FlvTagTest, DecodesWholeTagSharingTheBody)
{
    CInputPackage input(kAudioTag + "rest");
    CFlashStream stream(input.Get(), FALSE);
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag);
    ASSERT_EQ(RV_OK, tag->Decode(stream, FALSE));
    EXPECT_EQ(TAG_TYPE_AUDIO, tag->GetTagType());
    EXPECT_EQ(4u, tag->GetDataSize());
    EXPECT_EQ(0x01020304u, tag->GetTimeStampAll());
    EXPECT_EQ(Bytes({0xAF, 1, 0x12, 0x10}), tag->GetData()->FlattenPackage());
    EXPECT_EQ("rest", stream.GetBuf()->FlattenPackage());
}

TEST(FlvTagTest, DecodesHeaderAndBodySeparately)
{
    CInputPackage header(kAudioTag.substr(0, 11));
    CFlashStream headerStream(header.Get(), FALSE);
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag);
    ASSERT_EQ(RV_OK, tag->Decode(headerStream, TRUE));
    // Still to come after the 11 header bytes: 4 of body and 4 of previous tag size.
    EXPECT_EQ(8u, tag->GetEncodeLenNoHeader());

    CInputPackage rest(kAudioTag.substr(11));
    CFlashStream bodyStream(rest.Get(), FALSE);
    EXPECT_EQ(RV_OK, tag->DecodeNoHeader(bodyStream));
    EXPECT_EQ(Bytes({0xAF, 1, 0x12, 0x10}), tag->GetData()->FlattenPackage());
}

TEST(FlvTagTest, RefusesFilteredTypeAndWrongPreviousSize)
{
    std::string filtered = kAudioTag;
    // Type 8 with the filter bit 0x20 set.
    filtered[0] = 0x28;
    CInputPackage filteredInput(filtered);
    CFlashStream filteredStream(filteredInput.Get(), FALSE);
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag);
    EXPECT_EQ(RV_ERROR_FAILURE, tag->Decode(filteredStream, FALSE));

    std::string wrongSize = kAudioTag;
    // The trailer now says 16 where 11 + 4 = 15 is due. The body is attached before this mismatch
    // fails the call, so the tag still holds its data.
    wrongSize.back() = 0x10;
    CInputPackage wrongInput(wrongSize);
    CFlashStream wrongStream(wrongInput.Get(), FALSE);
    CSmartPointer<CKVFlvTag> wrong(new CKVFlvTag);
    EXPECT_EQ(RV_ERROR_FAILURE, wrong->Decode(wrongStream, FALSE));
    ASSERT_NE(nullptr, wrong->GetData());
    EXPECT_EQ(4u, wrong->GetData()->GetPackageLength());
}

TEST(FlvTagTest, EncodeWithoutBodyIsRefused)
{
    LogCapture capture;
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag);
    CFlashStream stream(16);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, tag->Encode(stream));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_data"));
}

TEST(FlvTagTest, TimeStampOffsetCarriesIntoExtension)
{
    CInputPackage body(Bytes({1}));
    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag(TAG_TYPE_AUDIO, 0xFFFFFF, body.Get()));
    tag->SetTimeStampOffset(0x100);
    // 0xFFFFFF + 0x100 = 0x010000FF: the carry out of the low 24 bits has to reach the extension
    // byte.
    EXPECT_EQ(0x0000FFu, tag->GetTimeStamp());
    EXPECT_EQ(0x010000FFu, tag->GetTimeStampAll());
    // Modulo 2^32.
    tag->SetTimeStampOffset(0xFF000000);
    // 0x010000FF + 0xFF000000 = 0x1000000FF, cut to 32 bits, so a large offset acts as a step
    // back.
    EXPECT_EQ(0x000000FFu, tag->GetTimeStampAll());
}

TEST(FlvTagTest, FirstByteHelpers)
{
    // Codec 10 in the high four bits, rate 3 in the next two, then a bit set for 16-bit and a bit
    // set for stereo; the two flags passed mean the opposite, so FALSE sets a bit.
    EXPECT_EQ(0xAF, CKVFlvTag::GetAudioType(FLV_SOUND_AAC, FLV_SOUND_RATE_44K, FALSE, FALSE));
    EXPECT_EQ(0xB2, CKVFlvTag::GetAudioType(FLV_SOUND_SPEEX, FLV_SOUND_RATE_5_5K, FALSE, TRUE));
    FlvSoundType type;
    FlvSoundRate rate;
    BOOL b8Bit = TRUE;
    BOOL bMono = TRUE;
    CKVFlvTag::AnalyzeAudioType(0xAF, type, rate, b8Bit, bMono);
    EXPECT_EQ(FLV_SOUND_AAC, type);
    EXPECT_EQ(FLV_SOUND_RATE_44K, rate);
    EXPECT_FALSE(b8Bit);
    EXPECT_FALSE(bMono);
    CKVFlvTag::AnalyzeAudioType(0xB0, type, rate, b8Bit, bMono);
    EXPECT_TRUE(b8Bit);
    EXPECT_TRUE(bMono);

    EXPECT_EQ(0x17, CKVFlvTag::GetVideoType(FLV_VIDEO_FRAME_KEY, FLV_VIDEO_CODEC_AVC));
    FlvVideoFrame frame;
    FlvVideoCodec codec;
    CKVFlvTag::AnalyzeVideoType(0x27, frame, codec);
    EXPECT_EQ(FLV_VIDEO_FRAME_INTER, frame);
    EXPECT_EQ(FLV_VIDEO_CODEC_AVC, codec);
}
