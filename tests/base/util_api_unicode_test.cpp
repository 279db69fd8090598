// UTF-8 conversions (checked against python3) and XML characters.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "base/util_api.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Assertion lines name the file that wrote them; other threads may log too.
const char kOwnAssertion[] = "util_api_unicode.cpp:";

}  // namespace

TEST(UtilApiUnicodeTest, AgreesWithPython)
{
    // The fixed seed makes every run test the same codes.
    std::mt19937 random(12345);
    std::vector<DWORD> codes;
    // Every length of the standard range, then any scalar value.
    for (DWORD top : {0x7Fu, 0x7FFu, 0xFFFFu, 0x10FFFFu}) {
        for (int i = 0; i < 250; ++i) {
            // Each range starts at 0, and its top is the largest value that one, two, three or
            // four bytes can hold in standard UTF-8.
            codes.push_back(random() % (top + 1));
        }
    }
    for (DWORD& code : codes) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            // Moves D800..DFFF down to D000..D7FF, just below the surrogates, so the number of
            // codes stays the same.
            code -= 0x800;  // python does not encode surrogates
        }
    }
    std::string numbers;
    for (DWORD code : codes) {
        numbers += std::to_string(code) + " ";
    }
    TempFolder folder;
    WriteWholeFile(folder / "codes", numbers);
    std::string expected;
    ASSERT_TRUE(RunProgram({"python3", "-c",
                            "import sys\n"
                            "codes = open(sys.argv[1]).read().split()\n"
                            "print(''.join(chr(int(c)) for c in codes).encode('utf-8').hex())",
                            folder / "codes"},
                           &expected));

    std::string text;
    ASSERT_TRUE(CUtilAPI::Unicode2UTF8(codes.data(), static_cast<int>(codes.size()), text));
    // python's print ends its output with a line end, which Hex does not add.
    EXPECT_EQ(expected, Hex(text) + "\n");
    EXPECT_TRUE(CUtilAPI::IsLegalUTF8(text, FALSE));

    // Five spare places show that the result is the number of characters found, not the size of
    // the buffer. They are cut off again before the comparison.
    std::vector<DWORD> back(codes.size() + 5);
    // A null buffer of size 0 only counts the characters, so a caller can learn the size it needs
    // first.
    EXPECT_EQ(static_cast<int>(codes.size()), CUtilAPI::UTF82Unicode(text, nullptr, 0));
    ASSERT_EQ(static_cast<int>(codes.size()), CUtilAPI::UTF82Unicode(text, back.data(), static_cast<int>(back.size())));
    back.resize(codes.size());
    EXPECT_EQ(codes, back);
    // A smaller buffer limits the conversion to its size, and the count returned is what was
    // stored.
    EXPECT_EQ(10, CUtilAPI::UTF82Unicode(text, back.data(), 10));
}

TEST(UtilApiUnicodeTest, SixByteFormBeyondUnicode)
{
    // Four bytes carry 21 bits, so 0x200000 is the first value that needs five. Six bytes carry 31
    // bits, which 0x7FFFFFFF fills completely.
    const struct
    {
        DWORD code;
        std::string bytes;
    } cases[] = {
        {0x20AC, "\xE2\x82\xAC"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0xD800, "\xED\xA0\x80"},  // surrogates are encoded like any value
    };
    for (const auto& c : cases) {
        BYTE out[6];
        // len is the room in the buffer on the way in and the number of bytes written on the way
        // out, so it must be set again before each call.
        int len = sizeof(out);
        CUtilAPI::Unicode2UTF8(c.code, out, len);
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), len)) << c.code;
        DWORD code = 0;
        CUtilAPI::UTF82Unicode(out, len, code);
        EXPECT_EQ(c.code, code);
        // The first byte alone must give the same length that the encoder used.
        EXPECT_EQ(len, CUtilAPI::GetUTF8Len(out[0]));
    }

    LogCapture capture;
    BYTE out[6];
    int len = sizeof(out);
    // This value needs 32 bits, one more than the longest form can hold.
    CUtilAPI::Unicode2UTF8(0x80000000, out, len);
    EXPECT_EQ(0, len);
    len = 3;
    CUtilAPI::Unicode2UTF8(0x41, out, len);  // too little room: nothing written
    EXPECT_EQ(0, len);
    len = 6;
    CUtilAPI::Unicode2UTF8(0x41, nullptr, len);
    EXPECT_EQ(0, len);
    DWORD code = 5;
    // Seven bytes are more than any single character can have, so the code is reset to 0.
    CUtilAPI::UTF82Unicode(out, 7, code);
    EXPECT_EQ(0u, code);
    // One assertion for each refused call above: the value too large, the buffer too small, the
    // null buffer and the length of 7.
    EXPECT_EQ(4u, capture.Count(kOwnAssertion));

    // In an array a value that cannot be encoded is left out and the rest still converts, with
    // success reported. Only a null array or a count of 0 makes the call fail.
    const DWORD skipped[] = {0x41, 0x80000000, 0x42};
    std::string text;
    EXPECT_TRUE(CUtilAPI::Unicode2UTF8(skipped, 3, text));
    EXPECT_EQ("AB", text);
    EXPECT_FALSE(CUtilAPI::Unicode2UTF8(nullptr, 3, text));
    EXPECT_FALSE(CUtilAPI::Unicode2UTF8(skipped, 0, text));
}

