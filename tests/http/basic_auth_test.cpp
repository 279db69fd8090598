/*
 * Checks what CBasicAuth answers to a challenge, which input leaves the answer empty, and what
 * reaches the log. One authenticator answers a single call of GenerateCredentials, so BasicAnswer
 * makes a new one each time. The tests of the step count and of null arguments make their own,
 * because they need the object or the arguments in hand.
 */
#include "http/basic_auth.h"

#include <gtest/gtest.h>

#include <string>

#include "base/smart_pointer.h"
#include "tests/http/fake_http_client.h"
#include "tests/support/log_capture.h"

namespace {

std::string BasicAnswer(const char* challenge, const char* user, const char* password)
{
    FakeHttpClient channel("http://127.0.0.1/");
    CSmartPointer<IAuthenticator> basic(new CBasicAuth());
    return basic->GenerateCredentials(&channel, challenge, user, password);
}

TEST(BasicAuthTest, AnswersWithTheBase64OfUserAndPassword)
{
    // RFC 7617's example, and the shortest pair.
    EXPECT_EQ("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", BasicAnswer("Basic realm=\"WallyWorld\"", "Aladdin", "open sesame"));
    // A null password counts as an empty one, and the bare scheme name is challenge enough: the
    // realm is not needed.
    EXPECT_EQ("Basic YTo=", BasicAnswer("Basic", "a", nullptr));
    EXPECT_EQ("Basic YTo=", BasicAnswer("basic realm=x", "a", ""));
}

TEST(BasicAuthTest, MakesNothingWithoutAUserOrForAnotherScheme)
{
    EXPECT_EQ("", BasicAnswer("Basic realm=x", "", "secret"));
    EXPECT_EQ("", BasicAnswer("Basic realm=x", nullptr, "secret"));
    EXPECT_EQ("", BasicAnswer("Digest realm=x", "a", "secret"));
    // The start of the scheme's name is not taken for the scheme.
    EXPECT_EQ("", BasicAnswer("Basi", "a", "secret"));
}

TEST(BasicAuthTest, AllowsOneStepEvenWhenItMadeNothing)
{
    FakeHttpClient channel("http://127.0.0.1/");
    CSmartPointer<IAuthenticator> basic(new CBasicAuth());
    EXPECT_EQ("", basic->GenerateCredentials(&channel, "Basic", "", "p"));
    EXPECT_TRUE(basic->HaveAuthenticateComplete());
    EXPECT_EQ(1, basic->GetAuthStep());

    // The capture begins after the first call, so the line counted is the second call's. This time
    // there is a user, so it is the used-up step that leaves the answer empty.
    LogCapture log;
    EXPECT_EQ("", basic->GenerateCredentials(&channel, "Basic", "a", "p"));
    EXPECT_EQ(1u, log.Count("!HaveAuthenticateComplete()"));
    EXPECT_EQ(1, basic->GetAuthStep());
}

TEST(BasicAuthTest, RefusesANullChannelOrChallenge)
{
    FakeHttpClient channel("http://127.0.0.1/");
    LogCapture log;
    EXPECT_EQ("", CSmartPointer<IAuthenticator>(new CBasicAuth())->GenerateCredentials(nullptr, "Basic", "a", "p"));
    EXPECT_EQ("", CSmartPointer<IAuthenticator>(new CBasicAuth())->GenerateCredentials(&channel, nullptr, "a", "p"));
    EXPECT_EQ(2u, log.Count("aChannel && aChallenge"));
}

TEST(BasicAuthTest, LogsNeitherUserNorPassword)
{
    LogCapture log;
    // Shows that an answer was really made; otherwise the zero counts below would prove nothing.
    EXPECT_NE("", BasicAnswer("Basic realm=x", "zebulon", "hunter2"));
    EXPECT_EQ(0u, log.Count("zebulon"));
    EXPECT_EQ(0u, log.Count("hunter2"));
    EXPECT_EQ(0u, log.Count("emVidWxvbjpodW50ZXIy"));
}

}  // namespace
