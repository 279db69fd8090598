// The client's answers to 401 and 407 challenges: which authenticator
// answers, where the user name and password come from, and how the request
// goes out again with them.
#include <cstring>
#include <new>

#include "base/log_wrapper.h"
#include "http/http_atom_list.h"
#include "http/http_client.h"
#include "http/http_log_text.h"
#include "net/connector/get_auth_info.h"
#include "net/connector/proxy_manager.h"

// Runs one round of authentication: ProcessAuthorization picks an authenticator from the response
// header, finds a user name and password and fills the request field, then DoAuthorizationOpen_i
// sends the request again. m_proxyInfo holds the credentials for proxy and server alike, and
// m_isWwwAuth tells which of the two header pairs applies. When the credentials come later,
// m_isAuthing stays set and OnObserve finishes the round from m_authChallenge. Authenticate
// returns RV_ERROR_PARTIAL_DATA when the round goes on or the sink has gone; other failures come
// back as they are.
int CHttpClient::Authenticate(BOOL challengeReadWhole)
{
    RV_ASSERT(!m_isAuthing);
    // Kept in a member because DoAuthorizationOpen_i may run much later, from OnObserve, and still
    // has to decide whether the connection can be used again.
    m_challengeReadWhole = challengeReadWhole;
    m_isAuthing = TRUE;
    // The credentials request may block; the reference keeps us alive.
    AddReference();
    int rv = ProcessAuthorization();
    ReleaseReference();
    m_isAuthing = FALSE;
    if (m_sink == nullptr) {
        RV_LOG_WARN_THIS("channel is closed when dialog.");
        RV_ASSERT(GetReference() == 0);
        return RV_ERROR_PARTIAL_DATA;
    }
    // The flag goes up again because OnObserve, which brings the late answer, expects it set.
    if (rv == RV_ERROR_WOULD_BLOCK) {
        m_isAuthing = TRUE;
        return RV_ERROR_PARTIAL_DATA;
    }
    if (rv == RV_OK) {
        rv = DoAuthorizationOpen_i();
        return RV_SUCCEEDED(rv) ? RV_ERROR_PARTIAL_DATA : rv;
    }
    // ProcessAuthorization asks for credentials only when the user name is empty, so blanking them
    // makes the next challenge ask afresh.
    if (m_proxyInfo) {
        m_proxyInfo->SetUserName("");
        m_proxyInfo->SetPasswd("");
    }
    return rv;
}

// RV_OK means the request field is filled; RV_ERROR_WOULD_BLOCK means the answer comes through
// OnObserve.
int CHttpClient::ProcessAuthorization()
{
    // Without a proxy the server itself is asking. A CHttpProxyInfo named after the server then
    // serves as the holder of its credentials, so the steps below are the same for both.
    if (!m_proxyInfo) {
        RV_LOG_ERROR_THIS("there is no proxy, should be www authorization, url="
                          << AddressForLog(m_url->GetAsciiSpec()));
        CSmartPointer<CHttpProxyInfo> server(new (std::nothrow) CHttpProxyInfo());
        RV_ASSERT_RETURN(server, RV_ERROR_OUT_OF_MEMORY);
        server->Initialize(m_url->GetNameAndPort(FALSE), CHttpProxyInfo::HTTP_PROXY);
        m_proxyInfo = server;
        m_isWwwAuth = TRUE;
    }
    // An authenticator that is not yet complete is in the middle of its exchange and is kept for
    // the next step.
    if (m_authenticator && m_authenticator->HaveAuthenticateComplete()) {
        // What we sent was refused.
        m_proxyInfo->SetUserName("");
        m_proxyInfo->SetPasswd("");
        // Worked out before the two lines below clear what it depends on.
        const BOOL firstTry = m_firstTryWithoutUserName && m_authenticator->AllowFirstTryWithoutUserName();
        m_authenticator = nullptr;
        SetAuthorizationField("");
        m_firstTryWithoutUserName = FALSE;
        // A refused try without a user name passes even at zero, though it uses up a retry if one
        // is left. With m_authRetriesLeft at 1, a refused password brings it to 0 and the round
        // goes on; the next refusal fails here.
        if (!firstTry && m_authRetriesLeft == 0) {
            RV_LOG_WARN_THIS("exceed auth times.");
            return RV_ERROR_FAILURE;
        }
        if (m_authRetriesLeft > 0) {
            --m_authRetriesLeft;
        }
    }

    std::string challengeAll;
    m_responseHeader.GetHeader(m_isWwwAuth ? CHttpAtomList::WWW_Authenticate : CHttpAtomList::Proxy_Authenticate,
                               challengeAll);
    std::string challenge;
    if (m_authenticator) {
        challenge = challengeAll;
    } else {
        // Several challenges come joined by line feeds: the first we can answer wins.
        for (size_t begin = 0; begin <= challengeAll.size() && !m_authenticator;) {
            // The last challenge has no line feed after it, so the end of the text bounds it. For
            // "NTLM\nBasic realm=x" the pieces are 0 to 4 and 5 to 18; begin then becomes 19, past
            // the size of 18, and the loop ends.
            const size_t end = std::min(challengeAll.find('\n', begin), challengeAll.size());
            challenge = challengeAll.substr(begin, end - begin);
            m_authenticator =
                IAuthenticator::GetAuthenticatorFromScheme(IAuthenticator::GetSchemeFromChallenge(challenge));
            begin = end + 1;
        }
        if (!m_authenticator) {
            RV_LOG_ERROR_THIS("unknown strChallengeAll=" << HttpTextForLog(challengeAll));
            return RV_ERROR_NOT_FOUND;
        }
        if (m_authenticator->AreCredentialsReusable()) {
            m_proxyInfo->SetAuthScheme(m_authenticator->GetAuthenticateScheme());
        }
    }
    // OnObserve needs the chosen challenge to build the credentials once a late answer arrives.
    m_authChallenge = challenge;

    int rv = RV_OK;
    if (m_proxyInfo->GetUserName().empty()) {
        if (m_firstTryWithoutUserName && m_authenticator->AllowFirstTryWithoutUserName()) {
            RV_LOG_INFO_THIS("First Try Without User Name");
        } else {
            RV_LOG_WARN_THIS("need input user name and password.");
            switch (CProxyManager::Instance()->GetAuthInfoFromDialog(challenge, m_proxyInfo.Get(), this)) {
            case IGetAuthInfo::GETTER_GIVEN:
                rv = RV_OK;
                break;
            case IGetAuthInfo::GETTER_CANCELLED:
                // Giving up the dialog also gives up the retries counted above.
                m_authRetriesLeft = 0;
                rv = RV_ERROR_NETWORK_ROUTE_REFUSED;
                break;
            case IGetAuthInfo::GETTER_LATER:
                rv = RV_ERROR_WOULD_BLOCK;
                break;
            default:
                rv = RV_ERROR_FAILURE;
                break;
            }
        }
    }
    if (rv == RV_OK) {
        rv = AddAuthInfo(challenge);
    }
    // While an answer is awaited the authenticator stays; after a failure it goes, so that the
    // next challenge chooses again.
    if (rv != RV_OK && rv != RV_ERROR_WOULD_BLOCK) {
        m_authenticator = nullptr;
    }
    RV_LOG_INFO_THIS("CHttpClient::ProcessAuthorization() rv = " << rv);
    return rv;
}

