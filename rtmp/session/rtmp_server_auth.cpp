/*
 * Turns the description of a refused connect into the query parameters that authenticate the next
 * attempt, for the adobe and llnw methods. OnConnectError finds the method, gives up on refusals
 * that another attempt cannot mend, and otherwise either sends the user name alone or parses the
 * server's challenge and lets the method's own function compute the answer. The result is left in
 * m_strAuthParams, and m_bAuthTried limits how often a challenge is answered. Credentials must be
 * set before the error arrives.
 */
#include "rtmp/session/rtmp_server_auth.h"

#include <cstdio>

#include "base/log_wrapper.h"
#include "base/system_random.h"
#include "base/util_api.h"

namespace {

constexpr char kAdobe[] = "adobe";
constexpr char kLlnw[] = "llnw";
constexpr char kNeedAuth[] = "?reason=needauth";
constexpr char kLlnwRealm[] = "live";
constexpr char kLlnwMethod[] = "publish";
constexpr char kLlnwQop[] = "auth";
// Goes into both the llnw hash and the parameters sent; the two must agree or the server computes
// another response.
constexpr char kLlnwNc[] = "00000001";

std::string Base64Md5(const std::string& text)
{
    BYTE digest[16];
    CUtilAPI::MD5(reinterpret_cast<const BYTE*>(text.data()), static_cast<unsigned int>(text.size()), digest);
    std::string out;
    CUtilAPI::Base64Encoder(digest, sizeof(digest), out);
    return out;
}

std::string HexMd5(const std::string& text)
{
    std::string out;
    CUtilAPI::HexMD5(reinterpret_cast<const BYTE*>(text.data()), static_cast<unsigned int>(text.size()), out);
    return out;
}

// Eight lower-case hex digits nobody can predict; false when the system's
// random source cannot be read.
bool RandomHex(std::string& out)
{
    DWORD value = 0;
    if (!SystemRandomBytes(&value, sizeof(value))) {
        return false;
    }
    // Room for eight digits and the terminator. Zero padding keeps the width fixed, so 0x1a2b
    // becomes 00001a2b.
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", value);
    out = text;
    return true;
}

}  // namespace

CRtmpServerAuth::CRtmpServerAuth() : m_bAuthTried(FALSE)
{
}

void CRtmpServerAuth::SetCredentials(const std::string& user, const std::string& password)
{
    m_strUser = user;
    m_strPassword = password;
}

// Splits at each & and then at the first = of a pair, so a value may itself contain =, as Base64
// padding does. From reason=needauth&user=u1&salt=ab== the first pair is logged as unsupported,
// then user becomes u1 and salt ab==. A field the text does not name keeps its old value, and the
// last of repeated keys wins.
void CRtmpServerAuth::ParseChallenge(const std::string& text, CChallenge& challenge)
{
    size_t from = 0;
    for (;;) {
        const size_t next = text.find('&', from);
        const std::string pair = text.substr(from, next == std::string::npos ? std::string::npos : next - from);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            RV_LOG_WARN("Parse param error,param=" << text << ",pos_next=" << static_cast<long>(next)
                                                   << ",pos_value=" << static_cast<long>(eq));
        } else {
            const std::string key = pair.substr(0, eq);
            const std::string value = pair.substr(eq + 1);
            if (value.empty()) {
                RV_LOG_WARN("Variable key=" << key << " have NULL value.");
            }
            if (key == "user") {
                challenge.m_strUser = value;
            } else if (key == "salt") {
                challenge.m_strSalt = value;
            } else if (key == "opaque") {
                challenge.m_strOpaque = value;
            } else if (key == "challenge") {
                challenge.m_strChallenge = value;
            } else if (key == "nonce") {
                challenge.m_strNonce = value;
            } else {
                RV_LOG_WARN("Ignoring unsupported var key=" << key << ",value=" << value);
            }
        }
        if (next == std::string::npos) {
            return;
        }
        from = next + 1;
    }
}

