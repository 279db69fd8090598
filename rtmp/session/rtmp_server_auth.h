// Answers an RTMP server that refuses the connect command until the client
// authenticates, with "authmod=adobe" or "authmod=llnw" in the description
// of its "_error":
//   first refusal:  "... code=403 need auth ..."        → ?authmod=<mod>&user=<user>
//   second refusal: "... ?reason=needauth&<key>=<value>&..." (user, salt,
//                   challenge, opaque, nonce)           → the answer below
//   adobe: response = Base64(MD5(Base64(MD5(user salt password)) opaque challenge challenge2))
//          → ?authmod=adobe&user=..&challenge=<challenge2>&response=..&opaque=..
//   llnw:  response = hex MD5 of hex MD5(user:live:password) ":" nonce ":00000001:"
//          cnonce ":auth:" hex MD5("publish:/" app ["/_definst_"])
//          → ?authmod=llnw&user=..&nonce=..&cnonce=..&nc=00000001&response=..
// The session connects again with the answer appended to the connect
// command's app and tcUrl. Only one answer is given; challenge2 and cnonce
// are eight hex digits from the system's random source. The password is
// never logged. Owned by the session, on its thread.
#pragma once

#include <string>

#include "base/types.h"

class CRtmpServerAuth
{
public:
    CRtmpServerAuth();

    void SetCredentials(const std::string& user, const std::string& password);
    BOOL HasCredentials() const { return !m_strUser.empty() && !m_strPassword.empty(); }

    // 0 when the session should connect again with GetParams() behind app
    // and tcUrl; 10001, with the reason logged, when it cannot answer.
    int OnConnectError(const std::string& description, const std::string& app);
    // The query to append; empty until a refusal was answered.
    const std::string& GetParams() const { return m_strAuthParams; }

private:
    struct CChallenge
    {
        std::string m_strUser;
        std::string m_strSalt;
        std::string m_strOpaque;
        std::string m_strChallenge;
        std::string m_strNonce;
    };

    static void ParseChallenge(const std::string& text, CChallenge& challenge);
    int AnswerAdobe(const CChallenge& challenge);
    int AnswerLlnw(const CChallenge& challenge, const std::string& app);

    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strAuthParams;
    BOOL m_bAuthTried;
};
