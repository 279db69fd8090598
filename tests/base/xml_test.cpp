#include "base/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/xml2_json.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

TEST(XmlTest, GetTextSafe)
{
    TiXmlDocument doc;
    doc.Parse("<r><text>t</text><empty/><nested><child>c</child></nested><mixed><b/>tail</mixed></r>");
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("t", GetTextSafe(root->FirstChildElement("text")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("empty")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("nested")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("mixed")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("absent")));
}

namespace {

// How deep the elements TinyXML built from `xml` nest, walked without
// recursion; a failed parse keeps what it built up to the failure.
unsigned int ParsedDepth(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    unsigned int deepest = 0;
    std::vector<std::pair<const MorvexLibrary::TiXmlNode*, unsigned int>> pending = {{&doc, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        for (const auto* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            const unsigned int childDepth = depth + (child->ToElement() != nullptr ? 1 : 0);
            deepest = std::max(deepest, childDepth);
            pending.emplace_back(child, childDepth);
        }
    }
    return deepest;
}

std::string Repeated(const std::string& unit, unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

}  // namespace

// Items whose quotes, comments or multi-byte characters the parser reads
// differently from a plain scan, each hiding one level per repeat.
TEST(XmlTest, NestingIsCountedAsTheParserReads)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const struct {
        const char* name;
        std::string prefix, unit, suffix;
    } cases[] = {
        {"quote in an unknown item", "<1 \">", "<x>", "\""},
        {"quote after a bare '<'", "< \"", "<x>", "\""},
        {"end tag inside a declaration's value", "", "<x><?xml version=\"a>b</x>\"?>", ""},
        {"lead byte taking an end tag into text", utf8, "<x>\xF0</x>", ""},
        {"lead byte taking an attribute's closing quote", utf8, "<x a=\"\xF0\"></x>\">", ""},
    };
    for (const auto& c : cases) {
        const std::string xml = c.prefix + Repeated(c.unit, 300) + c.suffix;
        ASSERT_GT(ParsedDepth(xml), 256u) << c.name;
        EXPECT_FALSE(MorvexLibrary::XmlNestingWithin(xml, 256)) << c.name;
    }

    // The same bytes balanced where the parser reads them so.
    const std::string flat[] = {
        "<r>" + Repeated("<x>\xF0</x>", 300) + "</r>",
        "<r>" + Repeated("<x a='<y>' b=\"</r>\"/><!-- <c> --><![CDATA[<d>]]><?pi <e>?>", 300) + "</r>",
        "<r>" + Repeated("<x><?xml version=\"a\"?></x>", 300) + "</r>",
    };
    for (const std::string& xml : flat) {
        EXPECT_EQ(2u, ParsedDepth(xml));
        EXPECT_TRUE(MorvexLibrary::XmlNestingWithin(xml, 2)) << xml.substr(0, 60);
        EXPECT_FALSE(MorvexLibrary::XmlNestingWithin(xml, 1)) << xml.substr(0, 60);
    }
}

// Random soups of the tokens that matter agree with the parser's depth.
TEST(XmlTest, NestingAgreesWithTheParserOnRandomText)
{
    const char* tokens[] = {"<x>", "</x>", "<y a='1'>", "</y>", "<x/>", "\"", "'", "<1 ", ">", "<!--", "-->",
                            "<![CDATA[", "]]>", "<?xml version=\"", "?>", "<!", " b=\"", "\xF0", "\xE2", "t", " ",
                            "&#x41;", "/>", "</"};
    std::mt19937 random(66);
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string xml = round % 2 == 0 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
        for (int i = 0; i < 40; ++i) {
            xml += tokens[pick(random)];
        }
        const unsigned int depth = ParsedDepth(xml);
        ASSERT_TRUE(MorvexLibrary::XmlNestingWithin(xml, depth)) << xml;
        if (depth > 0) {
            ASSERT_FALSE(MorvexLibrary::XmlNestingWithin(xml, depth - 1)) << xml;
        }
    }
}

// Text from outside that ends inside a character: a lead byte claims more
// bytes than follow it, and the parser reads on after them, past the end of
// the text. Each text is exactly as long as its bytes.
TEST(XmlTest, TextEndingInsideACharacterIsReadWithinItsBytes)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><chat>a chat from outside ";
    std::string expected;
    ASSERT_EQ(RV_OK, CXml2Json::TransferXML(head, expected));
    for (const std::string tail : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0"}) {
        const std::string whole = head + tail;
        SCOPED_TRACE(whole);
        const std::string exact(whole.data(), whole.size());
        EXPECT_TRUE(MorvexLibrary::XmlNestingWithin(exact, 4));
        std::string json;
        CXml2Json::TransferXML(exact, json);
        EXPECT_EQ(expected, json);
    }
}

TEST(XmlTest, ParseXmlRefusesTooDeepTextAndParsesTheRest)
{
    TiXmlDocument deep;
    EXPECT_FALSE(MorvexLibrary::ParseXml(deep, "<a><b><c/></b></a>", 2));
    EXPECT_EQ(nullptr, deep.RootElement());
    TiXmlDocument doc;
    ASSERT_TRUE(MorvexLibrary::ParseXml(doc, "<chat>caf\xC3\xA9</chat>", 2, TIXML_ENCODING_UTF8));
    EXPECT_FALSE(doc.Error());
    EXPECT_STREQ("caf\xC3\xA9", GetTextSafe(doc.RootElement()));
}
