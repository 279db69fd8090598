/*
 * Checks CDigestAuth against two independent sources: the worked examples of the RFCs and a
 * python3 script that computes the request digest anew. Generate makes a header for a challenge,
 * ReadAnswer takes it apart, and ReferenceResponse feeds the parts to the script, whose result
 * must equal the header's response. This detour is needed because the client nonce is new in each
 * answer, so no fixed header could be expected. Other tests cover refused input, the single step
 * an authenticator allows, the escapes of quoted values and the log.
 */
#include "http/digest_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "tests/http/fake_http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"

namespace {

// The request digest as python3's hashlib computes it (RFC 2617 3.2.2; the
// MD5-sess key over the first digest's raw bytes, as this client sends it).
const char kReferenceDigest[] = R"(
import hashlib, sys
user, realm, password, nonce, cnonce, nc, qop, algorithm, method, uri = sys.argv[1:]
md5 = lambda data: hashlib.md5(data.encode("latin-1")).hexdigest()
a1 = f"{user}:{realm}:{password}"
if algorithm.lower() == "md5-sess":
    ha1 = hashlib.md5(hashlib.md5(a1.encode("latin-1")).digest() + f":{nonce}:{cnonce}".encode("latin-1")).hexdigest()
else:
    ha1 = md5(a1)
ha2 = md5(f"{method}:{uri}")
print(md5(f"{ha1}:{nonce}:{nc}:{cnonce}:{qop}:{ha2}") if qop else md5(f"{ha1}:{nonce}:{ha2}"), end="")
)";

struct DigestAnswer
{
    // A parameter written twice stands here twice, while the map below keeps only its last value.
    std::vector<std::string> names;  // in header order
    std::map<std::string, std::string> values;  // quoted values without their quotes
};

// Reads "Digest name=value, name="value", ..." as this client writes it,
// undoing the escapes of quoted values.
DigestAnswer ReadAnswer(const std::string& header)
{
    DigestAnswer answer;
    // The ASSERT macros of gtest return without a value, so they cannot be used in a function that
    // returns one. A malformed header is therefore reported by EXPECT or ADD_FAILURE, and reading
    // goes on or breaks off.
    EXPECT_EQ(0u, header.rfind("Digest ", 0)) << header;
    size_t pos = sizeof("Digest ") - 1;
    while (pos < header.size()) {
        const size_t equals = header.find('=', pos);
        if (equals == std::string::npos) {
            ADD_FAILURE() << "no '=' in " << header.substr(pos);
            break;
        }
        const std::string name = header.substr(pos, equals - pos);
        std::string value;
        pos = equals + 1;
        if (pos < header.size() && header[pos] == '"') {
            for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the value: a\"b is read as a"b.
                if (header[pos] == '\\') {
                    ++pos;
                }
                value += header[pos];
            }
            ++pos;
        } else {
            // The last value has no comma behind it; find then returns npos, and min brings that
            // down to the end of the header.
            const size_t end = std::min(header.find(',', pos), header.size());
            value = header.substr(pos, end - pos);
            pos = end;
        }
        answer.names.push_back(name);
        answer.values[name] = value;
        if (pos < header.size()) {
            EXPECT_EQ(", ", header.substr(pos, 2)) << header;
            pos += 2;
        }
    }
    return answer;
}

// Computes the response the header should carry. All inputs but the password and the method come
// from the header itself, so a wrong realm or uri written there would still give a matching
// digest; callers have to check such values separately.
std::string ReferenceResponse(const DigestAnswer& a, const std::string& password, const std::string& method)
{
    // A missing parameter becomes an empty argument, which keeps the script's ten arguments in
    // their places. An empty qop selects the form without nc and cnonce, an empty algorithm plain
    // MD5.
    auto value = [&a](const char* name) {
        const auto it = a.values.find(name);
        return it == a.values.end() ? std::string() : it->second;
    };
    std::string output;
    EXPECT_TRUE(RunProgram({"python3", "-c", kReferenceDigest, value("username"), value("realm"), password,
                            value("nonce"), value("cnonce"), value("nc"), value("qop"), value("algorithm"), method,
                            value("uri")},
                           &output));
    return output;
}

