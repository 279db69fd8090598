// The Basic scheme (RFC 7617): "Basic" and the Base64 of user:password.
// One step; the credentials may be reused for later requests.
#pragma once

#include "http/authenticator.h"

class CBasicAuth : public CAuthSteps
{
public:
    static const char s_basicAuth[];

    CBasicAuth() : CAuthSteps(1) {}

    BOOL AreCredentialsReusable() override { return TRUE; }
    BOOL AllowFirstTryWithoutUserName() override { return FALSE; }
    const char* GetAuthenticateScheme() override { return s_basicAuth; }

protected:
    std::string do_GenerateCredentials(IHttpClient* aChannel, const char* aChallenge, const char* userName,
                                       const char* password) override;
};
