// XML escaping and the plain-text element and attribute scanners.
#include <gtest/gtest.h>

#include "base/util_api.h"
#include "tests/support/log_capture.h"

TEST(UtilApiXmlTextTest, EncodeAndDecode)
{
    std::string out;
    EXPECT_EQ(RV_OK, CUtilAPI::XMLSCEncode("a<b>&'\"c", out));
    EXPECT_EQ("a&lt;b&gt;&amp;&apos;&quot;c", out);
    EXPECT_EQ(RV_OK, CUtilAPI::XMLSCEncode("plain", out));
    EXPECT_EQ("plain", out);

    const struct
    {
        const char* in;
        int rv;
        const char* out;
    } decodings[] = {
        {"a&amp;b", RV_OK, "a&b"},
        {"&lt;&gt;&apos;&quot;", RV_OK, "<>'\""},
        {"", RV_OK, ""},
        {"x&nbsp;y", RV_ERROR_INVALID_STATE, "x"},
        {"tail&", RV_ERROR_INVALID_STATE, "tail"},
    };
    for (const auto& d : decodings) {
        out = "old";
        EXPECT_EQ(d.rv, CUtilAPI::XMLSCDecode(d.in, out)) << d.in;
        EXPECT_EQ(d.out, out) << d.in;
    }

    std::string text = "x<&>'\"y";
    std::string encoded;
    CUtilAPI::XMLSCEncode(text, encoded);
    EXPECT_EQ(RV_OK, CUtilAPI::XMLSCDecode(encoded, out));
    EXPECT_EQ(text, out);
}

TEST(UtilApiXmlTextTest, GetElement)
{
    std::string out;
    unsigned int pos = 0;
    const std::string twoLines = "<a>1</a>\n<a>2</a>";
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement(twoLines, pos, "a", out, FALSE));
    EXPECT_EQ("1", out);
    EXPECT_EQ(9u, pos);  // one beyond the closing tag
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement(twoLines, pos, "a", out, TRUE));
    EXPECT_EQ("<a>2</a>", out);

    // With nothing between them, the second call starts past the second '<'.
    pos = 0;
    const std::string adjacent = "<a>1</a><a>2</a>";
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement(adjacent, pos, "a", out, FALSE));
    out = "kept";
    EXPECT_EQ(RV_ERROR_FAILURE, CUtilAPI::XMLGetElement(adjacent, pos, "a", out, FALSE));
    EXPECT_EQ("kept", out);

    // Without tags, an element with attributes starts inside its open tag.
    pos = 0;
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement("<r x=\"1\">v</r>", pos, "r", out, FALSE));
    EXPECT_EQ("x=\"1\">v", out);

    pos = 0;
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement("<z/><item id=\"3\"/>", pos, "item", out, FALSE));
    EXPECT_EQ("<item id=\"3\"/>", out);
    EXPECT_EQ(18u, pos);  // just past the self-closed tag

    pos = 0;  // a prefix match: "item" also finds <items>
    EXPECT_EQ(RV_OK, CUtilAPI::XMLGetElement("<items>x</item>", pos, "item", out, TRUE));
    EXPECT_EQ("<items>x</item>", out);

    for (const char* broken : {"<a>1", "<a", "<b>1</b>", "<a<"}) {
        pos = 0;
        EXPECT_EQ(RV_ERROR_FAILURE, CUtilAPI::XMLGetElement(broken, pos, "a", out, FALSE)) << broken;
    }
    pos = 100;
    EXPECT_EQ(RV_ERROR_FAILURE, CUtilAPI::XMLGetElement("<a>1</a>", pos, "a", out, FALSE));
}

TEST(UtilApiXmlTextTest, GetAttribute)
{
    const struct
    {
        const char* xml;
        const char* name;
        int rv;
        const char* value;
    } cases[] = {
        {"<u id=\"1\" uid=\"2\"/>", "id", RV_OK, "1"},
        {"<u uid=\"2\" id=\"1\"/>", "id", RV_OK, "1"},  // the tail of "uid" does not count
        {"<u name = 'x'/>", "name", RV_OK, "x"},
        {"<u a='1' b=\"2\"/>", "a", RV_OK, "2"},             // a double quote anywhere after wins
        {"id=\"1\"", "id", RV_ERROR_NOT_FOUND, "old"},       // at the very start
        {"<u x=\"1\" id", "id", RV_ERROR_NOT_FOUND, "old"},  // at the very end
        {"<u id=1>", "id", RV_ERROR_NOT_FOUND, "old"},
        {"<u id=\"1>", "id", RV_ERROR_NOT_FOUND, "old"},
        {"<u other=\"1\"/>", "id", RV_ERROR_NOT_FOUND, "old"},
    };
    for (const auto& c : cases) {
        std::string value = "old";
        EXPECT_EQ(c.rv, CUtilAPI::XMLGetAttribute(c.xml, c.name, value)) << c.xml;
        EXPECT_EQ(c.value, value) << c.xml;
    }
}
