// String helpers and host addresses.
#include <gtest/gtest.h>

#include "base/util_api.h"

TEST(UtilApiStringTest, GetLastSubStrNoCase)
{
    // "Proxy" occurs at offset 7 and again at 21, and ".pac" starts at 26. The search ignores case
    // and returns the last match as a pointer into the text itself.
    const char* text = "http://Proxy.example/PROXY.pac";
    EXPECT_EQ(text + 21, CUtilAPI::GetLastSubStrNoCase(text, "proxy"));
    EXPECT_EQ(text, CUtilAPI::GetLastSubStrNoCase(text, "HTTP"));
    EXPECT_EQ(text + 26, CUtilAPI::GetLastSubStrNoCase(text, ".PAC"));
    EXPECT_EQ(nullptr, CUtilAPI::GetLastSubStrNoCase(text, "socks"));
    EXPECT_EQ(nullptr, CUtilAPI::GetLastSubStrNoCase(text, ""));
    EXPECT_EQ(nullptr, CUtilAPI::GetLastSubStrNoCase(nullptr, "a"));
    EXPECT_EQ(nullptr, CUtilAPI::GetLastSubStrNoCase("ab", "abc"));
}

TEST(UtilApiStringTest, CopyString)
{
    EXPECT_EQ(nullptr, CUtilAPI::CopyString(nullptr));
    const char* text = "copy me";
    char* copy = CUtilAPI::CopyString(text);
    EXPECT_STREQ(text, copy);
    EXPECT_NE(text, copy);
    // The copy is allocated with new[] and belongs to the caller.
    delete[] copy;
}

TEST(UtilApiStringTest, GetIPValue)
{
    // The first octet goes into the top byte: 192 is C0, 168 is A8, then 01 and 02. Anything after
    // the fourth part is ignored, and fewer than four parts give 0, as do empty and null text.
    const std::pair<const char*, DWORD> cases[] = {
        {"192.168.1.2", 0xC0A80102u},
        {"10.0.0.1.5", 0x0A000001u},
        {"1.2.3", 0u},
        {"256.1.1.1", 0x00010101u},
        {"", 0u},
        {nullptr, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, CUtilAPI::GetIPValue(c.first)) << (c.first ? c.first : "null");
    }
}

TEST(UtilApiStringTest, FixedAnswers)
{
    std::string out = "untouched";
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, CUtilAPI::GetMacAddress(out));
    // A call that is not implemented leaves the output string alone.
    EXPECT_EQ("untouched", out);
    EXPECT_EQ(0, CUtilAPI::InitBoxEnv());
}
