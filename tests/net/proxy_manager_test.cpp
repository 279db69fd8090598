// The proxy manager's sources in their order (application proxy, getters,
// cache), the host application's proxy texts, observers, and the
// credentials request it makes for a challenge. The manager and the
// getters are the process's for its life: each test runs in a fresh
// process, so that they start as a process starts them.
#include "net/connector/proxy_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/connector/get_proxy_info_from_upper_layer.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"

namespace {

CProxyManager* Manager()
{
    return CProxyManager::Instance();
}

// The next record for any destination, held by the test.
CSmartPointer<CHttpProxyInfo> Next(IGetProxyInfo::NextReturn* answer = nullptr)
{
    CSmartPointer<CHttpProxyInfo> record;
    // When no source has a proxy, the record stays null and the return value is NEXT_NONE. The
    // tests compare the pointers themselves, so they also see whether two calls gave the same
    // object.
    const IGetProxyInfo::NextReturn got = Manager()->GetProxyInfo("dest.invalid", 80, record.ParaOut());
    if (answer != nullptr) {
        *answer = got;
    }
    return record;
}

TEST(ProxyManager, NothingConfiguredGivesNoRecord)
{
    RunInFreshProcess({}, [&] {
        // Starts at the opposite value, so that the check below passes only if the call's own
        // result was written.
        IGetProxyInfo::NextReturn answer = IGetProxyInfo::NEXT_OK;
        EXPECT_EQ(nullptr, Next(&answer).Get());
        EXPECT_EQ(IGetProxyInfo::NEXT_NONE, answer);
        // The host application's getter sits in slot 0 all the same.
        EXPECT_TRUE(Manager()->HaveProxy());
        EXPECT_TRUE(Manager()->IsBrowerProxySet());
    });
}

// An upper-layer proxy is set first, so the test also shows that the application proxy goes before
// the getters.
TEST(ProxyManager, TheApplicationProxyIsTheOnlyAnswer)
{
    RunInFreshProcess({}, [&] {
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp("other.invalid:3128");
        // Port 0 is refused even with a valid host, and the accepted call that follows shows that
        // the refusal does not block a later setting.
        EXPECT_EQ(RV_ERROR_FAILURE, Manager()->SetApplicationProxy("app.invalid", 0, "u", "p"));
        {
            // The capture covers only the successful setting: the user name may appear in the log
            // once, the password not at all.
            LogCapture log;
            EXPECT_EQ(RV_OK, Manager()->SetApplicationProxy("app.invalid", 8080, "ann", "hidden"));
            EXPECT_EQ(1u, log.Count("strUsrName=ann"));
            EXPECT_EQ(0u, log.Count("hidden"));
        }
        const CSmartPointer<CHttpProxyInfo> first = Next();
        ASSERT_NE(nullptr, first.Get());
        // The same object comes back on each call rather than an equal copy, so what is stored on
        // the record, such as credentials, is there for the next connection.
        EXPECT_EQ(first, Next());
        EXPECT_EQ("app.invalid", first->GetHostName());
        EXPECT_EQ(8080, first->GetPort());
        EXPECT_EQ(CHttpProxyInfo::HTTP_PROXY, first->GetProxyType());
        EXPECT_EQ("ann", first->GetUserName());
        EXPECT_EQ("hidden", first->GetPasswd());
        // RV_ERROR_FOUND means that a proxy is still on offer after the clearing. The application
        // proxy is not dropped by it, and the next call gives the same record.
        EXPECT_EQ(RV_ERROR_FOUND, Manager()->ClearCacheProxy("dest.invalid", 80));
        EXPECT_EQ(first, Next());
        // A refused second setting leaves the first alone.
        EXPECT_EQ(RV_ERROR_FAILURE, Manager()->SetApplicationProxy("", 8081, "", ""));
        // The refused call carried port 8081, so reading 8080 shows that its port was not taken
        // over.
        EXPECT_EQ(8080, Next()->GetPort());
    });
}

// What the host application's proxy texts give, call after call.
TEST(ProxyManager, ProxyTextsOfTheHostApplication)
{
    RunInFreshProcess({}, [&] {
        struct Record
        {
            std::string host;
            WORD port;
            CHttpProxyInfo::PROXY_TYPE type;
        };
        // An empty host marks the cases that must give NEXT_NONE; its port and type are not
        // compared.
        const Record none{"", 0, CHttpProxyInfo::HTTP_PROXY};
        // A text is host, colon, port. Blanks around the host are dropped, and a missing port or
        // port 0 becomes 80, for the HTTPS text too: "secure.invalid" gives port 80, not 443. A
        // text without a host makes no record, so ":3128" falls through to the HTTPS text if there
        // is one.
        struct {
            const char* http;
            const char* https;
            Record record;
        } const cases[] = {
            {"proxy.invalid:3128", "", {"proxy.invalid", 3128, CHttpProxyInfo::HTTP_PROXY}},
            {"proxy.invalid", "", {"proxy.invalid", 80, CHttpProxyInfo::HTTP_PROXY}},
            {"  proxy.invalid  :8080", "", {"proxy.invalid", 8080, CHttpProxyInfo::HTTP_PROXY}},
            {"proxy.invalid:0", "", {"proxy.invalid", 80, CHttpProxyInfo::HTTP_PROXY}},
            {"", "secure.invalid:8443", {"secure.invalid", 8443, CHttpProxyInfo::HTTPS_PROXY}},
            {"", "secure.invalid", {"secure.invalid", 80, CHttpProxyInfo::HTTPS_PROXY}},
            // The HTTP text wins while it makes a record.
            {"proxy.invalid:3128", "secure.invalid:8443", {"proxy.invalid", 3128, CHttpProxyInfo::HTTP_PROXY}},
            {":3128", "secure.invalid:8443", {"secure.invalid", 8443, CHttpProxyInfo::HTTPS_PROXY}},
            {":3128", "", none},
            {"", "", none},
        };
        CGetProxyInfoFromUpperLayer* host = CGetProxyInfoFromUpperLayer::Instance();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.http) + " | " + c.https);
            host->Reset("", 0);
            host->SetServerHttp(c.http);
            host->SetServerHttps(c.https);
            // The second call must answer like the first: a getter is not used up by giving its
            // record.
            for (int call = 0; call < 2; ++call) {
                CSmartPointer<CHttpProxyInfo> record;
                const IGetProxyInfo::NextReturn answer = host->GetNextProxyInfo("dest.invalid", 80, record.ParaOut());
                if (c.record.host.empty()) {
                    EXPECT_EQ(IGetProxyInfo::NEXT_NONE, answer);
                    continue;
                }
                // A fatal check, because the record is dereferenced below; on failure it leaves
                // the lambda and the remaining cases are not run.
                ASSERT_EQ(IGetProxyInfo::NEXT_OK, answer);
                EXPECT_EQ(c.record.host, record->GetHostName());
                EXPECT_EQ(c.record.port, record->GetPort());
                EXPECT_EQ(c.record.type, record->GetProxyType());
            }
        }
        // A reset forgets the texts.
        host->SetServerHttp("proxy.invalid");
        EXPECT_TRUE(host->Reset("", 0));
        CSmartPointer<CHttpProxyInfo> record;
        EXPECT_EQ(IGetProxyInfo::NEXT_NONE, host->GetNextProxyInfo("dest.invalid", 80, record.ParaOut()));
    });
}

