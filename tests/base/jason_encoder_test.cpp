/*
 * Checks the JSON text the encoder builds from members and data entries, and the callback call it
 * wraps around that text when given a name. Add and AddArray only collect; End produces the text
 * that GetText returns. Simple cases compare that text exactly, while extreme numbers and escapes
 * are also read back through Python, whose canonical form sorts the keys and so differs in order
 * from the encoder's own output.
 */
#include "base/jason_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/base/python_json.h"
#include "tests/support/log_capture.h"

TEST(JasonEncoderTest, FramesMembersAndDataAsTheCallbackExpects)
{
    CJasonEncoder encoder("cb");
    EXPECT_EQ(RV_OK, encoder.Add("a", std::string("x/y")));
    EXPECT_EQ(RV_OK, encoder.Add("n", DWORD(5)));
    EXPECT_EQ(RV_OK, encoder.AddArray("t", "c"));
    // Nothing can be read before End, even though members are already held.
    EXPECT_EQ("", encoder.GetText());
    EXPECT_EQ(RV_OK, encoder.End());
    EXPECT_EQ(R"(cb({"a":"x/y","n":5,"data":[{"type":"t","content":"c"}]}))", encoder.GetText());
}

TEST(JasonEncoderTest, WritesNumbersInTheirFixedForms)
{
    CJasonEncoder encoder("");
    EXPECT_EQ(RV_OK, encoder.Add("d", 0.25));
    EXPECT_EQ(RV_OK, encoder.Add("big", 123456789.5));
    EXPECT_EQ(RV_OK, encoder.Add("u", std::numeric_limits<DWORD>::max()));
    EXPECT_EQ(RV_OK, encoder.Add("l", -2147483648L));
    // The expected digits assume a 64-bit long.
    EXPECT_EQ(RV_OK, encoder.Add("l64", std::numeric_limits<long>::min()));
    EXPECT_EQ(RV_OK, encoder.End());
    EXPECT_EQ(R"({"d":0.250000,"big":123456789.500000,"u":4294967295,"l":-2147483648,)"
              R"("l64":-9223372036854775808})",
              encoder.GetText());

    // Written in full however many digits they take.
    CJasonEncoder extreme("");
    // The largest double has 309 integer digits, so with sign, point and six decimals it takes 317
    // characters. 1e-7 is too small for six decimals and reads back as 0.0.
    EXPECT_EQ(RV_OK, extreme.Add("max", -std::numeric_limits<double>::max()));
    EXPECT_EQ(RV_OK, extreme.Add("tiny", 1e-7));
    extreme.End();
    // Neither key contains an "e", so one found here could only come from an exponent.
    EXPECT_EQ(std::string::npos, extreme.GetText().find('e')) << "fixed notation";
    EXPECT_EQ((std::vector<std::string>{
                  R"({"big":123456789.5,"d":0.25,"l":-2147483648,"l64":-9223372036854775808,"u":4294967295})",
                  R"({"max":-1.7976931348623157e+308,"tiny":0.0})"}),
              PythonCanonicalJson({encoder.GetText(), extreme.GetText()}));
}

TEST(JasonEncoderTest, RefusesEmptyKeysAndNumbersWithoutJsonForm)
{
    CJasonEncoder encoder("");
    LogCapture log;
    EXPECT_EQ(RV_ERROR_FAILURE, encoder.Add("", std::string("x")));
    EXPECT_EQ(RV_ERROR_FAILURE, encoder.Add("", 1L));
    EXPECT_EQ(2u, log.Count("Assert failed: !strKey.empty()"));
    // JSON has no form for NaN or infinity. A refused member leaves no trace, so the object below
    // is still a valid, empty one.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder.Add("nan", std::nan("")));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder.Add("inf", -HUGE_VAL));
    EXPECT_EQ(RV_OK, encoder.End());
    EXPECT_EQ("{}", encoder.GetText());
}

// Keys and values holding quotes, backslashes, control bytes and UTF-8 come
// out as JSON that reads back to exactly what went in.
TEST(JasonEncoderTest, EscapesWhatKeysAndValuesHold)
{
    CJasonEncoder encoder("");
    EXPECT_EQ(RV_OK, encoder.Add("a\"b", std::string("a\"b\\c")));
    EXPECT_EQ(RV_OK, encoder.Add("tab", std::string("\t\n\r\b\f\x01\x1f")));
    // Written unescaped, this key would close early and add a second member named "x".
    EXPECT_EQ(RV_OK, encoder.Add("k\",\"x\":\"y", std::string("</script>")));
    EXPECT_EQ(RV_OK, encoder.AddArray("\"", "\xE4\xBD\xA0\xE5\xA5\xBD"));
    EXPECT_EQ(RV_OK, encoder.End());
    EXPECT_EQ(R"({"a\"b":"a\"b\\c","data":[{"content":"\u4f60\u597d","type":"\""}],)"
              R"("k\",\"x\":\"y":"</script>","tab":"\t\n\r\b\f\u0001\u001f"})",
              PythonCanonicalJson(encoder.GetText()));
}

TEST(JasonEncoderTest, DataWithoutMembersHasNoLeadingComma)
{
    CJasonEncoder encoder("");
    // With no members before it, "data" must directly follow the opening brace.
    encoder.AddArray("t", "c");
    encoder.AddArray("u", "");
    encoder.End();
    EXPECT_EQ(R"({"data":[{"type":"t","content":"c"},{"type":"u","content":""}]})", encoder.GetText());
}

// End prints everything added so far; the data array stays last.
TEST(JasonEncoderTest, EndAgainReprintsWithLaterMembers)
{
    CJasonEncoder encoder("f");
    encoder.Add("a", 1L);
    encoder.AddArray("t", "c");
    encoder.End();
    // Added after End, yet printed before "data", since End rebuilds the whole text from the
    // collected parts instead of extending the old one.
    encoder.Add("b", 2L);
    encoder.End();
    EXPECT_EQ(R"(f({"a":1,"b":2,"data":[{"type":"t","content":"c"}]}))", encoder.GetText());
    encoder.End();
    EXPECT_EQ(R"(f({"a":1,"b":2,"data":[{"type":"t","content":"c"}]}))", encoder.GetText());

    // Clear drops the callback name along with the members and data, so the next text has no f( )
    // around it.
    encoder.Clear();
    EXPECT_EQ("", encoder.GetText());
    encoder.Add("c", std::string("x"));
    encoder.End();
    EXPECT_EQ(R"({"c":"x"})", encoder.GetText());
}
