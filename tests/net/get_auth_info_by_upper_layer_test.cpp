// The credentials getter between a connection's thread and the host
// application on the main thread (the test's): prompts by message, answers
// kept per proxy and realm, withdrawals and the bounded wait. The getter
// keeps its answers for the process's life: each test runs in a fresh
// process.
#include "net/connector/get_auth_info_by_upper_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/observer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/fresh_process.h"
#include "tests/support/pump_main.h"

namespace {

CGetAuthInfoByUpperLayer* Getter()
{
    return CGetAuthInfoByUpperLayer::Instance();
}

// The host application: records what it is shown, answers through `reply`.
class App : public IObserver
{
public:
    explicit App(std::function<void(const std::string&)> reply = nullptr) : m_reply(std::move(reply))
    {
        Getter()->RegisterNotifaction(this);
    }
    ~App() override { Getter()->RegisterNotifaction(nullptr); }

    void OnObserve(const char* topic, void* data) override
    {
        const std::string text = *static_cast<std::string*>(data);
        shown.push_back(std::string(topic) + "|" + text);
        if (m_reply && topic == std::string(CGetAuthInfoByUpperLayer::kRequestTopic)) {
            m_reply(text);
        }
    }

    std::vector<std::string> shown;

    // An observer that is not the application.
    class Silent : public IObserver
    {
    public:
        void OnObserve(const char* /*topic*/, void* /*data*/) override {}
    };

private:
    std::function<void(const std::string&)> m_reply;
};

struct Answer
{
    IGetAuthInfo::GETTER_RESULT result = IGetAuthInfo::GETTER_FAILED;
    std::string user;
    std::string password;
};

// Asks on a task thread, as a connection does, while the main thread pumps.
Answer AskFromTask(const std::string& request, IObserver* observer = nullptr)
{
    TaskThread task;
    std::atomic<bool> done{false};
    Answer answer;
    std::thread asker([&] {
        task.Run([&] {
            answer.result = Getter()->GetAuthInfoBlocked(request, 0, answer.user, answer.password, observer);
        });
        done = true;
    });
    EXPECT_TRUE(PumpMainUntil([&] { return done.load(); }));
    asker.join();
    return answer;
}

const char kProxyA[] = "proxy-a.invalid:3128\nrealm a";
const char kProxyB[] = "proxy-b.invalid:3128\nrealm b";

TEST(GetAuthInfoByUpperLayer, WithoutAnApplicationNobodyAnswers)
{
    RunInFreshProcess({}, [&] {
        const Answer answer = AskFromTask(kProxyA);
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, answer.result);
        // Nothing shown, so nothing to answer.
        Getter()->SetUserNameAndPassword("ann", "pw");
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, AskFromTask(kProxyA).result);
    });
}

TEST(GetAuthInfoByUpperLayer, TheApplicationIsAskedOnTheMainThread)
{
    RunInFreshProcess({}, [&] {
        std::vector<bool> onMain;
        App app([&](const std::string& request) {
            onMain.push_back(pthread_equal(pthread_self(), CThreadManager::Instance()->GetMainThread()->GetId()) != 0);
            Getter()->SetUserNameAndPassword(request == kProxyA ? "ann" : "", "pw");
        });
        Answer answer = AskFromTask(kProxyA);
        EXPECT_EQ(IGetAuthInfo::GETTER_GIVEN, answer.result);
        EXPECT_EQ("ann", answer.user);
        EXPECT_EQ("pw", answer.password);
        // An empty user name is the user cancelling.
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, AskFromTask(kProxyB).result);
        EXPECT_EQ((std::vector<std::string>{std::string(CGetAuthInfoByUpperLayer::kRequestTopic) + "|" + kProxyA,
                                            std::string(CGetAuthInfoByUpperLayer::kRequestTopic) + "|" + kProxyB}),
                  app.shown);
        EXPECT_EQ((std::vector<bool>{true, true}), onMain);

        // The main thread is not asked again: it gets what was kept, for that
        // proxy and realm only.
        std::string user;
        std::string password;
        EXPECT_EQ(IGetAuthInfo::GETTER_GIVEN, Getter()->GetAuthInfoBlocked(kProxyA, 0, user, password, nullptr));
        EXPECT_EQ("ann", user);
        user.clear();
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, Getter()->GetAuthInfoBlocked(kProxyB, 0, user, password, nullptr));
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED,
                  Getter()->GetAuthInfoBlocked("proxy-a.invalid:3128\nother realm", 0, user, password, nullptr));
        EXPECT_EQ("", user);
        EXPECT_EQ(2u, app.shown.size());
    });
}

TEST(GetAuthInfoByUpperLayer, AWithdrawnOrUnansweredRequestEnds)
{
    RunInFreshProcess({}, [&] {
        App app;
        IObserver* const connection = &app;
        TaskThread task;
        std::atomic<int> result{0};
        std::thread asker([&] {
            task.Run([&] {
                std::string user;
                std::string password;
                result = Getter()->GetAuthInfoBlocked(kProxyA, 0, user, password, connection);
            });
        });
        ASSERT_TRUE(PumpMainUntil([&] { return app.shown.size() == 1; }));
        // Another connection's withdrawal leaves this request waiting.
        App::Silent other;
        Getter()->InterruptGetAuthInfoBlocked(&other);
        EXPECT_FALSE(PumpMainUntil([&] { return result.load() != 0; }, std::chrono::milliseconds(200)));
        Getter()->InterruptGetAuthInfoBlocked(connection);
        ASSERT_TRUE(PumpMainUntil([&] { return result.load() != 0 && app.shown.size() == 2; }));
        asker.join();
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, result.load());
        EXPECT_EQ(std::string(CGetAuthInfoByUpperLayer::kWithdrawTopic) + "|", app.shown[1]);

        // Nobody answers: the wait ends and the prompt is withdrawn.
        Getter()->SetAnswerTimeout(CTimeValueWrapper(0.2));
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, AskFromTask(kProxyB).result);
        EXPECT_TRUE(PumpMainUntil([&] { return app.shown.size() == 4; }));
        EXPECT_EQ(std::string(CGetAuthInfoByUpperLayer::kWithdrawTopic) + "|", app.shown[3]);
        // A late answer still serves the next request for that proxy.
        Getter()->SetUserNameAndPassword("late", "pw");
        std::string user;
        std::string password;
        EXPECT_EQ(IGetAuthInfo::GETTER_GIVEN, Getter()->GetAuthInfoBlocked(kProxyB, -1, user, password, nullptr));
        EXPECT_EQ("late", user);
    });
}

}  // namespace
