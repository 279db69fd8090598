/*
 * Checks a function that decides whether a run of bytes is one well-formed XML document and hands
 * back its root's name. A constant table of cases feeds one loop that compares both the verdict
 * and the name. Two more tests build their text in code, one to meet the nesting limit from both
 * sides and one to run over five megabytes. The text is passed as a string, with or without a
 * place for the name, or as a pointer and a length.
 */
#include "base/xml_outline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OutlineCase
{
    const char* name;
    // A std::string rather than a pointer, so that a case can hold NULs: the padded one is built
    // with its length of 6, where a plain literal would end after the 4 bytes of "<a/>".
    std::string bytes;
    bool wellFormed;
    // The root's name when well formed.
    const char* root;
};

const OutlineCase kOutlineCases[] = {
    {"a record index's start", R"(<?xml version="1.0" encoding="UTF-8" ?><conf ver="2"><module name ="document">)"
                               R"(<page id = "1" content="p1.swf" /></module></conf>)",
     true, "conf"},
    {"a byte-order mark, comments and white space around", "\xEF\xBB\xBF <!-- a > b --><?pi x?>\n<a/>\n<!--c-->\n",
     true, "a"},
    {"a doctype with an internal subset", R"(<!DOCTYPE a [<!ENTITY e "x>y">]><a>&e;</a>)", true, "a"},
    {"text with markup in CDATA and comments", "<a>x<![CDATA[<b>]]><!-- <c> -->y<?p <d>?></a>", true, "a"},
    {"single quotes and '>' in a value", "<a x='1>2' y=\"'\"></a >", true, "a"},
    {"names with dots, dashes, colons and UTF-8", "<n:a.b-c><\xC3\xA9t\xC3\xA9/></n:a.b-c>", true, "n:a.b-c"},
    {"NULs a writer padded the end with", std::string("<a/>\0\0", 6), true, "a"},
    {"a portal's page", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Wi-Fi</title></head>"
                        "<body><p>Accept the terms<br></body></html>",
     false, ""},
    {"nothing", "", false, ""},
    {"text only", "no markup at all", false, ""},
    {"text before the root", "x<a/>", false, ""},
    {"an unclosed root", "<a><b/>", false, ""},
    {"a root cut in its tag", "<a x=\"1", false, ""},
    {"an end tag of another name", "<a><b></c></a>", false, ""},
    {"a second root", "<a/><b/>", false, ""},
    {"text after the root", "<a/>tail", false, ""},
    {"an attribute without a value", "<a x></a>", false, ""},
    {"an attribute without quotes, as lenient writers leave one", "<a x=1 y=2/>", true, "a"},
    {"an attribute with nothing after its '='", "<a x=></a>", false, ""},
    {"an attribute not set off by space", "<a x=\"1\"y=\"2\"/>", false, ""},
    {"an unclosed comment", "<a><!-- </a>", false, ""},
    {"an unclosed CDATA section", "<a><![CDATA[ </a>", false, ""},
    {"a tag name starting with a digit", "<1a/>", false, ""},
    {"an end tag alone", "</a>", false, ""},
};

TEST(XmlOutline, TellsAWellFormedDocumentFromWhatIsNot)
{
    for (const OutlineCase& c : kOutlineCases) {
        std::string root;
        EXPECT_EQ(c.wellFormed, XmlOutline::WellFormedXmlRoot(c.bytes, &root)) << c.name;
        // For a refused text an empty string is compared instead of root, so no rule is set for
        // what a refusal leaves in it.
        EXPECT_EQ(c.root, c.wellFormed ? root : std::string()) << c.name;
    }
}

TEST(XmlOutline, RefusesNestingPastItsLimitAndTakesItUpToIt)
{
    const auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) {
            text += "<a>";
        }
        for (size_t i = 0; i < depth; ++i) {
            text += "</a>";
        }
        return text;
    };
    EXPECT_TRUE(XmlOutline::WellFormedXmlRoot(nested(XmlOutline::kMaxDepth)));
    EXPECT_FALSE(XmlOutline::WellFormedXmlRoot(nested(XmlOutline::kMaxDepth + 1)));
}

// A side file of megabytes is looked at in one pass, every prefix of it
// refused but the whole.
TEST(XmlOutline, TakesALargeDocumentWholeAndNoneOfItsPrefixes)
{
    std::string text = "<?xml version=\"1.0\"?><module name=\"annotation\">";
    while (text.size() < 5 * 1024 * 1024) {
        text += "<command timestamp=\"1.000\" documentid=\"7\" pageid=\"1\"><line/></command>";
    }
    text += "</module>";
    EXPECT_TRUE(XmlOutline::WellFormedXmlRoot(text));
    // The cuts leave nothing, a lone "<", half the text, and everything but the last ">". Pointer
    // and length go in over the whole buffer, so the bytes after the cut are still in memory and
    // must not be counted in.
    for (size_t cut : {size_t{0}, size_t{1}, text.size() / 2, text.size() - 1}) {
        EXPECT_FALSE(XmlOutline::WellFormedXmlRoot(text.data(), cut)) << cut;
    }
}

}  // namespace
