/*
 * Checks how CKVFlvHeader packs the numbers of audio and video streams into the FLV header's
 * version and flags, and reads them back. Its encoded form is 13 bytes: the nine-byte header and
 * the first previous tag size.
 */
#include "media/flv_header.h"

#include <gtest/gtest.h>

#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"

TEST(FlvHeaderTest, EncodesStreamCountsIntoVersionAndFlags)
{
    struct Case
    {
        WORD audio;
        WORD video;
        int version;
        int flags;
        const char* assertion;
    };
    // Bit 0 means video, with the count less one in the top four bits. Bit 2 means audio, and bits
    // 1 and 3 add a second and a third stream. Two audio and three video streams give 0x06 + 0x21
    // = 0x27, with version 2 because a count is above one.
    const Case cases[] = {
        {1, 1, 1, 0x05, nullptr},
        {2, 3, 2, 0x27, nullptr},
        {3, 16, 2, 0xFF, nullptr},
        {0, 0, 1, 0x00, nullptr},
        {4, 0, 2, 0x06, "dwAudioNum <=3"},
        {0, 17, 2, 0x01, "dwVedioNumber <=16"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        CKVFlvHeader header(c.audio, c.video);
        const std::string expected = Bytes({'F', 'L', 'V', c.version, c.flags, 0, 0, 0, 9, 0, 0, 0, 0});
        EXPECT_EQ(expected, EncodeToBytes(header, CKVFlvHeader::GetEncodeLen())) << c.audio << "/" << c.video;
        // Counts out of range log an assertion but are still encoded.
        if (c.assertion) {
            EXPECT_EQ(1u, capture.Count(std::string("Assert failed: ") + c.assertion));
        }
    }
}

TEST(FlvHeaderTest, DecodedFlagsGiveStreamCounts)
{
    struct Case
    {
        int flags;
        WORD audio;
        WORD video;
    };
    // In 0x0C bit 3 is set without bit 1, and this still counts as one audio stream. 0xF1 gives 15
    // + 1 = 16 video streams.
    const Case cases[] = {{0x05, 1, 1}, {0x2F, 3, 3}, {0x00, 0, 0}, {0x06, 2, 0}, {0x0C, 1, 0}, {0xF1, 0, 16}};
    for (const Case& c : cases) {
        CInputPackage input(Bytes({'F', 'L', 'V', 1, c.flags, 0, 0, 0, 9, 0, 0, 0, 0}));
        CFlashStream stream(input.Get(), FALSE);
        CKVFlvHeader header(0, 0);
        ASSERT_EQ(RV_OK, header.Decode(stream));
        WORD audio = 99;
        WORD video = 99;
        EXPECT_EQ(RV_OK, header.GetAVNumber(audio, video));
        EXPECT_EQ(c.audio, audio) << c.flags;
        EXPECT_EQ(c.video, video) << c.flags;
        EXPECT_TRUE(header.IsOfficeVersion());
        EXPECT_TRUE(stream.Eof(TRUE));
    }
}

TEST(FlvHeaderTest, ContentIsNotValidatedButShortInputFails)
{
    // Any 13 bytes decode; IsOfficeVersion is what tells this input from the headers above.
    CInputPackage garbage(Bytes({'X', 'Y', 'Z', 7, 5, 0, 0, 0, 0, 1, 2, 3, 4}));
    CFlashStream stream(garbage.Get(), FALSE);
    CKVFlvHeader header;
    EXPECT_EQ(RV_OK, header.Decode(stream));
    EXPECT_FALSE(header.IsOfficeVersion());

    LogCapture capture;
    // Eleven bytes hold the whole header but just half of the previous tag size, which is enough
    // to fail.
    CInputPackage shortInput(Bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0}));
    CFlashStream shortStream(shortInput.Get(), FALSE);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, header.Decode(shortStream));
}
