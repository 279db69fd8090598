// MD5, Base64 and URL encoding, checked against md5sum, base64 and python3.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "base/util_api.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// The result points into the string, so it is valid only while that string lives; a temporary
// lasts until the end of the full call expression.
const BYTE* Bytes(const std::string& text)
{
    return reinterpret_cast<const BYTE*>(text.data());
}

// Inputs of every byte value, from empty to 70 KB, around the block sizes
// of MD5 (64) and Base64 (3).
std::vector<std::string> RandomInputs()
{
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(20261213);
    std::vector<std::string> inputs;
    // MD5 appends at least 9 bytes, a marker and the 8-byte length. 55 bytes therefore just fill
    // one 64-byte block (55 + 9 = 64), while 56 spill into a second; 119 and 120 are the same edge
    // one block later.
    for (size_t size : {0, 1, 2, 3, 4, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 4097, 70000, 71680}) {
        std::string data(size, '\0');
        for (char& c : data) {
            c = static_cast<char>(random() & 0xff);
        }
        inputs.push_back(data);
    }
    return inputs;
}

// What the program printed; empty when it failed.
std::string Output(const std::vector<std::string>& args)
{
    std::string out;
    // A failure is recorded but does not stop the caller, which is why the number of lines is
    // asserted before they are indexed.
    EXPECT_TRUE(RunProgram(args, &out)) << args[0];
    return out;
}

// getline drops the line ends and gives no extra entry after the last one, so the number of
// entries equals the number of lines printed.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(UtilApiEncodingTest, AgreesWithTheSystemTools)
{
    TempFolder folder;
    const std::vector<std::string> inputs = RandomInputs();
    std::vector<std::string> files;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The file order follows the input order, so line i of a tool's output belongs to input i.
        files.push_back(folder / ("in" + std::to_string(i)));
        WriteWholeFile(files.back(), inputs[i]);
    }
    std::vector<std::string> md5sum = {"md5sum"};
    md5sum.insert(md5sum.end(), files.begin(), files.end());
    // quote_plus is adjusted to the form URLEncode produces: '*' stays as it is and '~', which
    // python leaves alone, becomes %7E. The empty file still prints an empty line, which keeps the
    // line count equal to the number of inputs.
    std::vector<std::string> quotePlus = {"python3", "-c",
                                          "import sys, urllib.parse\n"
                                          "for name in sys.argv[1:]:\n"
                                          "    data = open(name, 'rb').read()\n"
                                          "    print(urllib.parse.quote_plus(data, safe='*').replace('~', '%7E'))"};
    quotePlus.insert(quotePlus.end(), files.begin(), files.end());
    const std::vector<std::string> sums = SplitLines(Output(md5sum));
    const std::vector<std::string> quoted = SplitLines(Output(quotePlus));
    ASSERT_EQ(inputs.size(), sums.size());
    ASSERT_EQ(inputs.size(), quoted.size());

    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& data = inputs[i];
        std::string hex;
        CUtilAPI::HexMD5(Bytes(data), static_cast<unsigned>(data.size()), hex);
        // An md5sum line starts with the 32 hex digits, followed by the file name.
        EXPECT_EQ(sums[i].substr(0, 32), hex) << data.size();

        std::string base64;
        CUtilAPI::Base64Encoder(Bytes(data), static_cast<DWORD>(data.size()), base64);
        // -w0 turns off line wrapping, and with it the final line end, so the output can be
        // compared as it stands.
        EXPECT_EQ(Output({"base64", "-w0", files[i]}), base64) << data.size();
        std::string decoded;
        CUtilAPI::Base64Decoder(base64.c_str(), decoded);
        EXPECT_EQ(data, decoded) << data.size();

        std::string url = "untouched";
        // Empty input is refused and the output string is left alone, so there is nothing to
        // decode and the rest of the round is skipped.
        if (data.empty()) {
            EXPECT_EQ(RV_ERROR_FAILURE, CUtilAPI::URLEncode(Bytes(data), 0, url));
            EXPECT_EQ("untouched", url);
            continue;
        }
        // URLEncode appends when no byte needs changing, so a short input of plain characters
        // would otherwise end up behind "untouched".
        url.clear();
        EXPECT_EQ(RV_OK, CUtilAPI::URLEncode(Bytes(data), static_cast<unsigned>(data.size()), url));
        EXPECT_EQ(quoted[i], url) << data.size();
        EXPECT_EQ(RV_OK, CUtilAPI::URLDecode(url.c_str(), decoded));
        EXPECT_EQ(data, decoded) << data.size();
    }
}

