/*
 * Drives the two entry points that turn AMF bytes into value objects. Read gets a marker that was
 * already taken from the stream and answers whether the given reader kind accepts it, with the
 * decode result kept apart in rv. DecodeList works through a whole stream and gathers the values
 * as raw pointers, which ValueList deletes. The tests cover the accepted markers, what a list
 * keeps after a failure, and broken input of many shapes.
 */
#include "rtmp/amf/amf_value_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Owns the decoded values, so they are freed however the test ends. Do not copy it: two copies
// would delete the same pointers.
struct ValueList {
    AmfValueList values;
    ~ValueList()
    {
        for (CAmfType* value : values) {
            delete value;
        }
    }
};

// Decodes a parameter list and returns the result.
int DecodeParams(const std::string& bytes, AmfReader reader, size_t* count = nullptr)
{
    CByteSource source(bytes);
    ValueList list;
    const int rv = CAmfValueReader::DecodeList(source.Stream(), reader, list.values, RV_OK);
    if (count) {
        *count = list.values.size();
    }
    return rv;
}

} // namespace

TEST(AmfValueReaderTest, EachReaderTakesItsOwnMarkers)
{
    struct Case {
        UI8 marker;
        bool member;
        bool command;
        bool data;
    };
    // The reader kinds differ in two rows: a typed object is taken as a member alone, and the
    // switch to AMF3 in a command list alone.
    const Case cases[] = {
        {AMF_NUMBER, true, true, true},     {AMF_BOOLEAN, true, true, true},
        {AMF_STRING, true, true, true},     {AMF_OBJECT, true, true, true},
        {AMF_MOVIE_CLIP, true, true, true}, {AMF_NULL, true, true, true},
        {AMF_UNDEFINED, true, true, true},  {AMF_REFERENCE, true, true, true},
        {AMF_ECMA_ARRAY, true, true, true}, {AMF_OBJECT_END, false, false, false},
        {0x0A, false, false, false},        {AMF_DATE, true, true, true},
        {AMF_LONG_STRING, true, true, true}, {0x0D, false, false, false},
        {0x0E, false, false, false},        {0x0F, false, false, false},
        {AMF_CLASS_OBJECT, true, false, false}, {AMF_SWITCH_TO_AMF3, false, true, false},
        {0x12, false, false, false},        {0xFF, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.marker));
        const std::pair<AmfReader, bool> readers[] = {
            {AMF_READER_MEMBER, c.member}, {AMF_READER_COMMAND, c.command}, {AMF_READER_DATA, c.data}};
        for (const auto& reader : readers) {
            LogCapture log;
            // With no data behind the marker, many accepted values cannot be decoded. That does
            // not matter here, since the return value speaks of the marker and rv is not checked.
            CByteSource source("");
            CAmfType* value = nullptr;
            int rv = RV_OK;
            EXPECT_EQ(reader.second, CAmfValueReader::Read(source.Stream(), c.marker, reader.first, value, rv) != FALSE);
            // Takes over whatever Read left in value; a null pointer is fine too.
            std::unique_ptr<CAmfType> owned(value);
            if (!reader.second) {
                // The log shows the marker in decimal, so 0x0A is looked up as "type=10".
                EXPECT_EQ(1u, log.Count("don't support type=" + std::to_string(c.marker)));
            }
        }
    }
}

TEST(AmfValueReaderTest, FailedValuesAreDroppedAndReadingGoesOn)
{
    size_t count = 0;
    // A number, then a string whose length runs past the data.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, DecodeParams(Hex("00 3F F0 00 00 00 00 00 00  02 00 05"), AMF_READER_DATA, &count));
    // The number stays in the list although the string after it, claiming five bytes with none
    // left, sets the error.
    EXPECT_EQ(1u, count);
    // null, a broken byte array, then a boolean.
    EXPECT_EQ(0, DecodeParams(Hex("05 11 04 01 01"), AMF_READER_COMMAND, &count));
    // The result is 0 even though a value in the middle is broken, unlike above, where the last
    // value failed.
    EXPECT_EQ(1u, count);
    // A refused marker ends the list, keeping what came before.
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, DecodeParams(Hex("01 01 0A 00 00 00 00 01 00"), AMF_READER_DATA, &count));
    // 01 01 is kept. The 01 00 at the end would be a valid boolean, but the list has stopped at
    // 0A.
    EXPECT_EQ(1u, count);
}

// Truncations and nonsense from a hostile peer fail without harm.
TEST(AmfValueReaderTest, HostileInputFailsCleanly)
{
    LogCapture log;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Both list readers must report an error for each row. "End markers only" fails as a number:
    // the first 00 is read as the number marker, and five bytes follow where eight are needed. A
    // typed object is refused because it is accepted as a member but not at the top of a list.
    const Case cases[] = {
        {"string longer than the data", Hex("02 FF FF 61")},
        {"long string of 4 GB", Hex("0C FF FF FF FF 61 62")},
        {"key longer than the data", Hex("03 FF FF 00")},
        {"ecma count of 4 billion", Hex("08 FF FF FF FF 00 01 61 00")},
        {"byte array of 256 MB", Hex("11 0C BF FF FF FF 00")},
        {"truncated number", Hex("00 3F F0")},
        {"truncated date", Hex("0B 00 00")},
        {"object of stray bytes", Hex("03 00")},
        {"end markers only", Hex("00 00 09 00 00 09")},
        {"typed object at the top", Hex("10 00 01 43 00 00 09")},
        {"nested typed object with huge name", Hex("03 00 01 61 10 FF FF")},
        {"100000 nested objects", Hex("03") + [] {
             // Each round opens one more object under the name "a" and none is closed. A decoder
             // that recursed without a limit could exhaust the stack here.
             std::string nested;
             for (int i = 0; i < 100000; ++i) {
                 nested += Hex("00 01 61 03");
             }
             return nested;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (AmfReader reader : {AMF_READER_COMMAND, AMF_READER_DATA}) {
            EXPECT_NE(0, DecodeParams(c.bytes, reader));
        }
    }
}

TEST(AmfValueReaderTest, EveryPrefixAndRandomBytesAreSafe)
{
    LogCapture log;
    CAmfSimpleObject object(1, AMF_OBJECT);
    object.SetString("app", "live");
    CAmfECMAArray* array = new CAmfECMAArray(0);
    array->Set("width", 640.0);
    array->Set("name", std::string("x"));
    object.Set("meta", array);
    CAmfSimpleObject* inner = new CAmfSimpleObject(1, AMF_OBJECT);
    inner->SetBoolean("on", 1);
    object.Set("inner", inner);
    const std::string whole = EncodeExactly(object, object.GetEncodeLen());

    size_t count = 0;
    ASSERT_EQ(0, DecodeParams(whole, AMF_READER_DATA, &count));
    ASSERT_EQ(1u, count);
    // Cuts the encoding at each possible length. The results are ignored, as what counts is that
    // DecodeParams returns.
    for (size_t length = 0; length < whole.size(); ++length) {
        DecodeParams(whole.substr(0, length), AMF_READER_DATA);
    }

    // The fixed seed produces the same 3000 inputs on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(random() % 48, '\0');
        // About three quarters of the bytes fall in 0 to 17, which spans the markers from
        // AMF_NUMBER to AMF_SWITCH_TO_AMF3.
        for (char& byte : bytes) {
            // Mostly small values, so that markers and short lengths turn up.
            byte = static_cast<char>(random() % 4 == 0 ? random() : random() % 18);
        }
        DecodeParams(bytes, round % 2 ? AMF_READER_COMMAND : AMF_READER_DATA);
    }
}