// Makes an authenticator when there is none, as after a late answer. Empty credentials count as
// failure and leave the request field as it was.
int CHttpClient::AddAuthInfo(const std::string& challengeOrScheme)
{
    RV_ASSERT_RETURN(m_proxyInfo, RV_ERROR_NOT_INITIALIZED);
    if (!m_authenticator) {
        m_authenticator =
            IAuthenticator::GetAuthenticatorFromScheme(IAuthenticator::GetSchemeFromChallenge(challengeOrScheme));
        if (!m_authenticator) {
            return RV_ERROR_NOT_FOUND;
        }
    }
    const std::string user = m_proxyInfo->GetUserName();
    const std::string password = m_proxyInfo->GetPasswd();
    const std::string credentials =
        m_authenticator->GenerateCredentials(this, challengeOrScheme.c_str(), user.c_str(), password.c_str());
    if (credentials.empty()) {
        return RV_ERROR_FAILURE;
    }
    SetAuthorizationField(credentials);
    return RV_OK;
}

void CHttpClient::SetAuthorizationField(const std::string& value)
{
    m_requestHeader.SetHeader(m_isWwwAuth ? CHttpAtomList::Authorization : CHttpAtomList::Proxy_Authorization, value,
                              TRUE);
}

int CHttpClient::DoAuthorizationOpen_i()
{
    // A challenge whose body is still on the way leaves its connection unusable.
    const BOOL reuse = m_challengeReadWhole && IsTransportAlive();
    m_parser.Clear();
    m_needSendHead = TRUE;
    if (reuse) {
        const int rv = ResendRequest();
        RV_LOG_INFO_THIS("rv = " << rv);
        return rv;
    }
    DropConnection();
    // The qualified call keeps clear of the override in CHttpClientViaProxy, which would count
    // another attempt and ask for another proxy.
    return CHttpClient::AsyncOpen(ClientSink());
}

void CHttpClient::ForgetServerCredentials()
{
    m_requestHeader.SetHeader(CHttpAtomList::Authorization, "", TRUE);
    // Otherwise m_proxyInfo describes a real proxy, which is still needed on the way to the new
    // server.
    if (m_isWwwAuth) {
        // The description named the old server, which is no proxy of ours.
        m_proxyInfo = nullptr;
        m_authenticator = nullptr;
        m_isWwwAuth = FALSE;
    }
}

void CHttpClient::ForgetProxyCredentials()
{
    m_authenticator = nullptr;
    m_requestHeader.SetHeader(CHttpAtomList::Proxy_Authorization, "", TRUE);
}

void CHttpClient::OnObserve(const char* topic, void* data)
{
    if (topic == nullptr || strcmp(topic, IGetAuthInfo::kLateAnswerTopic) != 0) {
        return;
    }
    RV_ASSERT(m_isAuthing);
    m_isAuthing = FALSE;
    // Stays in force for any answer but a given one, so a cancelled dialog ends in OnDisconnect
    // with this code.
    int rv = RV_ERROR_FAILURE;
    RV_ASSERT_RETURN_VOID(data);
    // Copied, so the steps below do not depend on the sender's buffer.
    const IGetAuthInfo::CObserverBuffer answer = *static_cast<const IGetAuthInfo::CObserverBuffer*>(data);
    if (answer.m_result == IGetAuthInfo::GETTER_GIVEN) {
        // Dropped so that AddAuthInfo starts a fresh one from the stored challenge.
        m_authenticator = nullptr;
        if (m_proxyInfo) {
            m_proxyInfo->SetUserName(answer.m_userName);
            m_proxyInfo->SetPasswd(answer.m_password);
            AddAuthInfo(m_authChallenge);
        }
        rv = DoAuthorizationOpen_i();
    }
    if (rv != RV_OK) {
        CHttpBase::OnDisconnect(rv, m_transport.Get());
    }
}
