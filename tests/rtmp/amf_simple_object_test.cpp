/*
 * Pins the byte form of CAmfSimpleObject, both by encoding objects built in code and by decoding
 * bytes written out by hand. Hex makes the input, CByteSource turns it into a read stream whose
 * Left() shows how much was consumed, and EncodeExactly demands that GetEncodeLen matches what
 * Encode writes. The first constructor argument says whether the 03 marker belongs to the bytes,
 * so readers built with 0 are given a bare body. Several tests decode and encode again, because
 * equal hex also covers what GetValue cannot show.
 */
#include "rtmp/amf/amf_simple_object.h"

#include <gtest/gtest.h>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

TEST(AmfSimpleObjectTest, EmptyObjectsWithAndWithoutMarker)
{
    // An object without members still writes 00 00 09, an empty name followed by the end marker.
    CAmfSimpleObject bare(0, AMF_OBJECT);
    EXPECT_EQ(ToHex(Hex("00 00 09")), ToHex(EncodeExactly(bare, bare.GetEncodeLen())));
    CAmfSimpleObject marked(1, AMF_OBJECT);
    EXPECT_EQ(ToHex(Hex("03 00 00 09")), ToHex(EncodeExactly(marked, marked.GetEncodeLen())));
}

TEST(AmfSimpleObjectTest, ConnectStyleObjectReadsBack)
{
    CAmfSimpleObject object(1, AMF_OBJECT);
    object.SetString("app", "live");
    object.SetNumber("audioCodecs", 3191.0);
    object.SetBoolean("fpad", 0);
    object.Set("none", nullptr);
    // The second "app" does not replace the first: after the round trip the lookup still gives
    // "live".
    object.SetString("app", "second");
    const std::string bytes = EncodeExactly(object, object.GetEncodeLen());

    CAmfSimpleObject reader(1, AMF_OBJECT);
    CByteSource source(bytes);
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ(0u, source.Left());
    ASSERT_NE(nullptr, reader.GetValue("app"));
    EXPECT_EQ("live", static_cast<CAmfString*>(reader.GetValue("app"))->GetValue()) << "first of the name";
    EXPECT_EQ(3191.0, static_cast<CAmfNumber*>(reader.GetValue("audioCodecs"))->GetValue());
    EXPECT_EQ(0, static_cast<CAmfBoolean*>(reader.GetValue("fpad"))->GetValue());
    // A member holding null and an absent name both give nullptr. "App" differs from "app" in case
    // alone, so names are compared case-sensitively.
    EXPECT_EQ(nullptr, reader.GetValue("none"));
    EXPECT_EQ(nullptr, reader.GetValue("App"));
    EXPECT_EQ(ToHex(bytes), ToHex(EncodeExactly(reader, reader.GetEncodeLen())));
}

TEST(AmfSimpleObjectTest, NestedValuesOfEveryMemberKind)
{
    // o = { t: typed "C" { x: 1 }, d: date, r: ref 2, m: clip "z", l: long "q", u: undefined, e: ecma { } }
    const std::string body = Hex(
        "00 01 74 10 00 01 43  00 01 78 00 3F F0 00 00 00 00 00 00  00 00 09 "
        "00 01 64 0B 00 00 00 00 00 00 00 00 00 00 "
        "00 01 72 07 00 02 "
        "00 01 6D 04 00 01 7A "
        "00 01 6C 0C 00 00 00 01 71 "
        "00 01 75 06 "
        "00 01 65 08 00 00 00 00 00 00 09 "
        "00 00 09");
    CAmfSimpleObject reader(0, AMF_OBJECT);
    CByteSource source(body);
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ(0u, source.Left());
    ASSERT_NE(nullptr, reader.GetValue("t"));
    EXPECT_EQ(AMF_CLASS_OBJECT, reader.GetValue("t")->GetType());
    EXPECT_EQ(AMF_DATE, reader.GetValue("d")->GetType());
    EXPECT_EQ(AMF_REFERENCE, reader.GetValue("r")->GetType());
    EXPECT_EQ(AMF_MOVIE_CLIP, reader.GetValue("m")->GetType());
    EXPECT_EQ("q", static_cast<CAmfString*>(reader.GetValue("l"))->GetValue());
    EXPECT_EQ(nullptr, reader.GetValue("u"));
    EXPECT_EQ(AMF_ECMA_ARRAY, reader.GetValue("e")->GetType());
    // The class name "C" stands before the members, so finding x shows that it was read separately
    // and not taken for a member.
    CAmfSimpleObject* typed = static_cast<CAmfSimpleObject*>(reader.GetValue("t"));
    EXPECT_EQ(1.0, static_cast<CAmfNumber*>(typed->GetValue("x"))->GetValue());
    // Read values write their markers again; undefined comes back as null.
    std::string again = body;
    // The match starts at the name length 00 01, then comes 75 for "u", so offset 3 is the value's
    // marker 06.
    again[again.find(Hex("00 01 75 06")) + 3] = AMF_NULL;
    EXPECT_EQ(ToHex(again), ToHex(EncodeExactly(reader, reader.GetEncodeLen())));
}

TEST(AmfSimpleObjectTest, EndsOfTheData)
{
    struct Case {
        const char* name;
        std::string body;
        int rv;
        size_t members;
    };
    // Each body starts with the complete member a = true. Data ending right behind a member is a
    // success even without an end marker, but one or two stray zeros are too short for 00 00 09
    // and give an error. In the last body b has the unsupported marker 0A.
    const Case cases[] = {
        {"no end marker", Hex("00 01 61 01 01"), 0, 1},
        {"one stray byte", Hex("00 01 61 01 01 00"), RV_ERROR_INVALID_STATE, 1},
        {"two stray bytes", Hex("00 01 61 01 01 00 00"), RV_ERROR_INVALID_STATE, 1},
        {"bad member drops only itself", Hex("00 01 61 01 01 00 01 62 0A 00 00 00 00"), RV_ERROR_NOT_IMPLEMENTED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAmfSimpleObject reader(0, AMF_OBJECT);
        CByteSource source(c.body);
        EXPECT_EQ(c.rv, reader.Decode(source.Stream()));
        // An error from Decode does not empty the object: a was read before the failure and stays.
        EXPECT_NE(nullptr, reader.GetValue("a"));
        EXPECT_EQ(nullptr, reader.GetValue("b"));
    }
}

TEST(AmfSimpleObjectTest, WrongMarkerIsLoggedAndReadingGoesOn)
{
    LogCapture log;
    CAmfSimpleObject reader(1, AMF_OBJECT);
    // 08 is not an object marker. It is logged and consumed, and the members behind it are read as
    // usual.
    CByteSource source(Hex("08 00 01 61 01 01 00 00 09"));
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ(1u, log.Count("Assert failed: var == AMF_OBJECT || var == AMF_CLASS_OBJECT"));
    EXPECT_NE(nullptr, reader.GetValue("a"));
}
