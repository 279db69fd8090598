/*
 * Checks the single-value AMF types and their base class against exact bytes. A table pairs each
 * value with its encoding and with a reader of the same class; the value is encoded, the bytes are
 * decoded into the reader, and the reader is encoded again. Decode of these types starts behind
 * the marker, so the marker is cut off first. The remaining tests cover missing input, missing
 * room and the base class, which cannot read.
 */
#include "rtmp/amf/amf_type.h"

#include <gtest/gtest.h>

#include <memory>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Shared pointers let one table hold different subclasses of CAmfType and free them with the
// table.
struct ScalarCase {
    const char* name;
    std::shared_ptr<CAmfType> value;
    // The bytes Encode writes; Decode reads them back behind the marker.
    std::string bytes;
    // Starts without the expected value, so encoding it after Decode shows whether the value
    // really arrived.
    std::shared_ptr<CAmfType> reader;
};

} // namespace

TEST(AmfTypeTest, ScalarsEncodeAndReadBack)
{
    // The boolean built from 7 is written as 01, so its reader also ends up with 01.
    const ScalarCase cases[] = {
        {"number", std::make_shared<CAmfNumber>(1.0), Hex("00 3F F0 00 00 00 00 00 00"),
         std::make_shared<CAmfNumber>()},
        {"boolean true", std::make_shared<CAmfBoolean>(7), Hex("01 01"), std::make_shared<CAmfBoolean>()},
        {"boolean false", std::make_shared<CAmfBoolean>(0), Hex("01 00"), std::make_shared<CAmfBoolean>()},
        {"null", std::make_shared<CAmfNull>(1), Hex("05"), std::make_shared<CAmfNull>(1)},
        {"undefined", std::make_shared<CAmfNull>(0), Hex("06"), std::make_shared<CAmfNull>(0)},
        {"reference", std::make_shared<CAmfReference>(0x0102), Hex("07 01 02"), std::make_shared<CAmfReference>()},
        {"date", std::make_shared<CAmfDate>(2.0, 0xFFC4), Hex("0B 40 00 00 00 00 00 00 00 FF C4"),
         std::make_shared<CAmfDate>()},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes.size(), c.value->GetEncodeLen());
        EXPECT_EQ(ToHex(c.bytes), ToHex(EncodeExactly(*c.value, c.value->GetEncodeLen())));

        CByteSource source(c.bytes.substr(1));
        EXPECT_EQ(0, c.reader->Decode(source.Stream()));
        EXPECT_EQ(0u, source.Left());
        EXPECT_EQ(ToHex(c.bytes), ToHex(EncodeExactly(*c.reader, c.reader->GetEncodeLen())));
    }
}

TEST(AmfTypeTest, BooleanReadsAnyNonZeroByteAsOne)
{
    CAmfBoolean value;
    CByteSource source(Hex("2A"));
    EXPECT_EQ(0, value.Decode(source.Stream()));
    EXPECT_EQ(1, value.GetValue());

    // The value still holds the 1 read above when this read finds no byte.
    CByteSource empty("");
    EXPECT_EQ(RV_ERROR_INVALID_STATE, value.Decode(empty.Stream()));
    EXPECT_EQ(1, value.GetValue()) << "a failed read leaves the value";
}

TEST(AmfTypeTest, NumberWithoutRoomForItsMarkerWritesNothing)
{
    LogCapture log;
    CAmfNumber number(3.0);
    // A number needs nine bytes; with no room at all, the first write, the marker, already fails.
    CFlashStream stream(0);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, number.Encode(stream));
    EXPECT_EQ(1u, log.Count("Assert failed: RV_SUCCEEDED(rv)"));
}

TEST(AmfTypeTest, BaseTypeWritesItsMarkerAndRefusesToRead)
{
    // The base class has no value of its own, so its whole encoding is the marker byte.
    CAmfType type(AMF_NULL);
    EXPECT_EQ(ToHex(Hex("05")), ToHex(EncodeExactly(type, type.GetEncodeLen())));
    CByteSource source(Hex("05"));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, type.Decode(source.Stream()));
}
