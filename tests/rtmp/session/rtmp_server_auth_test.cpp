/*
 * Plays made-up refusal texts to the client's RTMP login, with no server involved, and checks what
 * it would send back. The tests set credentials, hand a refusal to OnConnectError and read the
 * answer from GetParams as a query text; 0 means there is an answer, RV_ERROR_FAILURE that there
 * is none. The object remembers having answered, so the order of calls on one object matters and
 * an independent attempt needs a new one.
 */
#include "rtmp/session/rtmp_server_auth.h"

#include <gtest/gtest.h>

#include "tests/support/rtmp_test_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"

namespace {

constexpr char kNeedAuth[] = "[ AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ] : ";
constexpr char kChallenge[] = "[ AccessManager.Reject ] : [ authmod=adobe ] : "
                              "?reason=needauth&user=u&salt=s&challenge=c&opaque=o";

// The value of key in a "?k=v&k=v" text.
std::string QueryValue(const std::string& query, const std::string& key)
{
    // The separator is part of the search, so that nonce is not found inside cnonce.
    for (const char* separator : {"?", "&"}) {
        const size_t start = query.find(separator + key + "=");
        if (start != std::string::npos) {
            // In "?authmod=adobe&user=u" the match for user is at 14, so its value starts at 14 +
            // 4 + 2 = 20. Without a further '&' the count is huge and substr stops at the end of
            // the text.
            const size_t value = start + key.size() + 2;
            return query.substr(value, query.find('&', value) - value);
        }
    }
    // Keeps a missing key apart from one with an empty value.
    return "<none>";
}

} // namespace

TEST(RtmpServerAuthTest, RefusalsThatCannotBeAnswered)
{
    struct Case
    {
        const char* user;
        const char* password;
        const char* description;
        const char* logged;
    };
    const Case cases[] = {
        {"u", "pw", "[ NetConnection.Connect.Rejected ]", "Unknown connect error (unsupported authentication method?)"},
        {"", "", kNeedAuth, "No credentials set. description="},
        {"u", "", "authmod=llnw ?reason=needauth&nonce=n", "No credentials set. description="},
        {"u", "pw", "authmod=adobe ?reason=authfailed", "Incorrect username/password. description="},
        {"u", "pw", "authmod=adobe ?reason=nosuchuser", "Incorrect username. description="},
        {"u", "pw", "authmod=adobe code=500", "No auth parameters found. description="},
        {"u", "pw", "authmod=adobex ?reason=needauth&nonce=n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        LogCapture log;
        CRtmpServerAuth auth;
        auth.SetCredentials(c.user, c.password);
        EXPECT_EQ(RV_ERROR_FAILURE, auth.OnConnectError(c.description, "live"));
        EXPECT_EQ(std::string(), auth.GetParams());
        // The adobex row names no log text: only the failure and the empty parameters are checked
        // for it.
        if (*c.logged) {
            EXPECT_EQ(1u, log.Count(c.logged));
        }
    }
}

TEST(RtmpServerAuthTest, AdobeFirstStageThenOneAnswer)
{
    LogCapture log;
    CRtmpServerAuth auth;
    auth.SetCredentials("alice", "secret-pw");
    ASSERT_EQ(0, auth.OnConnectError(kNeedAuth, "live"));
    // The first answer carries the name alone, as no salt or challenge has come yet to compute a
    // response from.
    EXPECT_EQ("?authmod=adobe&user=alice", auth.GetParams());

    ASSERT_EQ(0, auth.OnConnectError(kChallenge, "live"));
    const std::string params = auth.GetParams();
    // The user is the u of the challenge, not the alice set above.
    EXPECT_EQ(0u, params.find("?authmod=adobe&user=u&challenge=")) << params;
    EXPECT_TRUE(IsClientNonce(QueryValue(params, "challenge")));
    // Base64 of an MD5 digest, then the opaque value echoed.
    EXPECT_EQ(24u, QueryValue(params, "response").size());
    EXPECT_EQ("o", QueryValue(params, "opaque"));
    EXPECT_EQ(1u, log.Count("Ignoring unsupported var key=reason,value=needauth"));

    // A second challenge after an answer means the answer was wrong.
    EXPECT_EQ(RV_ERROR_FAILURE, auth.OnConnectError(kChallenge, "live"));
    EXPECT_EQ(1u, log.Count("Authentication failed. description="));
    // The capture began before the first refusal, so this covers both stages and the failure.
    EXPECT_EQ(0u, log.Count("secret-pw"));

    // Two answers never share their client challenge.
    CRtmpServerAuth other;
    other.SetCredentials("alice", "secret-pw");
    ASSERT_EQ(0, other.OnConnectError(kChallenge, "live"));
    EXPECT_NE(QueryValue(params, "challenge"), QueryValue(other.GetParams(), "challenge"));
}

TEST(RtmpServerAuthTest, LlnwAnswerIsWhatTheServerComputes)
{
    CRtmpServerAuth auth;
    auth.SetCredentials("alice", "pw");
    // The entry without '=' and the one without a value must not keep the nonce from being found.
    ASSERT_EQ(0, auth.OnConnectError("authmod=llnw ?reason=needauth&user=alice&nonce=n0&bad&x=", "app/inst"));
    const std::string params = auth.GetParams();
    const std::string cnonce = QueryValue(params, "cnonce");
    ASSERT_TRUE(IsClientNonce(cnonce)) << params;
    EXPECT_EQ("n0", QueryValue(params, "nonce"));
    EXPECT_EQ("00000001", QueryValue(params, "nc"));

    // The server's side of the digest, in python3: an application with a
    // '/' is hashed as it is.
    std::string expected;
    // The client challenge is random, so the script takes it as sys.argv[1]. The live it hashes is
    // fixed and not the application, which enters through the path only.
    ASSERT_TRUE(RunProgram({"python3", "-c",
                            "import hashlib, sys\n"
                            "h = lambda t: hashlib.md5(t.encode()).hexdigest()\n"
                            "a = h('alice:live:pw'); b = h('publish:/app/inst')\n"
                            "print(h('%s:n0:00000001:%s:auth:%s' % (a, sys.argv[1], b)), end='')\n",
                            cnonce},
                           &expected));
    EXPECT_EQ(expected, QueryValue(params, "response"));
}
