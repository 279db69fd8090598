/*
 * Checks CKVFlvAVCVideo, the part of a video tag body that holds the AVC packet type, the
 * composition time and the data. Decoding takes four bytes and then the rest of the stream as
 * data; encoding writes the same layout back and is refused without data.
 */
#include "media/flv_avc_video.h"

#include <gtest/gtest.h>

#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"

TEST(FlvAVCVideoTest, DecodesPacketTypeAndUnsignedCompositionTime)
{
    struct Case
    {
        std::string header;
        BOOL sequence;
        UI32 composition;
    };
    // Packet type 0 marks the sequence header. FF FF FF comes back as 16777215 rather than -1.
    const Case cases[] = {
        {Bytes({0, 0, 0, 0}), TRUE, 0},
        {Bytes({1, 0, 0, 0x21}), FALSE, 33},
        {Bytes({1, 0xFF, 0xFF, 0xFF}), FALSE, 0xFFFFFF},
    };
    const std::string payload(20, '\x5A');
    for (const Case& c : cases) {
        CInputPackage input(c.header + payload);
        CFlashStream stream(input.Get(), FALSE);
        CKVFlvAVCVideo video;
        EXPECT_EQ(RV_OK, video.Decode(stream));
        EXPECT_EQ(c.sequence, video.IsSequenceHeader());
        EXPECT_EQ(c.composition, video.GetCompositionTime());
        ASSERT_NE(nullptr, video.GetData());
        EXPECT_EQ(payload, video.GetData()->FlattenPackage());
        // There is no length field, so Decode drains the stream, and the caller must hand it
        // exactly one tag's bytes.
        EXPECT_TRUE(stream.Eof(TRUE));
    }
}

TEST(FlvAVCVideoTest, EncodesWhatItDecodes)
{
    CInputPackage nal(Bytes({0, 0, 0, 2, 0x65, 0x88}));
    CKVFlvAVCVideo frame(nal.Get(), 40, TRUE);
    // Four header bytes plus six of data.
    EXPECT_EQ(10u, frame.GetEncodeLen());
    EXPECT_EQ(Bytes({1, 0, 0, 40, 0, 0, 0, 2, 0x65, 0x88}), EncodeToBytes(frame, frame.GetEncodeLen()));

    CInputPackage record(Bytes({1, 0x64, 0, 0x1F}));
    CKVFlvAVCVideo config(record.Get(), FALSE);
    // A configuration record is written with packet type 0 and a composition time of zero.
    EXPECT_EQ(Bytes({0, 0, 0, 0, 1, 0x64, 0, 0x1F}), EncodeToBytes(config, config.GetEncodeLen()));
    // GetData returns the very package that was passed in, not a copy.
    EXPECT_EQ(&record.Get(), config.GetData());
}

TEST(FlvAVCVideoTest, WithoutDataNothingIsEncoded)
{
    LogCapture capture;
    CKVFlvAVCVideo empty;
    CFlashStream stream(8);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, empty.Encode(stream));
    EXPECT_EQ(4u, empty.GetEncodeLen());
    EXPECT_EQ(2u, capture.Count("Assert failed: m_avcData"));
}