// Follows one record through its life: made from a text, found again by an equal text, handed out
// by way of the getter, then from the cache, and finally dropped.
TEST(ProxyManager, OneRecordPerProxyAndTheCacheAfterTheGetters)
{
    RunInFreshProcess({}, [&] {
        CSmartPointer<CHttpProxyInfo> made;
        CSmartPointer<CHttpProxyInfo> again;
        CSmartPointer<CHttpProxyInfo> empty;
        EXPECT_TRUE(Manager()->CreateProxyInfo("proxy.invalid:3128", CHttpProxyInfo::HTTP_PROXY, made.ParaOut()));
        // The blanks are trimmed before the lookup, so this text names the same host and port as
        // the one above and finds its record instead of making a second.
        EXPECT_TRUE(Manager()->CreateProxyInfo(" proxy.invalid :3128", CHttpProxyInfo::HTTP_PROXY, again.ParaOut()));
        EXPECT_EQ(made, again);
        // Another type at the same address is another proxy, tunnelled its own way.
        for (const auto type :
             {CHttpProxyInfo::HTTPS_PROXY, CHttpProxyInfo::SOCK4_PROXY, CHttpProxyInfo::SOCK5_PROXY}) {
            CSmartPointer<CHttpProxyInfo> other;
            EXPECT_TRUE(Manager()->CreateProxyInfo("proxy.invalid:3128", type, other.ParaOut()));
            EXPECT_NE(made, other);
            EXPECT_EQ(type, other->GetProxyType());
            // Asking again with the same type finds the record just made, so host, port and type
            // together identify a record.
            CSmartPointer<CHttpProxyInfo> same;
            EXPECT_TRUE(Manager()->CreateProxyInfo("proxy.invalid:3128", type, same.ParaOut()));
            EXPECT_EQ(other, same);
        }
        // An empty text counts as success with no record, unlike ":1" below, which has a port but
        // no host and is reported as a failure.
        EXPECT_TRUE(Manager()->CreateProxyInfo("", CHttpProxyInfo::HTTP_PROXY, empty.ParaOut()));
        EXPECT_EQ(nullptr, empty.Get());
        {
            LogCapture log;
            CSmartPointer<CHttpProxyInfo> refused;
            EXPECT_FALSE(Manager()->CreateProxyInfo(":1", CHttpProxyInfo::HTTP_PROXY, refused.ParaOut()));
            EXPECT_EQ(nullptr, refused.Get());
            EXPECT_EQ(1u, log.Count("Init() failed!"));
        }
        // Credentials learnt on the record serve the next connection through it.
        made->SetUserName("ann");
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp("proxy.invalid:3128");
        const CSmartPointer<CHttpProxyInfo> handed = Next();
        // The getter's text leads to the record made earlier by hand, not to a new one, which is
        // why the user name set on it is still there.
        EXPECT_EQ(made, handed);
        EXPECT_EQ("ann", handed->GetUserName());

        // A failed proxy: the getter still has it, so another try may follow.
        EXPECT_EQ(RV_ERROR_FOUND, Manager()->ClearCacheProxy("dest.invalid", 80));
        // Once the getter has nothing, the cache gives the record the probe made.
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp("");
        // Asked twice, because taking the record from the cache must not remove it; only the
        // clearing below does.
        EXPECT_EQ(made, Next());
        EXPECT_EQ(made, Next());
        // The complete rewind: nothing left, the getters start over.
        EXPECT_EQ(RV_OK, Manager()->ClearCacheProxy("dest.invalid", 80));
        // RV_OK from the clearing, where the earlier one gave RV_ERROR_FOUND, goes with an empty
        // answer here: neither getter nor cache has a record left.
        IGetProxyInfo::NextReturn answer = IGetProxyInfo::NEXT_OK;
        EXPECT_EQ(nullptr, Next(&answer).Get());
        EXPECT_EQ(IGetProxyInfo::NEXT_NONE, answer);
    });
}

