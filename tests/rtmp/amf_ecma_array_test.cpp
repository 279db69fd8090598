/*
 * Checks the AMF0 ECMA array in both directions: the exact bytes written, members read back in
 * order, and the behaviour for null members, bad indexes and a wrong count. The writer emits a
 * marker, a four-byte count, the named members and an end marker; Decode expects the leading
 * marker to be consumed already.
 */
#include "rtmp/amf/amf_ecma_array.h"

#include <gtest/gtest.h>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

TEST(AmfEcmaArrayTest, OneMemberIsWrittenWithCountZero)
{
    CAmfECMAArray array(0);
    array.Set("a", 1.0);
    // A single member is written with count 0, then its name length, name, number marker and
    // eight-byte double, closed by 00 00 09.
    EXPECT_EQ(ToHex(Hex("08 00 00 00 00  00 01 61  00 3F F0 00 00 00 00 00 00  00 00 09")),
              ToHex(EncodeExactly(array, array.GetEncodeLen())));
}

TEST(AmfEcmaArrayTest, EitherCountReadsBackEveryMember)
{
    for (int members = 1; members <= 3; ++members) {
        SCOPED_TRACE(members);
        CAmfECMAArray array(0);
        array.Set("n", 2.5);
        if (members > 1) {
            array.Set("s", std::string("text"));
        }
        if (members > 2) {
            array.SetBoolean("b", 1);
        }
        const std::string bytes = EncodeExactly(array, array.GetEncodeLen());
        // Byte 4 is the lowest byte of the big-endian count, after the marker at 0.
        EXPECT_EQ(static_cast<char>(members == 1 ? 0 : members), bytes[4]);

        CAmfECMAArray reader(0);
        CByteSource source(bytes.substr(1));
        EXPECT_EQ(0, reader.Decode(source.Stream()));
        EXPECT_EQ(0u, source.Left());
        ASSERT_EQ(static_cast<size_t>(members), reader.GetArray().size());
        // Encoding the decoded array again must give identical bytes, so member order and types
        // survive.
        EXPECT_EQ(ToHex(bytes), ToHex(EncodeExactly(reader, reader.GetEncodeLen())));

        std::string name;
        CAmfType* value = nullptr;
        ASSERT_EQ(0, reader.GetKeyValue(0, name, value));
        EXPECT_EQ("n", name);
        EXPECT_EQ(2.5, static_cast<CAmfNumber*>(value)->GetValue());
    }
}

TEST(AmfEcmaArrayTest, GetKeyValueOutOfRangeTouchesNothing)
{
    CAmfECMAArray array(0);
    array.Set("a", 1.0);
    std::string name = "kept";
    // A recognisable non-null pointer that is never followed; it reveals whether the call
    // overwrote the output.
    CAmfType* value = reinterpret_cast<CAmfType*>(&name);
    EXPECT_EQ(RV_ERROR_INVALID_ARG, array.GetKeyValue(1, name, value));
    EXPECT_EQ("kept", name);
    EXPECT_EQ(reinterpret_cast<CAmfType*>(&name), value);
}

TEST(AmfEcmaArrayTest, NullMemberCountsWithoutValue)
{
    CAmfECMAArray reader(0);
    // Member a has the null marker 05 and b is a true boolean.
    CByteSource source(Hex("00 00 00 02  00 01 61 05  00 01 62 01 01  00 00 09"));
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    ASSERT_EQ(2u, reader.GetValue().size());
    std::string name;
    CAmfType* value = reinterpret_cast<CAmfType*>(&name);
    EXPECT_EQ(0, reader.GetKeyValue(0, name, value));
    EXPECT_EQ("a", name);
    EXPECT_EQ(nullptr, value);
}

TEST(AmfEcmaArrayTest, CountBeyondTheMembersReadsTheEndMarkerAsAMember)
{
    LogCapture log;
    CAmfECMAArray reader(0);
    CByteSource source(Hex("00 00 00 05  00 01 61 01 01  00 00 09"));
    // After the one real member, 00 00 is taken as an empty name and 09 as its type, which is not
    // supported. The member already read stays in the array.
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, reader.Decode(source.Stream()));
    EXPECT_EQ(1u, reader.GetArray().size());
    EXPECT_EQ(1u, log.Count("don't support type=9"));
}

TEST(AmfEcmaArrayTest, LongTextMemberTakesTheLongForm)
{
    CAmfECMAArray array(0);
    // 70000 characters exceed 65535, the most that a short string's 16-bit length can hold.
    array.Set("t", std::string(70000, 'y'));
    std::string name;
    CAmfType* value = nullptr;
    ASSERT_EQ(0, array.GetKeyValue(0, name, value));
    EXPECT_EQ(AMF_LONG_STRING, value->GetType());
}
