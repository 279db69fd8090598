/*
 * Fixes the byte forms of CAmfString: an optional marker, a big-endian length of two or four
 * bytes, then the text. The long form comes from the constructor flag or from the size of the
 * text, while SetIncludeType decides whether a marker is written or expected. A reader built from
 * the flag alone expects no marker, which is why some tests call SetIncludeType(1) before Decode.
 */
#include "rtmp/amf/amf_string.h"

#include <gtest/gtest.h>

#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

TEST(AmfStringTest, ShortAndLongForms)
{
    CAmfString empty("", 0);
    EXPECT_EQ(ToHex(Hex("02 00 00")), ToHex(EncodeExactly(empty, empty.GetEncodeLen())));

    CAmfString text("abc", 0);
    EXPECT_EQ(ToHex(Hex("02 00 03 61 62 63")), ToHex(EncodeExactly(text, text.GetEncodeLen())));

    CAmfString asLong("abc", 1);
    EXPECT_EQ(AMF_LONG_STRING, asLong.GetType());
    EXPECT_EQ(ToHex(Hex("0C 00 00 00 03 61 62 63")), ToHex(EncodeExactly(asLong, asLong.GetEncodeLen())));

    CAmfString key("abc", 0);
    // Without the marker the bytes have the form of a member name inside an object.
    key.SetIncludeType(0);
    EXPECT_EQ(ToHex(Hex("00 03 61 62 63")), ToHex(EncodeExactly(key, key.GetEncodeLen())));

    CAmfMovieClip clip("m");
    EXPECT_EQ(AMF_MOVIE_CLIP, clip.GetType());
    EXPECT_EQ(ToHex(Hex("04 00 01 6D")), ToHex(EncodeExactly(clip, clip.GetEncodeLen())));
}

TEST(AmfStringTest, TextBeyond65535BytesTakesTheLongForm)
{
    const std::string big(70000, 'x');
    CAmfString value(big, 0);
    EXPECT_EQ(AMF_LONG_STRING, value.GetType());
    // One marker byte, four length bytes and 70000 of text make 70005; 70000 is 00 01 11 70 in
    // hex.
    EXPECT_EQ(70005u, value.GetEncodeLen());
    const std::string bytes = EncodeExactly(value, value.GetEncodeLen());
    EXPECT_EQ(ToHex(Hex("0C 00 01 11 70")), ToHex(bytes.substr(0, 5)));
    EXPECT_EQ(big, bytes.substr(5));

    CAmfString reader(1);
    reader.SetIncludeType(1);
    CByteSource source(bytes);
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ(big, reader.GetValue());
}

TEST(AmfStringTest, LengthWidthFollowsTheLongFlagNotTheMarker)
{
    CAmfString reader(0);
    reader.SetIncludeType(1);
    // Built with 0, the reader takes two length bytes, 00 02, despite the long marker. Four would
    // give 00 02 68 69, far more than the data holds.
    CByteSource source(Hex("0C 00 02 68 69"));
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ("hi", reader.GetValue());
}

TEST(AmfStringTest, WrongMarkerIsRefused)
{
    LogCapture log;
    CAmfString reader(0);
    reader.SetIncludeType(1);
    CByteSource source(Hex("00 00 02 68 69"));
    EXPECT_EQ(RV_ERROR_FAILURE, reader.Decode(source.Stream()));
    EXPECT_EQ(1u, log.Count("Assert failed: var == AMF_STRING || var == AMF_LONG_STRING"));
    EXPECT_EQ(4u, source.Left()) << "nothing read after the marker";
}

TEST(AmfStringTest, LengthBeyondTheDataAllocatesNothing)
{
    CAmfString reader(1);
    CByteSource source(Hex("FF FF FF FF 61"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader.Decode(source.Stream()));
    EXPECT_TRUE(reader.GetValue().empty());
    // The four length bytes are consumed; the claimed 4294967295 exceeds the one byte left, so 61
    // stays unread.
    EXPECT_EQ(1u, source.Left());
}
