/*
 * Answers a Basic challenge with the scheme name, a blank and the Base64 form of name, colon and
 * password.
 */
#include "http/basic_auth.h"

#include "base/util_api.h"

const char CBasicAuth::s_basicAuth[] = "Basic";

std::string CBasicAuth::do_GenerateCredentials(IHttpClient* aChannel, const char* aChallenge, const char* userName,
                                               const char* password)
{
    if (!IsAnswerable(aChannel, aChallenge, userName)) {
        return std::string();
    }
    std::string pair = std::string(userName) + ":";
    // A null password still leaves the colon: user "a" gives "a:", encoded as "YTo=".
    if (password) {
        pair += password;
    }
    std::string encoded;
    CUtilAPI::Base64Encoder(reinterpret_cast<const BYTE*>(pair.data()), static_cast<DWORD>(pair.size()), encoded);
    return std::string(s_basicAuth) + " " + encoded;
}