// Each call uses a new authenticator, since one allows a single step. The address has a query and
// a fragment so that the uri parameter can be checked with both.
std::string Generate(const char* challenge, const char* user = "Mufasa", const char* password = "Circle Of Life",
                     const std::string& address = "http://127.0.0.1/dir/index.html?x=1#top")
{
    FakeHttpClient channel(address);
    CSmartPointer<IAuthenticator> digest(new CDigestAuth());
    return digest->GenerateCredentials(&channel, challenge, user, password);
}

// The static functions take the client nonce as an argument, so the published responses can be
// compared directly, without the random one that GenerateCredentials makes.
TEST(DigestAuthTest, ReproducesTheRfcExamples)
{
    // RFC 2617 section 3.5.
    const std::string ha1 = CDigestAuth::CalcDigestHA1("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life",
                                                       "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b");
    EXPECT_EQ("6629fae49393a05397450978507c4ef1",
              CDigestAuth::CalcDigestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b",
                                              "auth", "GET", "/dir/index.html"));
    // RFC 7616 section 3.9.1, MD5.
    const std::string nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    // The algorithm's name is in small letters here and in capitals above: its case does not
    // matter.
    EXPECT_EQ("8ca523f5e9506fed4657c9700eebdbec",
              CDigestAuth::CalcDigestResponse(CDigestAuth::CalcDigestHA1("md5", "Mufasa", "http-auth@example.org",
                                                                         "Circle of Life", nonce, cnonce),
                                              nonce, "00000001", cnonce, "auth", "GET", "/dir/index.html"));
}

struct ChallengeCase
{
    const char* name;
    const char* challenge;
    std::vector<std::string> params;  // expected parameter names, in order
    std::string realm;
    const char* algorithm;  // written algorithm, or null for none
};

TEST(DigestAuthTest, AnswersEachChallengeAsHashlibComputesIt)
{
    const std::vector<std::string> withQop = {"username", "realm", "nonce", "uri", "response", "qop", "nc", "cnonce"};
    // The cases fix which parameters are written and in what form. With auth and auth-int offered,
    // auth is taken; with auth-int alone, the answer falls back to the form without qop, nc and
    // cnonce. A challenge's md5 is answered as MD5, and an empty opaque is left out. Blanks around
    // "=" and missing commas are accepted, and a bare "Digest" is answered with an empty realm and
    // nonce.
    const ChallengeCase cases[] = {
        {"no algorithm, auth offered with auth-int",
         "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
         withQop, "testrealm@host.com", nullptr},
        {"MD5-sess", "Digest realm=\"r\", nonce=\"n1\", algorithm=MD5-sess, qop=\"auth\"",
         {"username", "realm", "nonce", "uri", "algorithm", "response", "qop", "nc", "cnonce"}, "r", "MD5-sess"},
        {"MD5 named, no qop, opaque", "Digest realm=\"r\",nonce=\"n2\",opaque=\"op\",algorithm=md5",
         {"username", "realm", "nonce", "uri", "algorithm", "response", "opaque"}, "r", "MD5"},
        {"auth-int only", "Digest realm=\"r\", nonce=\"n3\", qop=\"auth-int\", opaque=\"\"",
         {"username", "realm", "nonce", "uri", "response"}, "r", nullptr},
        {"quoted realm with blanks and a comma", "Digest realm = \"a b, c\" nonce=n4 qop=auth", withQop, "a b, c",
         nullptr},
        {"no parameters", "Digest", {"username", "realm", "nonce", "uri", "response"}, "", nullptr},
    };
    for (const ChallengeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = Generate(c.challenge);
        const DigestAnswer answer = ReadAnswer(header);
        // Compared as a list, so an extra, missing, repeated or misplaced parameter fails. If one
        // is missing, an at() below throws, which ends the test as failed.
        EXPECT_EQ(c.params, answer.names) << header;
        EXPECT_EQ("Mufasa", answer.values.at("username"));
        EXPECT_EQ(c.realm, answer.values.at("realm"));
        EXPECT_EQ("/dir/index.html?x=1#top", answer.values.at("uri")) << "the URL's path as the client holds it";
        // An absent algorithm and an empty one look alike here; the list of names above tells them
        // apart.
        EXPECT_EQ(c.algorithm ? c.algorithm : "", answer.values.count("algorithm") ? answer.values.at("algorithm") : "");
        // The count is 00000001 because each authenticator answers once, so its nonce is used for
        // the first time. The client nonce is new each time, so only its form is checked: 16 small
        // hex digits.
        if (answer.values.count("qop")) {
            EXPECT_EQ("auth", answer.values.at("qop"));
            EXPECT_EQ("00000001", answer.values.at("nc"));
            const std::string& cnonce = answer.values.at("cnonce");
            EXPECT_EQ(16u, cnonce.size());
            EXPECT_EQ(std::string::npos, cnonce.find_first_not_of("0123456789abcdef")) << cnonce;
        }
        EXPECT_EQ(ReferenceResponse(answer, "Circle Of Life", "GET"), answer.values.at("response"));
    }
}

