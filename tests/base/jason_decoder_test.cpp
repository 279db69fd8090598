/*
 * Exercises the decoder through its three outputs: members looked up by key as text, the same
 * members read as integers, and the objects collected from an array. Parsing adds to what the
 * decoder already holds, so tests that need a clean state build a new one. Expected texts are
 * written out by hand, and one test also has python3 read the same input as an independent check.
 */
#include "base/jason_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/base/python_json.h"
#include "tests/support/child_process.h"

namespace {

std::string ValueOf(const CJasonDecoder& decoder, const std::string& key)
{
    // GetValue leaves its output alone when the key is missing, so the preset text survives and
    // marks absence. The return code cannot do that, as it is RV_OK for a missing key too.
    std::string value = "<absent>";
    decoder.GetValue(key, value);
    return value;
}

// Whether python3's json module reads the object `text` with the same
// members as `decoder` holds for `keys`: strings equal to the stored text,
// other values equal to what the stored text reads as.
bool PythonAgrees(const std::string& text, const CJasonDecoder& decoder, const std::vector<std::string>& keys)
{
    // With -c, sys.argv[0] is "-c", so the JSON text is argv[1] and the key and value pairs start
    // at argv[2]. The script exits with 1 at the first mismatch.
    static const char kScript[] =
        "import json, sys\n"
        "members = json.loads(sys.argv[1])\n"
        "pairs = sys.argv[2:]\n"
        "for key, ours in zip(pairs[0::2], pairs[1::2]):\n"
        "    value = members[key]\n"
        "    if value != (ours if isinstance(value, str) else json.loads(ours)):\n"
        "        print(repr(key), repr(value), repr(ours))\n"
        "        sys.exit(1)\n";
    std::vector<std::string> argv = {"python3", "-c", kScript, text};
    for (const std::string& key : keys) {
        argv.push_back(key);
        argv.push_back(ValueOf(decoder, key));
    }
    return RunProgram(argv);
}

}  // namespace

TEST(JasonDecoderTest, KeepsStringsDecodedAndOtherValuesAsText)
{
    // The "}}" inside a string must not close the nested objects. Spaces outside strings are
    // dropped, so [1, 2] is stored as [1,2].
    const std::string text =
        R"( {"a":"x", "b" : 2, "f":-1.5e3, "t":true, "z":null, "o":{"p":1,"q":{"r":[1,"}}"]}},)"
        R"("l":[1, 2], "m":3, "e":"a\nb\"c\\d\/e\u00e9\ud83d\ude00", "":"empty name"} )";
    CJasonDecoder decoder(text);
    EXPECT_EQ("x", ValueOf(decoder, "a"));
    EXPECT_EQ("2", ValueOf(decoder, "b"));
    EXPECT_EQ("-1.5e3", ValueOf(decoder, "f"));
    EXPECT_EQ("true", ValueOf(decoder, "t"));
    EXPECT_EQ("null", ValueOf(decoder, "z"));
    EXPECT_EQ(R"({"p":1,"q":{"r":[1,"}}"]}})", ValueOf(decoder, "o"));
    EXPECT_EQ("[1,2]", ValueOf(decoder, "l"));
    EXPECT_EQ("3", ValueOf(decoder, "m"));
    EXPECT_EQ("a\nb\"c\\d/e\xC3\xA9\xF0\x9F\x98\x80", ValueOf(decoder, "e"));
    EXPECT_EQ("empty name", ValueOf(decoder, ""));
    EXPECT_TRUE(decoder.GetArrayElements().empty());

    EXPECT_TRUE(PythonAgrees(text, decoder, {"a", "b", "f", "t", "z", "o", "l", "m", "e", ""}));
}