// Keeps the topics in the order they arrive, so a test can check both how often it was told and
// with which topic.
class CountingObserver : public IObserver
{
public:
    void OnObserve(const char* topic, void* /*data*/) override { topics.push_back(topic); }
    std::vector<std::string> topics;
};

TEST(ProxyManager, ObserversAreToldOnce)
{
    RunInFreshProcess({}, [&] {
        CountingObserver first;
        CountingObserver second;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Manager()->AddObserver(nullptr));
        EXPECT_EQ(RV_OK, Manager()->AddObserver(&first));
        EXPECT_EQ(RV_ERROR_FOUND, Manager()->AddObserver(&first));
        EXPECT_EQ(RV_OK, Manager()->AddObserver(&second));
        EXPECT_EQ(RV_OK, Manager()->RemoveObserver(&second));
        // The manager is itself an observer: told of a getter's topic, it tells its own observers
        // under its own topic, "HttpProxyManager". Doing so empties its list, so the second call
        // reaches nobody and removing the first observer afterwards gives RV_ERROR_NOT_FOUND. An
        // observer that wants further news has to be added again.
        Manager()->OnObserve("HttpProxyInfoGetterFile", nullptr);
        Manager()->OnObserve("HttpProxyInfoGetterFile", nullptr);
        EXPECT_EQ(std::vector<std::string>{"HttpProxyManager"}, first.topics);
        EXPECT_TRUE(second.topics.empty());
        EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->RemoveObserver(&first));
    });
}

