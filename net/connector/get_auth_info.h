// A source of user names and passwords for authentication challenges,
// asked by the proxy manager on behalf of an HTTP client. A getter may
// block the asking thread while the host application answers.
#pragma once

#include <cstdint>
#include <string>

class IObserver;

class IGetAuthInfo
{
public:
    enum GETTER_RESULT {
        GETTER_GIVEN = 1,
        GETTER_CANCELLED = 2,
        GETTER_INTERRUPTED = 3,
        GETTER_FAILED = 4,
        // The answer comes later: the observer is told on kLateAnswerTopic.
        GETTER_LATER = 5,
    };

    static constexpr const char* kLateAnswerTopic = "AuthInfoGetter";

    // The data of a late answer; valid only during the observer's call.
    struct CObserverBuffer
    {
        int32_t m_result = GETTER_FAILED;
        std::string m_userName;
        std::string m_password;
    };

    // request: "host:port\nrealm" of the proxy or server that asks.
    virtual GETTER_RESULT GetAuthInfoBlocked(const std::string& request, int type, std::string& user,
                                             std::string& password, IObserver* observer) = 0;
    // Ends the request of that observer if one waits; otherwise nothing.
    virtual void InterruptGetAuthInfoBlocked(IObserver* observer) = 0;
    virtual ~IGetAuthInfo() = default;
};
