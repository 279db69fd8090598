#include "rtmp/amf/amf_member_list.h"

#include <gtest/gtest.h>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// An object body holding `depth` objects nested through members named "a",
// closed with end markers when `closed` is set.
std::string NestedObjects(size_t depth, bool closed)
{
    std::string bytes;
    bytes.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i) {
        bytes += Hex("00 01 61 03");
    }
    if (closed) {
        for (size_t i = 0; i <= depth; ++i) {
            bytes += Hex("00 00 09");
        }
    }
    return bytes;
}

} // namespace

TEST(AmfMemberListTest, NestingUpToTheLimitDecodes)
{
    // The outer object plus the nested ones make the nesting depth.
    const size_t nested = CAmfMemberList::kMaxNesting - 1;
    const std::string body = NestedObjects(nested, true);
    CAmfSimpleObject reader(0, AMF_OBJECT);
    CByteSource source(body);
    EXPECT_EQ(0, reader.Decode(source.Stream()));
    EXPECT_EQ(0u, source.Left());

    CAmfType* inner = &reader;
    for (size_t i = 0; i < nested; ++i) {
        inner = static_cast<CAmfSimpleObject*>(inner)->GetValue("a");
        ASSERT_NE(nullptr, inner);
    }
}

TEST(AmfMemberListTest, DeeperNestingIsRefused)
{
    for (size_t nested : {static_cast<size_t>(CAmfMemberList::kMaxNesting), static_cast<size_t>(100000)}) {
        SCOPED_TRACE(nested);
        LogCapture log;
        CAmfSimpleObject reader(0, AMF_OBJECT);
        CByteSource source(NestedObjects(nested, true));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, reader.Decode(source.Stream()));
        EXPECT_EQ(1u, log.Count("nested deeper than 32"));
    }
}

TEST(AmfMemberListTest, DeeplyNestedArraysAreRefused)
{
    std::string body;
    for (int i = 0; i < 100000; ++i) {
        body += Hex("00 00 00 01 00 01 61 08");
    }
    CAmfECMAArray reader(0);
    CByteSource source(body);
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, reader.Decode(source.Stream()));
    EXPECT_EQ(0u, source.Left()) << "the rest is skipped";
    // The depth is counted per decode: a later one starts from zero again.
    CAmfECMAArray flat(0);
    CByteSource again(Hex("00 00 00 00 00 00 09"));
    EXPECT_EQ(0, flat.Decode(again.Stream()));
}
