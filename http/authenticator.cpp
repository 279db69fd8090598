/*
 * Picks an authenticator by scheme name and runs the steps the schemes share: GenerateCredentials
 * guards the step count and leaves the text to the scheme's do_GenerateCredentials, which can use
 * IsAnswerable to turn down a challenge first.
 */
#include "http/authenticator.h"

#include <string.h>
#include <strings.h>

#include "base/log_wrapper.h"
#include "http/basic_auth.h"
#include "http/digest_auth.h"

IAuthenticator* IAuthenticator::GetAuthenticatorFromScheme(const std::string& scheme)
{
    IAuthenticator* authenticator = nullptr;
    if (strcasecmp(scheme.c_str(), CBasicAuth::s_basicAuth) == 0) {
        authenticator = new CBasicAuth();
    } else if (strcasecmp(scheme.c_str(), CDigestAuth::s_digestAuth) == 0) {
        authenticator = new CDigestAuth();
    }
    if (authenticator) {
        RV_LOG_INFO("IAuthenticator::GetAuthenticatorFromScheme, scheme=" << authenticator->GetAuthenticateScheme());
    }
    return authenticator;
}

std::string IAuthenticator::GetSchemeFromChallenge(const std::string& challenge)
{
    // Without a blank, find gives npos and the whole text comes back; "Basic realm=x" gives
    // "Basic".
    return challenge.substr(0, challenge.find(' '));
}

std::string CAuthSteps::GenerateCredentials(IHttpClient* channel, const char* challenge, const char* userName,
                                            const char* password)
{
    RV_ASSERT_RETURN(!HaveAuthenticateComplete(), std::string());
    std::string credentials = do_GenerateCredentials(channel, challenge, userName, password);
    // Counted even when the result is empty: with one step in total, a second call returns empty
    // without reaching the scheme.
    --m_stepsLeft;
    return credentials;
}

BOOL CAuthSteps::IsAnswerable(IHttpClient* aChannel, const char* aChallenge, const char* userName)
{
    RV_ASSERT_RETURN(aChannel && aChallenge, FALSE);
    // The name is the user's own; the log says only whether there is one.
    const BOOL haveUser = userName && *userName ? TRUE : FALSE;
    RV_LOG_INFO_THIS(GetAuthenticateScheme() << " credentials, user name " << (haveUser ? "given" : "missing"));
    const char* scheme = GetAuthenticateScheme();
    // Compares just the scheme's length, ignoring case, so "basic realm=x" matches "Basic".
    return haveUser && strncasecmp(aChallenge, scheme, strlen(scheme)) == 0 ? TRUE : FALSE;
}