TEST(UtilApiUnicodeTest, LeadBytesAndBrokenText)
{
    // Bytes of the form 10xxxxxx cannot start a character and give -1. 0xFE, which is no lead byte
    // in any form, is still answered with 6.
    const std::pair<BYTE, int> leads[] = {{0x41, 1}, {0x80, -1}, {0xBF, -1}, {0xC3, 2}, {0xE2, 3},
                                          {0xF0, 4}, {0xF8, 5},  {0xFC, 6},  {0xFE, 6}};
    for (const auto& l : leads) {
        EXPECT_EQ(l.second, CUtilAPI::GetUTF8Len(l.first)) << int(l.first);
    }

    LogCapture capture;
    DWORD codes[8] = {};
    // A stray continuation byte counts as one character; a cut-off last
    // character ends the walk with what it has.
    EXPECT_EQ(3, CUtilAPI::UTF82Unicode(std::string("a\x80\xE2\x82"), codes, 8));
    EXPECT_EQ(0x61u, codes[0]);
    EXPECT_EQ(0x80u, codes[1]);
    // The cut-off character is built from the two bytes present: 0xE2 contributes 2, shifted left
    // by six bits to 0x80, and 0x82 adds 2, giving 0x82.
    EXPECT_EQ(0x82u, codes[2]);
    EXPECT_EQ(1u, capture.Count(kOwnAssertion));
    EXPECT_EQ(0, CUtilAPI::UTF82Unicode(std::string(), codes, 8));
    EXPECT_EQ(3, CUtilAPI::UTF82Unicode(std::string("\xC3\xA9\xC3\xA9\xC3\xA9"), nullptr, 0));
}

TEST(UtilApiUnicodeTest, Legality)
{
    // With noControls set a tab is refused, but line ends are accepted. Five-byte characters pass
    // and six-byte ones do not, although Unicode2UTF8 can write both. Every byte after the lead
    // must be a continuation byte, which 0x41 is not.
    const struct
    {
        std::string text;
        BOOL noControls;
        BOOL legal;
    } cases[] = {
        {"\xC3\xA9", TRUE, TRUE},
        {"\x80", FALSE, FALSE},
        {"\xE2\x82", FALSE, FALSE},
        {"a\tb", TRUE, FALSE},
        {"a\tb", FALSE, TRUE},
        {"a\r\nb", TRUE, TRUE},
        {"\xF8\x88\x80\x80\x80", FALSE, TRUE},
        {"\xFC\x84\x80\x80\x80\x80", FALSE, FALSE},
        {"\xE2\x41\x82", FALSE, FALSE},
        {"", TRUE, TRUE},
    };
    for (const auto& c : cases) {
        // The text is shown as hex because many rows are not printable.
        EXPECT_EQ(c.legal, CUtilAPI::IsLegalUTF8(c.text, c.noControls)) << Hex(c.text);
    }
}

TEST(UtilApiUnicodeTest, XmlCharacters)
{
    // The rows sit at the edges of the ranges XML allows, such as D7FF against D800 and FFFD
    // against FFFE. The check is stricter than XML itself: 0x2194, 0x24C2 and 0x1F600 lie inside
    // those ranges but are refused.
    const std::pair<DWORD, BOOL> chars[] = {
        {0x9, TRUE},      {0x1F, FALSE},   {0x41, TRUE},     {0x2194, FALSE},   {0x24C2, FALSE},
        {0xD7FF, TRUE},   {0xD800, FALSE}, {0xFFFD, TRUE},   {0xFFFE, FALSE},   {0x10000, TRUE},
        {0x1F600, FALSE}, {0x1F6C6, TRUE}, {0x10FFFF, TRUE}, {0x110000, FALSE},
    };
    for (const auto& c : chars) {
        EXPECT_EQ(c.second, CUtilAPI::IsValidXMLChar(c.first)) << std::hex << c.first;
    }
    EXPECT_TRUE(CUtilAPI::IsEmoji(0x1F680));
    EXPECT_FALSE(CUtilAPI::IsEmoji(0x1F6C6));

    LogCapture capture;
    // Each byte of a refused character becomes one space, so the text keeps its length: the
    // four-byte emoji turns into four spaces, the control character into one.
    const std::pair<std::string, std::string> replaced[] = {
        {"a\xF0\x9F\x98\x80z", "a    z"},  // an emoji
        {"a\x01\xC3\xA9", "a \xC3\xA9"},   // a control character
        {"ok\xE2", "ok\xE2"},              // a cut-off end stays
        {"", ""},
    };
    for (const auto& r : replaced) {
        std::string text = r.first;
        // The text is changed in place, so each row works on a copy.
        CUtilAPI::UnLegalXMLUTF82Space(text);
        EXPECT_EQ(Hex(r.second), Hex(text));
    }
}