// Records what the proxy manager asks and answers as told.
class StubGetter : public IGetAuthInfo
{
public:
    // Fills in the credentials whatever the answer is, so that the cancelled case can show that
    // the manager does not copy them to the record.
    GETTER_RESULT GetAuthInfoBlocked(const std::string& request, int /*type*/, std::string& user,
                                     std::string& password, IObserver* /*observer*/) override
    {
        requests.push_back(request);
        user = "ann";
        password = "pw";
        return answer;
    }
    void InterruptGetAuthInfoBlocked(IObserver* /*observer*/) override {}

    GETTER_RESULT answer = GETTER_GIVEN;
    std::vector<std::string> requests;
};

TEST(ProxyManager, CredentialsAreAskedByHostPortAndRealm)
{
    RunInFreshProcess({}, [&] {
        StubGetter getter;
        Manager()->SetHttpAuthInfoGetter(&getter);
        CSmartPointer<CHttpProxyInfo> proxy(new CHttpProxyInfo());
        proxy->Initialize("proxy.invalid", 3128, CHttpProxyInfo::HTTP_PROXY);
        // A quoted realm runs to its closing quote, blanks included; a bare one ends at a blank or
        // a comma. The parameter name matches in either case and the last realm wins. For "Basic
        // realm=plain next" the getter is asked for "proxy.invalid:3128", a newline, then "plain";
        // without a realm the text ends after the newline.
        struct {
            const char* challenge;
            const char* realm;
        } const cases[] = {
            {"Digest realm=\"two words\", nonce=\"n\", qop=\"auth\"", "two words"},
            {"Basic realm=plain next", "plain"},
            {"Digest realm=bare, nonce=\"n\"", "bare"},
            {"Basic realm=\"first\" REALM=\"second\"", "second"},
            {"basic realm=\"lower\"", "lower"},
            {"Basic", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.challenge);
            // Cleared for each case, so that comparing with a list of one also proves that the
            // getter was asked exactly once.
            getter.requests.clear();
            EXPECT_EQ(IGetAuthInfo::GETTER_GIVEN, Manager()->GetAuthInfoFromDialog(c.challenge, proxy.Get(), nullptr));
            EXPECT_EQ(std::vector<std::string>{std::string("proxy.invalid:3128\n") + c.realm}, getter.requests);
        }
        EXPECT_EQ("ann", proxy->GetUserName());
        EXPECT_EQ("pw", proxy->GetPasswd());

        // Schemes no client can answer, and a missing record, never reach the getter.
        getter.requests.clear();
        EXPECT_EQ(IGetAuthInfo::GETTER_FAILED, Manager()->GetAuthInfoFromDialog("NTLM", proxy.Get(), nullptr));
        EXPECT_EQ(IGetAuthInfo::GETTER_FAILED, Manager()->GetAuthInfoFromDialog("Basic realm=x", nullptr, nullptr));
        EXPECT_TRUE(getter.requests.empty());

        getter.answer = IGetAuthInfo::GETTER_CANCELLED;
        // The cases above left "ann" here; emptied, the name shows whether a cancelled answer
        // writes to the record.
        proxy->SetUserName("");
        LogCapture log;
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, Manager()->GetAuthInfoFromDialog("Basic", proxy.Get(), nullptr));
        EXPECT_EQ("", proxy->GetUserName());
        EXPECT_EQ(1u, log.Count("user canneled the dialog."));
        // The stub lives on this stack, so it is taken out of the process-wide manager before it
        // goes out of scope.
        Manager()->SetHttpAuthInfoGetter(nullptr);
    });
}

TEST(ProxyManager, TheApplicationsGetterIsTakenOnTheFirstRequest)
{
    RunInFreshProcess({}, [&] {
        // No getter is set at the start; the first request below fetches one and the manager keeps
        // it, even though that request ends as cancelled.
        EXPECT_EQ(nullptr, Manager()->GetHttpAuthInfoGetter());
        CSmartPointer<CHttpProxyInfo> proxy(new CHttpProxyInfo());
        proxy->Initialize("proxy.invalid", 3128, CHttpProxyInfo::HTTP_PROXY);
        // Nobody registered to answer: the user counts as having cancelled.
        EXPECT_EQ(IGetAuthInfo::GETTER_CANCELLED, Manager()->GetAuthInfoFromDialog("Basic", proxy.Get(), nullptr));
        EXPECT_NE(nullptr, Manager()->GetHttpAuthInfoGetter());
    });
}

}  // namespace
