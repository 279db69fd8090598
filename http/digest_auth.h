// The Digest scheme (RFC 2617) with MD5 or MD5-sess and, when offered, the
// quality of protection "auth" (never "auth-int"). One step; the answer is
// bound to the challenge's nonce, so it is never reused. The MD5-sess
// session key hashes the first digest as its 16 raw bytes, as proxies built
// on the RFC's sample code expect.
//
//   challenge = "Digest" 1*( [","] name *( blank | "=" ) value )
//   value     = quoted-string | token
#pragma once

#include <string>

#include "http/authenticator.h"

class CDigestAuth : public CAuthSteps
{
public:
    static const char s_digestAuth[];

    // Algorithm flags of a parsed challenge.
    enum : WORD {
        ALGORITHM_NAMED = 1,
        ALGORITHM_MD5 = 2,
        ALGORITHM_MD5_SESS = 4,
    };
    // Quality-of-protection flags of a parsed challenge.
    enum : WORD {
        QOP_AUTH = 1,
        QOP_AUTH_INT = 2,
    };
    // Longer challenges are refused unparsed.
    static constexpr size_t kMaxChallengeLength = 32767;

    CDigestAuth() : CAuthSteps(1) {}

    BOOL AreCredentialsReusable() override { return FALSE; }
    BOOL AllowFirstTryWithoutUserName() override { return FALSE; }
    const char* GetAuthenticateScheme() override { return s_digestAuth; }

    // Reads a challenge line; realm, nonce and opaque come in empty and get
    // the parameters' values appended. FALSE for a name or a quoted value
    // cut off by the end of the text.
    static BOOL ParseChallenge(const char* challenge, std::string& realm, std::string& nonce, std::string& opaque,
                               WORD& algorithmFlags, WORD& qopFlags);
    // The session key H(A1) in hex; algorithm "MD5" or "MD5-sess".
    static std::string CalcDigestHA1(const char* algorithm, const std::string& userName, const std::string& realm,
                                     const std::string& password, const std::string& nonce,
                                     const std::string& cnonce);
    // The request digest in hex; qop empty or "auth".
    static std::string CalcDigestResponse(const std::string& ha1, const std::string& nonce, const std::string& nc,
                                          const std::string& cnonce, const std::string& qop,
                                          const std::string& method, const std::string& uri);
    // 16 digest bytes as 32 lower-case hex digits and a terminating zero.
    static void CvtHex(const BYTE* digest, char* out);

protected:
    std::string do_GenerateCredentials(IHttpClient* aChannel, const char* aChallenge, const char* userName,
                                       const char* password) override;

private:
    unsigned int m_nonceCount = 0;
};
