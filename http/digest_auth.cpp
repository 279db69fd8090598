/*
 * Turns a Digest challenge into the credentials text that answers it. The challenge is split into
 * realm, nonce, opaque and two sets of flags; a fresh client nonce and a request count are added;
 * then the session key and the response are hashed over these together with the request's method
 * and path. The pieces are finally joined into one header value. A failure on the way gives an
 * empty string, so the caller never gets half an answer. Between calls the object keeps just the
 * request count.
 */
#include "http/digest_auth.h"

#include <ctype.h>
#include <strings.h>

#include <cstdio>
#include <initializer_list>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/system_random.h"
#include "base/util_api.h"
#include "http/http_client.h"

const char CDigestAuth::s_digestAuth[] = "Digest";

namespace {

constexpr size_t kMd5Length = 16;
constexpr size_t kClientNonceBytes = 8;
const char kHexDigits[] = "0123456789abcdef";

bool IsBlank(char c)
{
    // The cast matters: isspace is undefined for a negative value, which a plain char above 0x7F
    // can be.
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// MD5 of the parts joined by ':'.
void Md5Joined(std::initializer_list<std::string> parts, BYTE* digest)
{
    CUtilAPI::MD5_CTX ctx;
    CUtilAPI::MD5Init(&ctx);
    bool first = true;
    for (const std::string& part : parts) {
        // The colon goes before each part but the first, so an empty part still leaves its
        // separators: "u", "" and "p" are hashed as u::p. Parts are taken by size, not up to a
        // zero byte, which lets CalcDigestHA1 pass a raw digest as a part.
        if (!first) {
            CUtilAPI::MD5Update(&ctx, reinterpret_cast<const BYTE*>(":"), 1);
        }
        first = false;
        CUtilAPI::MD5Update(&ctx, reinterpret_cast<const BYTE*>(part.data()), static_cast<unsigned int>(part.size()));
    }
    CUtilAPI::MD5Final(&ctx);
    std::copy(ctx.digest, ctx.digest + kMd5Length, digest);
}

std::string HexMd5Joined(std::initializer_list<std::string> parts)
{
    BYTE digest[kMd5Length];
    Md5Joined(parts, digest);
    // Two digits a byte and the terminating zero that CvtHex writes: 33 characters.
    char hex[2 * kMd5Length + 1];
    CDigestAuth::CvtHex(digest, hex);
    return hex;
}

// A client nonce of 16 hex digits from the system's random source; false
// when there is none.
bool MakeClientNonce(std::string& cnonce)
{
    BYTE bytes[kClientNonceBytes];
    if (!SystemRandomBytes(bytes, sizeof(bytes))) {
        return false;
    }
    cnonce.clear();
    for (BYTE b : bytes) {
        // High half first: the byte 0xA7 gives "a7", so eight bytes make the 16 digits.
        cnonce += kHexDigits[b >> 4];
        cnonce += kHexDigits[b & 0x0F];
    }
    return true;
}

// A quoted-string of the header (RFC 7230): '"' and '\' escaped. False for a
// control character, which could end the header line.
bool AppendQuoted(std::string& out, const std::string& value)
{
    out += '"';
    for (char c : value) {
        // A tab is let through. On a refusal `out` keeps the opening quote and what was copied so
        // far, so the caller has to drop the whole text.
        if (iscntrl(static_cast<unsigned char>(c)) && c != '\t') {
            return false;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return true;
}

// The quoted-string opened at `pos` (RFC 7230): `value` gets its text with
// each backslash pair undone. Just past the closing quote, npos when the
// text ends first.
size_t ReadQuoted(const std::string& text, size_t pos, std::string& value)
{
    // The first step skips the opening quote at `pos`.
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == '"') {
            return pos + 1;
        }
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // string: "a\"b" reads as a"b. A backslash that ends the text has no partner and is kept;
        // the loop then runs out and gives npos.
        if (text[pos] == '\\' && pos + 1 < text.size()) {
            ++pos;
        }
        value += text[pos];
    }
    return std::string::npos;
}

// Splits the list at blanks and commas and adds a flag for each known word: "auth,auth-int" gives
// 1 | 2 = 3. Other words are ignored, and so is the empty token between two separators. Flags
// already set stay set.
void ReadQop(const std::string& value, WORD& qopFlags)
{
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t end = value.find_first_of(" \t\r\n\v\f,", pos);
        const std::string token = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (strcasecmp(token.c_str(), "auth") == 0) {
            qopFlags |= CDigestAuth::QOP_AUTH;
        } else if (strcasecmp(token.c_str(), "auth-int") == 0) {
            qopFlags |= CDigestAuth::QOP_AUTH_INT;
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
}

}  // namespace

BOOL CDigestAuth::ParseChallenge(const char* challenge, std::string& realm, std::string& nonce, std::string& opaque,
                                 WORD& algorithmFlags, WORD& qopFlags)
{
    // MD5 holds when the challenge names no algorithm. ALGORITHM_NAMED stays off then, which keeps
    // the algorithm parameter out of the answer.
    algorithmFlags = ALGORITHM_MD5;
    qopFlags = 0;
    const std::string text(challenge);
    if (text.size() > kMaxChallengeLength) {
        RV_LOG_WARN("CDigestAuth::ParseChallenge, challenge too long, len=" << text.size());
        return FALSE;
    }
    // Past "Digest" and one separator.
    size_t pos = sizeof(s_digestAuth);
    // The start position is 7, since the array's size counts its terminating zero. A text no
    // longer than that skips the loop and yields the defaults with TRUE.
    const size_t end = text.size();
    while (pos < end) {
        while (pos < end && (IsBlank(text[pos]) || text[pos] == ',')) {
            ++pos;
        }
        if (pos == end) {
            break;
        }
        const size_t nameStart = pos;
        while (pos < end && !IsBlank(text[pos]) && text[pos] != '=') {
            ++pos;
        }
        const std::string name = text.substr(nameStart, pos - nameStart);
        // Blanks around the equals sign are skipped along with it, so nonce = "ab" reads like
        // nonce="ab".
        while (pos < end && (IsBlank(text[pos]) || text[pos] == '=')) {
            ++pos;
        }
        if (pos == end) {
            return FALSE;
        }
        std::string value;
        if (text[pos] == '"') {
            pos = ReadQuoted(text, pos, value);
            if (pos == std::string::npos) {
                return FALSE;
            }
        } else {
            const size_t valueStart = pos;
            // An unquoted value ends at a blank or a comma and may be empty; the comma is left for
            // the next round to skip.
            while (pos < end && !IsBlank(text[pos]) && text[pos] != ',') {
                ++pos;
            }
            value = text.substr(valueStart, pos - valueStart);
        }

        // Names match in any case. A parameter not listed here has been read past like the others,
        // and its value is dropped.
        if (strcasecmp(name.c_str(), "realm") == 0) {
            realm += value;
        } else if (strcasecmp(name.c_str(), "nonce") == 0) {
            nonce += value;
        } else if (strcasecmp(name.c_str(), "opaque") == 0) {
            opaque += value;
        } else if (strcasecmp(name.c_str(), "algorithm") == 0) {
            // Replaces the default rather than adding to it. An algorithm that is neither of the
            // two leaves just ALGORITHM_NAMED, and do_GenerateCredentials refuses that.
            algorithmFlags = ALGORITHM_NAMED;
            if (strcasecmp(value.c_str(), "MD5") == 0) {
                algorithmFlags |= ALGORITHM_MD5;
            } else if (strcasecmp(value.c_str(), "MD5-sess") == 0) {
                algorithmFlags |= ALGORITHM_MD5_SESS;
            }
        } else if (strcasecmp(name.c_str(), "qop") == 0) {
            ReadQop(value, qopFlags);
        }
    }
    return TRUE;
}

std::string CDigestAuth::CalcDigestHA1(const char* algorithm, const std::string& userName, const std::string& realm,
                                       const std::string& password, const std::string& nonce,
                                       const std::string& cnonce)
{
    BYTE digest[kMd5Length];
    Md5Joined({userName, realm, password}, digest);
    if (strcasecmp(algorithm, "md5-sess") == 0) {
        // The length is given because a digest may contain a zero byte. The string is a copy, so
        // the result can go back into the same array.
        Md5Joined({std::string(reinterpret_cast<const char*>(digest), kMd5Length), nonce, cnonce}, digest);
    }
    char hex[2 * kMd5Length + 1];
    CvtHex(digest, hex);
    return hex;
}

std::string CDigestAuth::CalcDigestResponse(const std::string& ha1, const std::string& nonce, const std::string& nc,
                                            const std::string& cnonce, const std::string& qop,
                                            const std::string& method, const std::string& uri)
{
    const std::string ha2 = HexMd5Joined({method, uri});
    // Without qop the count and the client nonce stay out of the hash. The qop text is itself
    // hashed, so it must be the one the header sends.
    if (qop.empty()) {
        return HexMd5Joined({ha1, nonce, ha2});
    }
    return HexMd5Joined({ha1, nonce, nc, cnonce, qop, ha2});
}

void CDigestAuth::CvtHex(const BYTE* digest, char* out)
{
    for (size_t i = 0; i < kMd5Length; ++i) {
        // Byte i fills places 2i and 2i + 1: 0x3F at index 1 puts '3' in out[2] and 'f' in out[3].
        // `out` must have room for 33 characters.
        out[2 * i] = kHexDigits[digest[i] >> 4];
        out[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    out[2 * kMd5Length] = '\0';
}

std::string CDigestAuth::do_GenerateCredentials(IHttpClient* aChannel, const char* aChallenge, const char* userName,
                                                const char* password)
{
    if (!IsAnswerable(aChannel, aChallenge, userName)) {
        return std::string();
    }
    CSmartPointer<CHttpUrl> url;
    if (RV_FAILED(aChannel->GetUrl(url.ParaOut())) || !url) {
        return std::string();
    }
    // This same string is hashed and sent as the uri parameter; the two must agree for the server
    // to reach the same response.
    const std::string uri = url->GetPath();
    std::string method;
    if (RV_FAILED(aChannel->GetRequestMethod(method))) {
        return std::string();
    }

    std::string realm;
    std::string nonce;
    std::string opaque;
    WORD algorithmFlags = 0;
    WORD qopFlags = 0;
    if (!ParseChallenge(aChallenge, realm, nonce, opaque, algorithmFlags, qopFlags)) {
        RV_LOG_ERROR_THIS("ParseChallenge() failed!");
        return std::string();
    }
    // With both kinds offered, 3 becomes 1 and "auth" is used.
    qopFlags &= ~QOP_AUTH_INT;
    if (!(algorithmFlags & (ALGORITHM_MD5 | ALGORITHM_MD5_SESS))) {
        RV_LOG_ERROR_THIS("unsupported algorithm requested by Digest authentication");
        return std::string();
    }

    // Raised before use, so the first answer carries 00000001. Eight hex digits and the zero fill
    // nc exactly.
    ++m_nonceCount;
    char nc[9];
    std::snprintf(nc, sizeof(nc), "%08x", m_nonceCount);
    std::string cnonce;
    if (!MakeClientNonce(cnonce)) {
        return std::string();
    }
    const char* algorithm = (algorithmFlags & ALGORITHM_MD5) ? "MD5" : "MD5-sess";
    const std::string qop = (qopFlags & QOP_AUTH) ? "auth" : "";
    // A null password counts as an empty one; a std::string must not be built from null.
    const std::string ha1 = CalcDigestHA1(algorithm, userName, realm, password ? password : "", nonce, cnonce);
    const std::string response = CalcDigestResponse(ha1, nonce, nc, cnonce, qop, method, uri);

    std::string header;
    header.reserve(256);
    header = std::string(s_digestAuth) + " username=";
    bool clean = AppendQuoted(header, userName);
    header += ", realm=";
    // AppendQuoted stands before the && so that it runs whatever `clean` holds, and one failure
    // keeps `clean` false to the end.
    clean = AppendQuoted(header, realm) && clean;
    header += ", nonce=";
    clean = AppendQuoted(header, nonce) && clean;
    header += ", uri=";
    clean = AppendQuoted(header, uri) && clean;
    if (algorithmFlags & ALGORITHM_NAMED) {
        header += std::string(", algorithm=") + algorithm;
    }
    // Hex digits made here need no escaping, so AppendQuoted is not used.
    header += ", response=\"" + response + "\"";
    if (!opaque.empty()) {
        header += ", opaque=";
        clean = AppendQuoted(header, opaque) && clean;
    }
    // These three go together or not at all, to match the form CalcDigestResponse hashed.
    if (!qop.empty()) {
        header += ", qop=" + qop + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    }
    if (!clean) {
        RV_LOG_ERROR_THIS("CDigestAuth, a control character in a value of the answer");
        return std::string();
    }
    return header;
}