TEST(DigestAuthTest, MakesNothingForBrokenOrUnsupportedChallenges)
{
    // In the second case the realm's value runs on to the quote before n, and the n" left over has
    // no "=" to make it a parameter. The Basic case names no log line, so only its empty answer is
    // checked.
    const struct
    {
        const char* challenge;
        const char* log;  // the line that says why, or null
    } cases[] = {
        {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "unsupported algorithm requested by Digest authentication"},
        {"Digest realm=\"unterminated, nonce=\"n\"", "ParseChallenge() failed!"},
        {"Digest realm", "ParseChallenge() failed!"},
        {"Digest realm=", "ParseChallenge() failed!"},
        {"Basic realm=\"r\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenge);
        // Made anew for each case, so the count of one belongs to this challenge alone.
        LogCapture log;
        EXPECT_EQ("", Generate(c.challenge));
        if (c.log) {
            EXPECT_EQ(1u, log.Count(c.log));
        }
    }
    EXPECT_EQ("", Generate("Digest realm=\"r\"", ""));
    EXPECT_EQ("", Generate("Digest realm=\"r\"", "Mufasa", "p", "")) << "no URL";
    // The realm alone has the maximum length; "Digest realm=" and the two quotes add 15
    // characters, which puts the challenge over the limit.
    const std::string longChallenge = "Digest realm=\"" + std::string(CDigestAuth::kMaxChallengeLength, 'r') + "\"";
    EXPECT_EQ("", Generate(longChallenge.c_str()));
}

TEST(DigestAuthTest, NeedsTheRequestMethod)
{
    // The second argument is the request method, empty here. The method is part of the hashed
    // text, so without it there is no answer.
    FakeHttpClient channel("http://127.0.0.1/", "");
    CSmartPointer<IAuthenticator> digest(new CDigestAuth());
    EXPECT_EQ("", digest->GenerateCredentials(&channel, "Digest realm=\"r\"", "u", "p"));
}

TEST(DigestAuthTest, AllowsOneStep)
{
    FakeHttpClient channel("http://127.0.0.1/", "POST");
    CSmartPointer<IAuthenticator> digest(new CDigestAuth());
    // POST instead of the usual GET shows that the digest takes its method from the channel.
    const std::string first = digest->GenerateCredentials(&channel, "Digest realm=\"r\", nonce=\"n\"", "u", nullptr);
    const DigestAnswer answer = ReadAnswer(first);
    EXPECT_EQ(ReferenceResponse(answer, "", "POST"), answer.values.at("response")) << "a null password counts as empty";
    EXPECT_TRUE(digest->HaveAuthenticateComplete());

    // Begins after the first answer, so only the refusal of the second call is counted.
    LogCapture log;
    EXPECT_EQ("", digest->GenerateCredentials(&channel, "Digest realm=\"r\", nonce=\"n\"", "u", "p"));
    EXPECT_EQ(1u, log.Count("!HaveAuthenticateComplete()"));
    EXPECT_EQ(1, digest->GetAuthStep());
}

TEST(DigestAuthTest, ClientNoncesAreFreshEachTime)
{
    const char challenge[] = "Digest realm=\"r\", nonce=\"n\", qop=auth";
    // The two answers come from two authenticators given the same challenge, so the nonce does not
    // merely change within one object. The challenge needs qop=auth, as cnonce is not written
    // without a qop.
    EXPECT_NE(ReadAnswer(Generate(challenge)).values.at("cnonce"), ReadAnswer(Generate(challenge)).values.at("cnonce"));
}

TEST(DigestAuthTest, QuotesValuesAndRefusesLineBreaks)
{
    const std::string header = Generate("Digest realm=\"r\\\\\", nonce=\"n\"", "say \"hi\"\\", "pw");
    EXPECT_NE(std::string::npos, header.find("username=\"say \\\"hi\\\"\\\\\"")) << header;
    const DigestAnswer answer = ReadAnswer(header);
    EXPECT_EQ("say \"hi\"\\", answer.values.at("username"));
    EXPECT_EQ("r\\", answer.values.at("realm"));
    EXPECT_EQ(ReferenceResponse(answer, "pw", "GET"), answer.values.at("response"));

    // A line break in a quoted value would end the header line and start another, so the whole
    // answer is refused rather than the name altered.
    EXPECT_EQ("", Generate("Digest realm=\"r\", nonce=\"n\"", "user\r\nX-Injected: 1"));
    // A control character that is no line break is refused too, here in a value that comes from
    // the server.
    EXPECT_EQ("", Generate("Digest realm=\"r\", nonce=\"n\x01\""));
}

// RFC 7616 section 3.9.1's challenge with escapes in its realm: read
// unescaped, hashed as read, and echoed as the server wrote it.
TEST(DigestAuthTest, EscapedQuotedValuesRoundTrip)
{
    // This is the realm as it stands in the header, with its backslashes; read below holds the
    // same realm without them.
    const std::string realm = "http-auth@example.org \\\"home\\\" \\\\ office";
    const std::string challenge = "Digest realm=\"" + realm + "\", qop=\"auth, auth-int\", algorithm=MD5, "
                                  "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                                  "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    std::string read;
    std::string nonce;
    std::string opaque;
    WORD algorithm = 0;
    WORD qop = 0;
    ASSERT_TRUE(CDigestAuth::ParseChallenge(challenge.c_str(), read, nonce, opaque, algorithm, qop));
    EXPECT_EQ("http-auth@example.org \"home\" \\ office", read);
    EXPECT_EQ("FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS", opaque);

    const std::string header = Generate(challenge.c_str(), "Mufasa", "Circle of Life");
    // The commas around it make sure that the realm is the server's text exactly, neither
    // unescaped nor escaped a second time.
    EXPECT_NE(std::string::npos, header.find(", realm=\"" + realm + "\", ")) << header;
    const DigestAnswer answer = ReadAnswer(header);
    EXPECT_EQ(read, answer.values.at("realm"));
    // The script gets the unescaped realm from ReadAnswer, so a client that hashed the escaped
    // text would not match.
    EXPECT_EQ(ReferenceResponse(answer, "Circle of Life", "GET"), answer.values.at("response"));

    // A backslash pair of any character is that character; one cut off
    // by the end leaves the value open.
    read.clear();
    ASSERT_TRUE(CDigestAuth::ParseChallenge("Digest realm=\"a\\b\"", read, nonce, opaque, algorithm, qop));
    EXPECT_EQ("ab", read);
    EXPECT_FALSE(CDigestAuth::ParseChallenge("Digest realm=\"a\\\"", read, nonce, opaque, algorithm, qop));
}

TEST(DigestAuthTest, LogsNeitherUserNorPassword)
{
    LogCapture log;
    // The header itself carries the user name in plain text; only the log must be without it. The
    // check for a non-empty answer makes sure that the name and password were really used.
    EXPECT_NE("", Generate("Digest realm=\"r\", nonce=\"n\"", "zebulon", "hunter2"));
    EXPECT_EQ(0u, log.Count("zebulon"));
    EXPECT_EQ(0u, log.Count("hunter2"));
}

}  // namespace