// Success means m_strAuthParams is ready for another attempt. Refusals are looked for before
// challenges, so credentials the server has rejected are not sent again.
int CRtmpServerAuth::OnConnectError(const std::string& description, const std::string& app)
{
    size_t pos = description.find("authmod=adobe");
    if (pos == std::string::npos) {
        pos = description.find("authmod=llnw");
    }
    if (pos == std::string::npos) {
        RV_LOG_WARN("Unknown connect error (unsupported authentication method?). description=" << description);
        return RV_ERROR_FAILURE;
    }
    // Eight is the length of "authmod=". The name runs to the next space or, without one, to the
    // end of the text, because substr clamps the huge count.
    const size_t modStart = pos + 8;
    const std::string authmod = description.substr(modStart, description.find(' ', modStart) - modStart);
    if (!HasCredentials()) {
        RV_LOG_WARN("No credentials set. description=" << description);
        return RV_ERROR_FAILURE;
    }
    if (description.find("?reason=authfailed") != std::string::npos) {
        RV_LOG_WARN("Incorrect username/password. description=" << description);
        return RV_ERROR_FAILURE;
    }
    if (description.find("?reason=nosuchuser") != std::string::npos) {
        RV_LOG_WARN("Incorrect username. description=" << description);
        return RV_ERROR_FAILURE;
    }
    if (m_bAuthTried) {
        RV_LOG_WARN("Authentication failed. description=" << description);
        return RV_ERROR_FAILURE;
    }
    m_strAuthParams.clear();
    // The server asks only who is connecting, so the user name goes out alone. m_bAuthTried stays
    // unset, because the challenge that follows has still to be answered.
    if (description.find("code=403 need auth") != std::string::npos) {
        m_strAuthParams = "?authmod=" + authmod + "&user=" + m_strUser;
        return RV_OK;
    }
    const size_t needAuth = description.find(kNeedAuth);
    if (needAuth == std::string::npos) {
        RV_LOG_WARN("No auth parameters found. description=" << description);
        return RV_ERROR_FAILURE;
    }
    CChallenge challenge;
    // The + 1 drops the question mark, so parsing starts at the reason pair.
    ParseChallenge(description.substr(needAuth + 1), challenge);
    int rv = RV_ERROR_FAILURE;
    // A name that merely starts like a known one, such as adobe2, passes the search above but
    // matches neither here and ends in failure.
    if (authmod == kAdobe) {
        rv = AnswerAdobe(challenge);
    } else if (authmod == kLlnw) {
        rv = AnswerLlnw(challenge, app);
    }
    if (RV_SUCCEEDED(rv)) {
        // Set only once an answer was built; while it is set, a further challenge fails instead of
        // being answered with the same password.
        m_bAuthTried = TRUE;
    }
    return rv;
}

int CRtmpServerAuth::AnswerAdobe(const CChallenge& challenge)
{
    std::string challenge2;
    if (!RandomHex(challenge2)) {
        RV_LOG_ERROR("no random source for the adobe answer");
        return RV_ERROR_FAILURE;
    }
    // The first digest enters the second as Base64 text, not as 16 raw bytes. The server repeats
    // this computation, so the order of the parts must not change. The user name comes from the
    // challenge, the password from SetCredentials.
    const std::string hash = Base64Md5(challenge.m_strUser + challenge.m_strSalt + m_strPassword);
    const std::string response =
        Base64Md5(hash + challenge.m_strOpaque + challenge.m_strChallenge + challenge2);
    // challenge2 was made here, so it must travel with the response for the server to check it.
    m_strAuthParams = std::string("?authmod=") + kAdobe + "&user=" + challenge.m_strUser +
                      "&challenge=" + challenge2 + "&response=" + response + "&opaque=" + challenge.m_strOpaque;
    RV_LOG_INFO("auth_params=" << kAdobe << " answer for user=" << challenge.m_strUser);
    return RV_OK;
}

int CRtmpServerAuth::AnswerLlnw(const CChallenge& challenge, const std::string& app)
{
    std::string cnonce;
    if (!RandomHex(cnonce)) {
        RV_LOG_ERROR("no random source for the llnw answer");
        return RV_ERROR_FAILURE;
    }
    // Has the shape of HTTP digest authentication: one hash over user, realm and password, one
    // over method and path, and a third joining both with the nonces.
    const std::string hash1 = HexMd5(challenge.m_strUser + ":" + kLlnwRealm + ":" + m_strPassword);
    std::string path = std::string(kLlnwMethod) + ":/" + app;
    // An app without an instance is hashed with the default one: live gives
    // publish:/live/_definst_, while live/a stays publish:/live/a.
    if (app.find('/') == std::string::npos) {
        path += "/_definst_";
    }
    const std::string hash2 = HexMd5(path);
    const std::string response = HexMd5(hash1 + ":" + challenge.m_strNonce + ":" + kLlnwNc + ":" + cnonce + ":" +
                                        kLlnwQop + ":" + hash2);
    m_strAuthParams = std::string("?authmod=") + kLlnw + "&user=" + challenge.m_strUser +
                      "&nonce=" + challenge.m_strNonce + "&cnonce=" + cnonce + "&nc=" + kLlnwNc +
                      "&response=" + response;
    RV_LOG_INFO("auth_params=" << kLlnw << " answer for user=" << challenge.m_strUser);
    return RV_OK;
}
