#include "playback/index/record_index_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(RecordIndexTextTest, AttributeLookupRules)
{
    struct Case
    {
        const char* tag;
        const char* name;
        int rv;
        const char* value;
    } cases[] = {
        {"<videokey timestamp=\"1.5\" filepos = \"13\"/>", "filepos", RV_OK, "13"},
        {"<a x  =  \"spaced\"/>", "x", RV_OK, "spaced"},
        // The character before the name is not examined: the longer name,
        // written first, answers for the shorter one.
        {"<conf subflv=\"sub.flv\" flv=\"main.flv\">", "flv", RV_OK, "sub.flv"},
        {"<conf flv=\"main.flv\" subflv=\"sub.flv\">", "subflv", RV_OK, "sub.flv"},
        // An occurrence not followed by '=' is passed over.
        {"<conf flvstarttimestamp=\"1\" starttime=\"x\">", "starttime", RV_OK, "x"},
        {"<a b='single'/>", "b", RV_OK, "single"},
        // Single quotes only when no double quote follows the name at all.
        {"<a b='single' c=\"double\"/>", "b", RV_OK, "double"},
        {"<a b=\"open/>", "b", RV_ERROR_NOT_FOUND, ""},
        {"<a b=\"\"/>", "b", RV_OK, ""},
        {"<a bb/>", "b", RV_ERROR_NOT_FOUND, ""},
        {"<a t=\"&amp;\"/>", "t", RV_OK, "&amp;"},
    };
    for (const Case& c : cases) {
        std::string value = "untouched";
        EXPECT_EQ(c.rv, GetAttribute(c.tag, c.name, value)) << c.tag;
        EXPECT_EQ(c.rv == RV_OK ? c.value : "untouched", value) << c.tag;
    }
}

TEST(RecordIndexTextTest, ElementForms)
{
    struct Case
    {
        const char* text;
        const char* name;
        ElementForm form;
        const char* element;
    } cases[] = {
        {"x<page id=\"1\"/><page id=\"2\"/>", "page", ELEMENT_SELF_CLOSING, "<page id=\"1\"/>"},
        {"<url t=\"1\"><![CDATA[a/>b]]></url>", "url", ELEMENT_WITH_BODY, "<url t=\"1\"><![CDATA[a/>b]]></url>"},
        // Either form: the closing tag only when it comes before the next one.
        {"<slide><a/></slide>", "slide", ELEMENT_EITHER, "<slide><a/></slide>"},
        {"<m a=\"1\"/><m b=\"2\"><k/></m>", "m", ELEMENT_EITHER, "<m a=\"1\"/>"},
        {"<m a=\"1\"><k/></m><m/>", "m", ELEMENT_EITHER, "<m a=\"1\"><k/></m>"},
        // A prefix match: "<videokey" finds "<videokeys" too.
        {"<videokeys><videokey t=\"0\"/></videokeys>", "videokey", ELEMENT_SELF_CLOSING,
         "<videokeys><videokey t=\"0\"/>"},
        {"<page id=\"1\">", "page", ELEMENT_SELF_CLOSING, nullptr},
        {"<url>open", "url", ELEMENT_WITH_BODY, nullptr},
        {"<other/>", "page", ELEMENT_SELF_CLOSING, nullptr},
    };
    for (const Case& c : cases) {
        std::string element;
        size_t end = 0;
        const std::string text = c.text;
        const int rv = FindElement(text, 0, c.name, c.form, element, end);
        if (!c.element) {
            EXPECT_EQ(RV_ERROR_NOT_FOUND, rv) << c.text;
            continue;
        }
        ASSERT_EQ(RV_OK, rv) << c.text;
        EXPECT_EQ(c.element, element);
        EXPECT_EQ(text.find(c.element) + element.size(), end) << c.text;
    }
}

TEST(RecordIndexTextTest, NumbersAndTimes)
{
    EXPECT_EQ(42, ReadInteger(" 42abc"));
    EXPECT_EQ(-7, ReadInteger("-7"));
    EXPECT_EQ(0, ReadInteger("x1"));
    EXPECT_EQ(0, ReadInteger(""));
    EXPECT_EQ(9223372036854775807LL, ReadInteger("99999999999999999999"));
    EXPECT_EQ(70000, ReadInteger("70000"));

    EXPECT_DOUBLE_EQ(3.5, ReadSeconds("3.5s"));
    EXPECT_DOUBLE_EQ(-1.25, ReadSeconds(" -1.25"));
    EXPECT_DOUBLE_EQ(0.0, ReadSeconds("abc"));
    EXPECT_DOUBLE_EQ(12.0, ReadSeconds("12.e5"));

    // Durations round, timeline times truncate.
    EXPECT_EQ(124u, SecondsToMsRounded(0.1236));
    EXPECT_EQ(123u, SecondsToMs(0.1236));
    EXPECT_EQ(1u, SecondsToMsRounded(0.0005));
    EXPECT_EQ(0u, SecondsToMs(0.0005));
    EXPECT_EQ(0u, SecondsToMs(-3));
    EXPECT_EQ(0xFFFFFFFFu, SecondsToMs(1e300));
    EXPECT_EQ(0xFFFFFFFFu, SecondsToMsSingle(1e300));
    // Single precision: 2.001 s is 2000.99998 ms as a float.
    EXPECT_EQ(2000u, SecondsToMsSingle(2.001));
    EXPECT_EQ(2001u, SecondsToMs(2.001));
}

TEST(RecordIndexTextTest, NumbersOutsideADwordCountAsMissing)
{
    const struct {
        double value;
        bool inRange;
        DWORD result;
    } kCases[] = {
        {0.0, true, 0},
        {2500.9, true, 2500},
        {4294967295.0, true, 0xFFFFFFFFu},
        {4294967296.0, false, 7},
        {-0.5, false, 7},
        {-3000.0, false, 7},
        {1e13, false, 7},
        {HUGE_VAL, false, 7},
        {NAN, false, 7},
    };
    for (const auto& c : kCases) {
        DWORD result = 7;
        EXPECT_EQ(c.inRange, ToDwordIfInRange(c.value, result)) << c.value;
        EXPECT_EQ(c.result, result) << c.value;
    }
}

TEST(RecordIndexTextTest, WallClockTimesAreUtc)
{
    EXPECT_EQ(0, GetTime(""));
    EXPECT_EQ(0, GetTime("yesterday"));
    EXPECT_EQ(1709287200, GetTime("2024-03-01 10:00:00"));
    EXPECT_EQ(86399, GetTime("1970-01-01 23:59:59"));
}
