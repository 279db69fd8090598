// The credentials getter: shows the host application a request for a user
// name and password (a message to its observer on the main thread) and
// waits, at most kAnswerTimeout, for SetUserNameAndPassword. Answers are
// kept per request text ("host:port\nrealm"), so what the user typed for
// one proxy or server is never handed to another. One request is shown at
// a time; the main thread never waits on itself. A process-wide singleton,
// callable from any thread.
#pragma once

#include <map>
#include <string>

#include "base/condition_var_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/time_value_wrapper.h"
#include "net/connector/get_auth_info.h"

class CGetAuthInfoByUpperLayer : public IGetAuthInfo
{
public:
    // Topics of the messages to the application's observer; the data is a
    // std::string: the request text, or empty for a withdrawal.
    static constexpr const char* kRequestTopic = "HttpAuthInfoGetterByUpperLayer_g";
    static constexpr const char* kWithdrawTopic = "HttpAuthInfoGetterByUpperLayer_i";
    // The asking thread serves other connections too: it waits no longer.
    static constexpr long kAnswerTimeoutSeconds = 60;
    // A request of this type is answered from the kept answers only.
    static constexpr int kKeptAnswerOnly = -1;

    static CGetAuthInfoByUpperLayer* Instance();

    // 1 with the answer kept for the request, else 2 (cancelled, or nobody
    // answered). Off the main thread, with an observer registered, the
    // application is asked first.
    GETTER_RESULT GetAuthInfoBlocked(const std::string& request, int type, std::string& user, std::string& password,
                                     IObserver* observer) override;
    void InterruptGetAuthInfoBlocked(IObserver* observer) override;

    // The application's answer to the request it was shown last; an empty
    // user name means the user cancelled. Without a request shown it is
    // dropped: nothing tells whose credentials they are.
    void SetUserNameAndPassword(const std::string& user, const std::string& password);
    void RegisterNotifaction(IObserver* observer);
    // Tests shorten the wait.
    void SetAnswerTimeout(const CTimeValueWrapper& timeout);

    CGetAuthInfoByUpperLayer(const CGetAuthInfoByUpperLayer&) = delete;
    CGetAuthInfoByUpperLayer& operator=(const CGetAuthInfoByUpperLayer&) = delete;

private:
    friend class CSingletonT<CGetAuthInfoByUpperLayer>;
    CGetAuthInfoByUpperLayer();
    ~CGetAuthInfoByUpperLayer() override = default;

    struct CCredentials
    {
        std::string m_userName;
        std::string m_password;
    };

    // Shows the request and waits for its answer, its withdrawal or the time-out.
    void AskApplication(const std::string& request, IObserver* observer);
    void PostToApplication_l(const char* topic, const std::string& text);
    GETTER_RESULT AnswerFromKept_l(const std::string& request, std::string& user, std::string& password) const;

    // Held by the asking thread for its whole request: one prompt at a time.
    CMutexWrapper m_turn;
    // Guards everything below.
    CMutexWrapper m_mutex;
    CConditionVarWrapper m_answered;
    std::map<std::string, CCredentials> m_answers;
    std::string m_shownRequest;
    IObserver* m_notifyObserver = nullptr;
    IObserver* m_waitingObserver = nullptr;
    bool m_waiting = false;
    CTimeValueWrapper m_answerTimeout{kAnswerTimeoutSeconds};
};