TEST(UtilApiEncodingTest, MD5InPiecesAndIntoTheSharedBuffer)
{
    std::string data(164, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 13);
    }
    // The pieces meet the block edge in different ways: 1 byte is held back, 63 more complete the
    // first 64-byte block, and the last 100 hold one whole block and a rest of 36. The digest must
    // equal the one made in a single call.
    CUtilAPI::MD5_CTX ctx;
    CUtilAPI::MD5Init(&ctx);
    CUtilAPI::MD5Update(&ctx, Bytes(data), 1);
    CUtilAPI::MD5Update(&ctx, Bytes(data) + 1, 63);
    CUtilAPI::MD5Update(&ctx, Bytes(data) + 64, 100);
    CUtilAPI::MD5Final(&ctx);

    BYTE whole[16];
    // When the caller supplies a buffer, MD5 fills it and returns that same pointer.
    EXPECT_EQ(whole, CUtilAPI::MD5(Bytes(data), 164, whole));
    EXPECT_EQ(0, memcmp(whole, ctx.digest, 16));
    // Without a buffer the result lies in storage that MD5 provides, and the caller does not free
    // it.
    const BYTE* shared = CUtilAPI::MD5(Bytes(data), 164, nullptr);
    EXPECT_EQ(0, memcmp(whole, shared, 16));

    std::string hex;
    CUtilAPI::HexMD5(Bytes(std::string("abc")), 3, hex);
    // The well-known MD5 test value for "abc" ties the result to the standard without any outside
    // tool.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex);
}

TEST(UtilApiEncodingTest, Base64Edges)
{
    std::string out = "old";
    CUtilAPI::Base64Encoder(nullptr, 0, out);
    // Empty input still clears what the string held before.
    EXPECT_EQ("", out);
    CUtilAPI::Base64Encoder(Bytes(std::string("M")), 1, out);
    // 'M' is 0x4D, or 01001101. Its first six bits, 010011, are 19, which is 'T'; the remaining
    // 01, filled up with zeros, is 16, which is 'Q'. Two '=' complete the group of four.
    EXPECT_EQ("TQ==", out);

    const std::pair<const char*, std::string> decodings[] = {
        {" \tTWFu", "Man"},    // leading blanks and tabs are skipped
        {"TWFu TWFu", "Man"},  // the blank ends the text
        {"TWE=", "Ma"},        // padding is not counted
        {"TWE", "Ma"},         // nor needed
        {"TQ", "M"},          {"", ""}, {"!TWFu", ""},
    };
    // The string is reused from row to row, so each decoding must replace the earlier text. The
    // last row begins with a character outside the alphabet, which ends the text before anything
    // is decoded.
    for (const auto& d : decodings) {
        CUtilAPI::Base64Decoder(d.first, out);
        EXPECT_EQ(d.second, out) << d.first;
    }
}

TEST(UtilApiEncodingTest, URLEncodeAndDecodeEdges)
{
    std::string out;
    EXPECT_EQ(RV_OK, CUtilAPI::URLEncode(Bytes(std::string("a b")), 3, out));
    EXPECT_EQ("a+b", out);
    // A byte with its top bit set must give exactly two hex digits, with no sign extension.
    const BYTE high = 0xE4;
    EXPECT_EQ(RV_OK, CUtilAPI::URLEncode(&high, 1, out));
    EXPECT_EQ("%E4", out);
    out = "prefix-";
    EXPECT_EQ(RV_OK, CUtilAPI::URLEncode(Bytes(std::string("plain")), 5, out));
    EXPECT_EQ("prefix-plain", out);  // nothing to change: appended
    EXPECT_EQ(RV_ERROR_FAILURE, CUtilAPI::URLEncode(nullptr, 3, out));

    // %41 is 'A' and %4a is 'J'. A complete but invalid escape stays in the text, whereas an
    // incomplete one at the end is lost.
    const std::pair<const char*, std::string> decodings[] = {
        {"a+b%41%4a", "a bAJ"},  // either case of hex digit
        {"ab%4", "ab"},          // a cut-off escape is dropped
        {"ab%", "ab"},
        {"100%zz", "100%zz"},  // not an escape
    };
    for (const auto& d : decodings) {
        EXPECT_EQ(RV_OK, CUtilAPI::URLDecode(d.first, out));
        EXPECT_EQ(d.second, out) << d.first;
    }
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::URLDecode(nullptr, out));
}

TEST(UtilApiEncodingTest, GetURLParameter)
{
    // A name counts only at the start or after '?', '&' or '/', so "xid" does not match "id", and
    // it must be followed by '='. An empty value is reported as found, yet the output keeps its
    // old text; callers must not take RV_OK as proof that it was written.
    const struct
    {
        const char* url;
        const char* name;
        int rv;
        const char* value;
    } cases[] = {
        {"a?xid=1&id=2", "id", RV_OK, "2"},
        {"id=5", "id", RV_OK, "5"},
        {"a&id=", "id", RV_OK, "untouched"},
        {"http://h/p/id=7&x=1", "id", RV_OK, "7"},
        {"a?xid=1", "id", RV_ERROR_NOT_FOUND, "untouched"},
        {"a?id", "id", RV_ERROR_NOT_FOUND, "untouched"},
    };
    for (const auto& c : cases) {
        std::string value = "untouched";
        EXPECT_EQ(c.rv, CUtilAPI::GetURLParameter(c.url, c.name, value)) << c.url;
        EXPECT_EQ(c.value, value) << c.url;
    }
}
