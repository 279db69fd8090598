/*
 * Checks two static functions of IAuthenticator: one makes an authenticator from a scheme name,
 * the other cuts the scheme name out of a challenge. The factory wants the name alone, as the
 * second function returns it, and gives null for a whole challenge. No credentials are generated
 * here, so the authenticators are seen in their starting state, at step 0.
 */
#include "http/authenticator.h"

#include <gtest/gtest.h>

#include <string>

#include "base/smart_pointer.h"

namespace {

TEST(AuthenticatorTest, PicksTheSchemeByItsWholeNameInAnyCase)
{
    const struct
    {
        const char* scheme;
        const char* picked;  // null: no authenticator
    } cases[] = {
        {"Basic", "Basic"},   {"bAsIc", "Basic"}, {"BASIC", "Basic"},   {"Digest", "Digest"}, {"dIGEST", "Digest"},
        {"NTLM", nullptr},    {"", nullptr},      {"Basic realm=\"x\"", nullptr},  {"Bas", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        CSmartPointer<IAuthenticator> authenticator(IAuthenticator::GetAuthenticatorFromScheme(c.scheme));
        // Where null is expected the case ends here, as the checks below would go through the null
        // pointer.
        if (!c.picked) {
            EXPECT_EQ(nullptr, authenticator.Get());
            continue;
        }
        ASSERT_NE(nullptr, authenticator.Get());
        EXPECT_STREQ(c.picked, authenticator->GetAuthenticateScheme());
        EXPECT_EQ(0, authenticator->GetAuthStep());
        EXPECT_FALSE(authenticator->HaveAuthenticateComplete());
        EXPECT_FALSE(authenticator->AllowFirstTryWithoutUserName());
        EXPECT_EQ(std::string(c.picked) == "Basic", authenticator->AreCredentialsReusable() == TRUE)
            << "only Basic credentials are reused";
    }
}

TEST(AuthenticatorTest, TheSchemeOfAChallengeIsTheTextBeforeItsFirstBlank)
{
    EXPECT_EQ("Digest", IAuthenticator::GetSchemeFromChallenge("Digest realm=\"a b\", nonce=\"n\""));
    EXPECT_EQ("Basic", IAuthenticator::GetSchemeFromChallenge("Basic"));
    // The first blank is the first character here, so the text before it is empty: leading blanks
    // are not skipped.
    EXPECT_EQ("", IAuthenticator::GetSchemeFromChallenge(" Basic realm=x"));
    EXPECT_EQ("", IAuthenticator::GetSchemeFromChallenge(""));
}

}  // namespace