TEST(JasonDecoderTest, NumbersKeepTheirOwnText)
{
    // The text starts with a UTF-8 byte order mark, which must be skipped. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, and 12345678901234567890 exceeds a signed 64-bit
    // integer, so either would change if numbers were converted instead of kept as text.
    CJasonDecoder decoder(
        "\xEF\xBB\xBF{\"id\": 9007199254740993 ,\"f\":0.10,\"e\":1e2,\"n\":{ \"id\" : 12345678901234567890 },\"s\":\"1 2\"}");
    EXPECT_EQ("9007199254740993", ValueOf(decoder, "id"));
    EXPECT_EQ("0.10", ValueOf(decoder, "f"));
    EXPECT_EQ("1e2", ValueOf(decoder, "e"));
    EXPECT_EQ(R"({"id":12345678901234567890})", ValueOf(decoder, "n"));
    EXPECT_EQ("1 2", ValueOf(decoder, "s"));
    int value = 0;
    decoder.GetValue("e", value);
    EXPECT_EQ(1, value) << "the integer the text begins with";

    // The bare 0.10 is not an object and yields no element. The brackets and the escaped quote
    // inside "s" must not upset the search for the end of the object.
    CJasonDecoder array(R"([ {"id" : 9007199254740993, "s":" { [ \" "}, 0.10, {"f":0.10}])");
    const std::vector<std::string> elements(array.GetArrayElements().begin(), array.GetArrayElements().end());
    EXPECT_EQ((std::vector<std::string>{R"({"id":9007199254740993,"s":" { [ \" "})", R"({"f":0.10})"}), elements);
}

TEST(JasonDecoderTest, ArrayGivesItsObjectsWhole)
{
    CJasonDecoder decoder(R"(  [{"a":1}, {"b":{"c":"}"}}, 3, "s", {}])");
    const std::vector<std::string> elements(decoder.GetArrayElements().begin(), decoder.GetArrayElements().end());
    EXPECT_EQ((std::vector<std::string>{R"({"a":1})", R"({"b":{"c":"}"}})", "{}"}), elements);
    EXPECT_EQ("<absent>", ValueOf(decoder, "a"));

    // ParseArray appends: three elements from the constructor plus one make four. The refused
    // object below leaves that count as it was.
    EXPECT_EQ(RV_OK, decoder.ParseArray(R"([{"d":4}])"));
    EXPECT_EQ(4u, decoder.GetArrayElements().size());
    EXPECT_EQ(RV_ERROR_INVALID_ARG, decoder.ParseArray(R"({"d":4})"));
    EXPECT_EQ(4u, decoder.GetArrayElements().size());
}

TEST(JasonDecoderTest, LaterParsesAddAndOverwrite)
{
    CJasonDecoder decoder;
    // The last duplicate wins within one text, so "a" ends as 3, and a later parse replaces "b"
    // but keeps "a".
    EXPECT_EQ(RV_OK, decoder.Parse(R"({"a":"1","b":"2","a":"3"})"));
    EXPECT_EQ(RV_OK, decoder.Parse(R"({"b":"4","c":"5"})"));
    EXPECT_EQ("3", ValueOf(decoder, "a"));
    EXPECT_EQ("4", ValueOf(decoder, "b"));
    EXPECT_EQ("5", ValueOf(decoder, "c"));
}

TEST(JasonDecoderTest, IntegerValues)
{
    // Conversion reads leading digits and keeps the low 32 bits: 4294967297 is 2^32 + 1 and gives
    // 1, 2.9 gives 2, 1e30 stops at the "e" and gives 1, and text without digits gives 0.
    CJasonDecoder decoder(R"({"b":2,"n":"-17","w":4294967297,"f":2.9,"s":"abc","big":1e30})");
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"b", 2}, {"n", -17}, {"w", 1}, {"f", 2}, {"s", 0}, {"big", 1}};
    for (const auto& c : cases) {
        // No case expects 99, so a value left unwritten would show up.
        int value = 99;
        EXPECT_EQ(RV_OK, decoder.GetValue(c.key, value));
        EXPECT_EQ(c.expected, value) << c.key;
    }
    int untouched = 99;
    EXPECT_EQ(RV_OK, decoder.GetValue("missing", untouched));
    EXPECT_EQ(99, untouched);
}

// Malformed, oversized and hostile texts are refused whole: nothing is
// stored, nothing aborts, and deep nesting never reaches the stack's end.
TEST(JasonDecoderTest, RefusesWhatIsNotOneObjectOrArray)
{
    const std::string deepArrays(200000, '[');
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i) {
        deepObjects += R"({"a":)";
    }
    // Well formed apart from its length: the six characters before the filler and two after it put
    // it eight over kMaxTextSize.
    const std::string oversized = R"({"a":")" + std::string(CJasonDecoder::kMaxTextSize, 'x') + "\"}";
    // Some entries hold a complete member or element before the fault, such as the one with
    // trailing text, so they show that nothing read earlier is kept.
    const std::vector<std::string> refused = {
        R"({"a")",           R"({"a":)",          R"({"a" 1})",    R"({"a":"x"} trailing)",
        R"({"a":"x\q"})",    R"({"a":"\ud800"})", R"("string")",   "5",
        "[{\"a\":1},",        deepArrays,      deepObjects,
        oversized,
    };
    for (const std::string& text : refused) {
        CJasonDecoder decoder;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, decoder.Parse(text)) << text.substr(0, 40);
        EXPECT_EQ("<absent>", ValueOf(decoder, "a")) << text.substr(0, 40);
        EXPECT_TRUE(decoder.GetArrayElements().empty());
    }
    // Blank text counts as nothing to parse and succeeds, unlike the refused texts above.
    for (const char* blank : {"", "   ", " \t\r\n"}) {
        CJasonDecoder decoder;
        EXPECT_EQ(RV_OK, decoder.Parse(blank));
    }
}
