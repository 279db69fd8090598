/*
 * Checks with one table that the left, right and two-sided trims, given CIsSpace, remove spaces
 * but keep tabs and line ends, and leave text made only of spaces as it is.
 */
#include "base/trim_string.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimString, TrimsSpacesOnlyAndLeavesBlankOnlyText)
{
    struct {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } const cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"\ta ", "\ta ", "\ta", "\ta"},
        {"   ", "   ", "   ", "   "},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
        {" a\r\n", "a\r\n", " a\r\n", "a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The functions edit their argument in place, so each gets its own copy.
        std::string left(c.text), right(c.text), both(c.text);
        LTrimString(CIsSpace(), left);
        RTrimString(CIsSpace(), right);
        TrimString(CIsSpace(), both);
        EXPECT_EQ(c.left, left);
        EXPECT_EQ(c.right, right);
        EXPECT_EQ(c.both, both);
    }
}

}  // namespace
