// Answers to HTTP authentication challenges (401 from a server, 407 from a
// proxy) for one client connection: IAuthenticator is what the client holds,
// CAuthSteps counts the credential steps a scheme allows. An authenticator
// belongs to one connection and its thread; the factory returns a new object
// nobody references yet, held through CSmartPointer.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class IHttpClient;

class IAuthenticator : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    ~IAuthenticator() override = default;

    // The header value ("Authorization" or "Proxy-Authorization") answering
    // one challenge line; empty when none could be made. userName and
    // password may be null.
    virtual std::string GenerateCredentials(IHttpClient* channel, const char* challenge, const char* userName,
                                            const char* password) = 0;
    // The client may keep the scheme for later requests.
    virtual BOOL AreCredentialsReusable() = 0;
    virtual BOOL HaveAuthenticateComplete() = 0;
    // Credentials may be tried before the application is asked for a user.
    virtual BOOL AllowFirstTryWithoutUserName() = 0;
    virtual const char* GetAuthenticateScheme() = 0;
    virtual int GetAuthStep() = 0;

    // A new Basic or Digest authenticator for a scheme name in any case;
    // null for any other scheme (a whole challenge line is not a scheme).
    static IAuthenticator* GetAuthenticatorFromScheme(const std::string& scheme);
    // The text before the challenge's first blank.
    static std::string GetSchemeFromChallenge(const std::string& challenge);
};

// A scheme that allows a fixed number of credential steps; a step counts
// also when it made no credentials.
class CAuthSteps : public IAuthenticator
{
public:
    explicit CAuthSteps(unsigned int steps) : m_stepsLeft(steps), m_stepsTotal(steps) {}

    std::string GenerateCredentials(IHttpClient* channel, const char* challenge, const char* userName,
                                    const char* password) override;
    BOOL HaveAuthenticateComplete() override { return m_stepsLeft == 0 ? TRUE : FALSE; }
    int GetAuthStep() override { return static_cast<int>(m_stepsTotal - m_stepsLeft); }

protected:
    // The checks every scheme makes first: a channel and a challenge line
    // for this scheme, and a user name.
    BOOL IsAnswerable(IHttpClient* aChannel, const char* aChallenge, const char* userName);
    // The scheme's own work for one step.
    virtual std::string do_GenerateCredentials(IHttpClient* channel, const char* challenge, const char* userName,
                                               const char* password) = 0;

private:
    unsigned int m_stepsLeft;
    const unsigned int m_stepsTotal;
};
