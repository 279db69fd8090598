/*
 * Turns a blocking question into a message to the application's observer and a wait on a condition
 * variable. The asking thread takes m_turn and then m_mutex; waiting gives up m_mutex, so an
 * answer or an interruption can come in from another thread, clear m_waiting and wake it. The
 * wake-up carries no result: the asking thread looks in m_answers afterwards, so answer,
 * withdrawal and time-out all end in the same lookup.
 */
#include "net/connector/get_auth_info_by_upper_layer.h"

#include <new>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connector/auth_info_getter_event.h"
#include "net/current_thread.h"

CGetAuthInfoByUpperLayer* CGetAuthInfoByUpperLayer::Instance()
{
    return CSingletonT<CGetAuthInfoByUpperLayer>::Instance();
}

// The condition variable works with m_mutex, which therefore has to be declared, and so
// constructed, before it.
CGetAuthInfoByUpperLayer::CGetAuthInfoByUpperLayer() : m_answered(m_mutex) {}

IGetAuthInfo::GETTER_RESULT CGetAuthInfoByUpperLayer::GetAuthInfoBlocked(const std::string& request, int type,
                                                                         std::string& user, std::string& password,
                                                                         IObserver* observer)
{
    CThreadWrapper* mainThread = CThreadManager::Instance()->GetMainThread();
    const bool onMainThread = mainThread != nullptr && IsEqualCurrentThread(mainThread->GetId());
    // On the main thread a wait would hold up the very queue that has to deliver the request, so
    // only the kept answers are used there.
    if (type != kKeptAnswerOnly && !onMainThread) {
        CLockObjT<CMutexWrapper> turn(m_turn);
        AskApplication(request, observer);
    }
    CLockObjT<CMutexWrapper> lock(m_mutex);
    return AnswerFromKept_l(request, user, password);
}

void CGetAuthInfoByUpperLayer::AskApplication(const std::string& request, IObserver* observer)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    if (m_notifyObserver == nullptr) {
        return;
    }
    // Stays set when the wait ends, so an answer given after the time-out is still kept under this
    // request and serves the next one like it.
    m_shownRequest = request;
    m_waitingObserver = observer;
    m_waiting = true;
    PostToApplication_l(kRequestTopic, request);
    const CTimeValueWrapper deadline = CTimeValueWrapper::GetTimeOfDay() + m_answerTimeout;
    // The deadline is fixed once and m_waiting is checked after each wake-up. A thread woken
    // without an answer 20 s into a 60 s limit waits for the remaining 40 s.
    while (m_waiting) {
        const CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
        if (now >= deadline) {
            RV_LOG_WARN_THIS("no answer within " << m_answerTimeout.GetSec() << " s, request withdrawn");
            PostToApplication_l(kWithdrawTopic, std::string());
            break;
        }
        CTimeValueWrapper left = deadline - now;
        m_answered.Wait(&left);
    }
    m_waiting = false;
    m_waitingObserver = nullptr;
}

void CGetAuthInfoByUpperLayer::InterruptGetAuthInfoBlocked(IObserver* observer)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    // The observer identifies the asker, so one client cannot withdraw a request that another is
    // waiting for.
    if (!m_waiting || m_waitingObserver != observer) {
        return;
    }
    PostToApplication_l(kWithdrawTopic, std::string());
    m_waiting = false;
    m_answered.Broadcast();
}

void CGetAuthInfoByUpperLayer::SetUserNameAndPassword(const std::string& user, const std::string& password)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    if (m_shownRequest.empty()) {
        RV_LOG_WARN_THIS("no request shown, answer dropped");
        return;
    }
    RV_LOG_INFO_THIS("user=" << user);
    // Replaces what was kept before, so a cancel with an empty user name also ends the use of an
    // earlier answer.
    m_answers[m_shownRequest] = CCredentials{user, password};
    m_waiting = false;
    m_answered.Broadcast();
}

void CGetAuthInfoByUpperLayer::RegisterNotifaction(IObserver* observer)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_notifyObserver = observer;
}

void CGetAuthInfoByUpperLayer::SetAnswerTimeout(const CTimeValueWrapper& timeout)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_answerTimeout = timeout;
}

// Called with m_mutex held, since it reads m_notifyObserver.
void CGetAuthInfoByUpperLayer::PostToApplication_l(const char* topic, const std::string& text)
{
    CThreadWrapper* mainThread = CThreadManager::Instance()->GetMainThread();
    RV_ASSERT_RETURN_VOID(mainThread && m_notifyObserver);
    mainThread->GetMsgQueue()->Post(new CAuthInfoGetterEvent(m_notifyObserver, topic, text), IMsgQueue::MP_NORMAL);
}

IGetAuthInfo::GETTER_RESULT CGetAuthInfoByUpperLayer::AnswerFromKept_l(const std::string& request, std::string& user,
                                                                       std::string& password) const
{
    const auto found = m_answers.find(request);
    // A request never answered and one the user cancelled give the same result, and user and
    // password are left untouched.
    if (found == m_answers.end() || found->second.m_userName.empty()) {
        return GETTER_CANCELLED;
    }
    user = found->second.m_userName;
    password = found->second.m_password;
    return GETTER_GIVEN;
}
