#include "base/xml2_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/base/python_json.h"
#include "tests/support/temp_folder.h"

using MorvexLibrary::cJSON;
using MorvexLibrary::TiXmlDocument;

namespace {

// The conversion of `xml`, "refused" when it fails.
std::string Converted(const std::string& xml, BOOL forceArray = FALSE)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    std::string json;
    return RV_SUCCEEDED(CXml2Json::Transfer(doc, json, forceArray)) ? json : "refused";
}

}  // namespace

TEST(Xml2JsonTest, ElementsBecomeObjectsStringsArraysOrNull)
{
    const struct {
        const char* xml;
        BOOL forceArray;
        const char* json;
    } cases[] = {
        {"<r><item>1</item><item>2</item></r>", FALSE, R"({"r":{"item":["1","2"]}})"},
        {"<r><item>1</item></r>", FALSE, R"({"r":{"item":"1"}})"},
        {"<r><item>1</item></r>", TRUE, R"({"r":{"item":["1"]}})"},
        {"<r/>", FALSE, R"({"r":null})"},
        {"<r>t</r>", FALSE, R"({"r":"t"})"},
        {"<r a=\"x\">t</r>", FALSE, R"({"r":{"a":"x","text":"t"}})"},
        // Everything goes into the array named after the repeating first child.
        {"<r><a>1</a><a/><b>2</b></r>", FALSE, R"({"r":{"a":["1",null,"2"]}})"},
        {"<r n=\"1\"><a k=\"v\"><b/></a><a>x</a></r>", FALSE, R"({"r":{"a":[{"b":null,"k":"v"},"x"],"n":"1"}})"},
        // A root with attributes but no child has no name for an array.
        {"<r a=\"x\"/>", TRUE, R"({"r":{"a":"x"}})"},
        // Forcing acts on the root only.
        {"<r><a><b>1</b></a></r>", TRUE, R"({"r":{"a":[{"b":"1"}]}})"},
        // Leading text, or every text node when there is none and no repeat.
        {"<r>t1<b/>t2</r>", FALSE, R"({"r":{"b":null,"text":"t1"}})"},
        {"<r><b/>t2</r>", FALSE, R"({"r":{"b":null,"text":"t2"}})"},
        {"<r>t<a/><a/></r>", FALSE, R"({"r":{"a":["t",null,null]}})"},
        {"<r q='\"&lt;\\'><![CDATA[</x>]]></r>", FALSE, R"({"r":{"q":"\"<\\","text":"</x>"}})"},
    };
    std::vector<std::string> converted;
    for (const auto& c : cases) {
        converted.push_back(Converted(c.xml, c.forceArray));
    }
    // python3 proves each text JSON and gives it in one canonical form.
    const std::vector<std::string> canonical = PythonCanonicalJson(converted);
    ASSERT_EQ(converted.size(), canonical.size());
    for (size_t i = 0; i < canonical.size(); ++i) {
        EXPECT_EQ(cases[i].json, canonical[i]) << cases[i].xml;
    }
}

TEST(Xml2JsonTest, NestsUpToTheDepthLimit)
{
    const auto nested = [](unsigned int depth) {
        std::string xml;
        for (unsigned int i = 0; i < depth; ++i) {
            xml += "<e>";
        }
        for (unsigned int i = 0; i < depth; ++i) {
            xml += "</e>";
        }
        return xml;
    };
    std::string json;
    EXPECT_EQ(RV_OK, CXml2Json::TransferXML(nested(CXml2Json::kMaxDepth), json));
    EXPECT_NE(std::string::npos, json.find("null"));

    json = "untouched";
    EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXML(nested(CXml2Json::kMaxDepth + 1), json));
    EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXML(std::string(1000000, '<') + "a>", json));
    EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXML(nested(100000), json));
    // "<1" is no start tag, so its quote hides nothing from the count.
    std::string hidden = "<1 \">";
    for (int i = 0; i < 1000000; ++i) {
        hidden += "<x>";
    }
    EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXML(hidden + "\"", json));
    EXPECT_EQ("untouched", json);
    // Self-closed, commented and quoted tags do not count as levels.
    std::string flat = "<r>";
    for (unsigned int i = 0; i < 2 * CXml2Json::kMaxDepth; ++i) {
        flat += "<e a='<b>'/><!-- <c> --><![CDATA[<d>]]>";
    }
    EXPECT_EQ(RV_OK, CXml2Json::TransferXML(flat + "</r>", json));

    // A document parsed elsewhere is bounded by the conversion itself.
    EXPECT_EQ("refused", Converted(nested(CXml2Json::kMaxDepth + 1)));
}

TEST(Xml2JsonTest, TextWithoutRootIsRefused)
{
    for (const char* xml : {"", "plain text", "<!-- only -->", "<?xml version=\"1.0\"?>"}) {
        std::string json = "untouched";
        EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXML(xml, json)) << xml;
        EXPECT_EQ("untouched", json);
    }
    std::string json;
    EXPECT_EQ(RV_OK, CXml2Json::TransferXML("<?xml version=\"1.0\"?>\n<r a=\"1\"/>", json));
    EXPECT_EQ(R"({"r":{"a":"1"}})", PythonCanonicalJson(json));
}

TEST(Xml2JsonTest, FileToFile)
{
    TempFolder folder;
    const std::string xmlFile = folder / "in.xml";
    const std::string jsonFile = folder / "out.json";
    {
        std::ofstream out(xmlFile, std::ios::binary);
        out << "<r>\n<a>1</a>\n<a>2</a></r>\n";
    }
    EXPECT_EQ(RV_OK, CXml2Json::TransferXMLFile(xmlFile, jsonFile, FALSE));
    EXPECT_EQ(R"({"r":{"a":["1","2"]}})", PythonCanonicalJson(ReadWholeFile(jsonFile)));

    // Forced: an array even for one child.
    {
        std::ofstream out(xmlFile, std::ios::binary | std::ios::trunc);
        out << "<r><a>1</a></r>";
    }
    EXPECT_EQ(RV_OK, CXml2Json::TransferXMLFile(xmlFile, jsonFile, TRUE));
    EXPECT_EQ(R"({"r":{"a":["1"]}})", PythonCanonicalJson(ReadWholeFile(jsonFile)));

    // A missing XML file writes nothing; an unwritable JSON file is no failure.
    EXPECT_EQ(RV_ERROR_FAILURE, CXml2Json::TransferXMLFile(folder / "missing.xml", folder / "none.json", FALSE));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.json"));
    EXPECT_EQ(RV_OK, CXml2Json::TransferXMLFile(xmlFile, folder / "no-folder/out.json", FALSE));
}

TEST(Xml2JsonTest, ConvertsOneElementIntoAGivenParent)
{
    TiXmlDocument doc;
    doc.Parse("<r><a>1</a><b x=\"2\"/></r>");
    cJSON* array = cJSON_CreateArray();
    for (auto* child = doc.RootElement()->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        EXPECT_EQ(RV_OK, CXml2Json::Xml2Json(child, array, TRUE, FALSE));
    }
    char* text = cJSON_PrintUnformatted(array);
    EXPECT_STREQ(R"(["1",{"x":"2"}])", text);
    cJSON_free(text);
    cJSON_Delete(array);
}
