/*
 * Encodes and decodes RTMP commands, which carry an action name, a numeric invoke ID and a list of
 * AMF parameters. Most tests either compare the encoded bytes with a fixed string or decode the
 * bytes again in a second object. The remaining ones feed hand-written bodies to the decoder to
 * show how parameters are counted and looked up by name, and what is kept when a body is
 * malformed.
 */
#include "rtmp/pdu/rtmp_invoke.h"

#include <gtest/gtest.h>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

TEST(RtmpInvokeTest, KeepAliveBytes)
{
    // Parameters passed by address are declared before the command, so they outlive it.
    CAmfNull null(1);
    CRtmpInvoke invoke("keepAlive", 0, 1);
    invoke.SetParams(&null);
    // The action takes 3 + 9 bytes, the ID 9 and the null 1, which adds up to 22.
    EXPECT_EQ(22u, invoke.GetLength());
    EXPECT_EQ(RTMP_OBJECT_INVOKE, invoke.GetType());
    EXPECT_EQ(ToHex(Hex("02 00 09 6B 65 65 70 41 6C 69 76 65  00 00 00 00 00 00 00 00 00  05")),
              ToHex(EncodeExactly(invoke, invoke.GetLength())));
}

TEST(RtmpInvokeTest, Amf3FormStartsWithAZeroByte)
{
    CAmfNumber number(2.0);
    // A last argument of 0 instead of 1 selects the flex message type, whose body has one extra
    // zero byte in front.
    CRtmpInvoke invoke("sendEms", 3, 0);
    invoke.SetParams(&number);
    EXPECT_EQ(RTMP_OBJECT_FLEX_MESSAGE, invoke.GetType());
    const std::string bytes = EncodeExactly(invoke, invoke.GetLength());
    // Leading zero, action (3 + 7), ID and number parameter: 29 bytes.
    EXPECT_EQ(1u + 10 + 9 + 9, bytes.size());
    EXPECT_EQ(ToHex(Hex("00 02 00 07")), ToHex(bytes.substr(0, 4)));

    CRtmpInvoke received(0);
    CByteSource source(bytes);
    EXPECT_EQ(0, received.Decode(source.Stream()));
    EXPECT_EQ("sendEms", received.GetAction());
    EXPECT_EQ(3.0, received.GetInvokeID());
    ASSERT_EQ(1u, received.GetParamNum());
    EXPECT_EQ(2.0, static_cast<CAmfNumber*>(received.GetValue(0u))->GetValue());
}

TEST(RtmpInvokeTest, ResultWithNullCommandObject)
{
    CAmfNull null(1);
    CAmfSimpleObject info(1, AMF_OBJECT);
    info.SetString("level", "status");
    info.SetString("code", "NetConnection.Connect.Success");
    CRtmpInvoke sent("_result", 1, 1);
    sent.SetParams(&null);
    sent.SetParams(&info);
    const std::string bytes = EncodeExactly(sent, sent.GetLength());

    CRtmpInvoke received(1);
    CByteSource source(bytes);
    EXPECT_EQ(0, received.Decode(source.Stream()));
    EXPECT_EQ("_result", received.GetAction());
    EXPECT_EQ(1.0, received.GetInvokeID());
    // The null command object is not counted, so the info object moves up to index 0 and index 1
    // is already past the end.
    ASSERT_EQ(1u, received.GetParamNum());
    EXPECT_EQ(AMF_OBJECT, received.GetValue(0u)->GetType());
    EXPECT_EQ(nullptr, received.GetValue(1u));
    CAmfType* code = received.GetValue(std::string("code"));
    ASSERT_NE(nullptr, code);
    EXPECT_EQ("NetConnection.Connect.Success", static_cast<CAmfString*>(code)->GetValue());
}

TEST(RtmpInvokeTest, NamesAreLookedUpInPlainObjectsOnly)
{
    // params: ECMA array { a: 1 }, object { b: 2 }
    CRtmpInvoke received(1);
    CByteSource source(Hex("02 00 01 78 00 00 00 00 00 00 00 00 00 "
                           "08 00 00 00 00 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09 "
                           "03 00 01 62 00 40 00 00 00 00 00 00 00 00 00 09"));
    EXPECT_EQ(0, received.Decode(source.Stream()));
    EXPECT_EQ(2u, received.GetParamNum());
    // The array counts as a parameter, but its members cannot be found by name.
    EXPECT_EQ(nullptr, received.GetValue(std::string("a")));
    ASSERT_NE(nullptr, received.GetValue(std::string("b")));
}

TEST(RtmpInvokeTest, MalformedCommands)
{
    LogCapture log;
    struct Case {
        const char* name;
        std::string bytes;
        int rv;
        DWORD params;
    };
    // A wrong action or ID ends decoding at once. In the third case the boolean (01 01) is read
    // before the typed object (marker 10) stops decoding, so one parameter remains. In the last
    // case the value behind marker 11 is skipped without an error and the boolean after it is the
    // one that counts.
    const Case cases[] = {
        {"action not a string", Hex("00 00 00 00 00 00 00 00 00"), RV_ERROR_FAILURE, 0},
        {"id not a number", Hex("02 00 01 78 01 01"), RV_ERROR_FAILURE, 0},
        {"typed object parameter", Hex("02 00 01 78 00 00 00 00 00 00 00 00 00 01 01 10 00 00 00 00 09"),
         RV_ERROR_NOT_IMPLEMENTED, 1},
        {"bad parameter dropped, later kept", Hex("02 00 01 78 00 00 00 00 00 00 00 00 00 11 04 01 01"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRtmpInvoke received(1);
        CByteSource source(c.bytes);
        EXPECT_EQ(c.rv, received.Decode(source.Stream()));
        EXPECT_EQ(c.params, received.GetParamNum());
    }
}
