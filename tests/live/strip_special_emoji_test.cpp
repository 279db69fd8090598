/*
 * Runs the name and text strippers over the same inputs, which cover whole, paired, lone and
 * cut-off sequences; the name form puts '*' where the text form puts "[Emoji]".
 */
#include "live/strip_special_emoji.h"

#include <gtest/gtest.h>

TEST(StripSpecialEmojiTest, MarksOnlyCharactersOutsideTheBasicPlane)
{
    struct Case
    {
        const char* what;
        std::string in;
        std::string name;
    };
    // Literals such as "\x80" "b" are split because a hex escape would otherwise take the 'b' as
    // another digit.
    const Case cases[] = {
        {"plain", "Ann Lee", "Ann Lee"},
        {"Hangul and CJK stay", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE6\x97\xA5", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE6\x97\xA5"},
        {"last Hangul before the surrogates", "\xED\x9F\xBB", "\xED\x9F\xBB"},
        {"4-byte emoji", "a\xF0\x9F\x98\x80" "b", "a*b"},
        {"two emoji in a row", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D", "**"},
        {"surrogate pair", "a\xED\xA0\xBD\xED\xB8\x80" "b", "a*b"},
        {"lone surrogate", "a\xED\xA0\xBD" "b", "a*b"},
        {"emoji cut by the end", "a\xF0\x9F", "a*"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameStripSpecialEmoji(c.in), c.name) << c.what;
        std::string text = c.name;
        // Derives the text form from the name form, "a*b" to "a[Emoji]b"; the step of 7 skips the
        // inserted word. This needs inputs without a '*' of their own.
        for (size_t pos = text.find('*'); pos != std::string::npos; pos = text.find('*', pos + 7))
            text.replace(pos, 1, "[Emoji]");
        EXPECT_EQ(TextStripSpecialEmoji(c.in), text) << c.what;
    }
}
