// Runs one HTTP client from a test as the product does: made and opened on
// a task thread, its callbacks recorded by a sink that sends the request on
// every OnConnect(0). The main thread (the test's) stands for the host
// application: while a test waits, it answers credentials requests.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/smart_pointer.h"
#include "http/http_client.h"
#include "http/http_manager.h"
#include "net/connector/get_auth_info_by_upper_layer.h"
#include "net/observer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/pump_main.h"

// Callbacks as text: "connect R", "receive STATUS BODY", "disconnect R".
class RecordingSink : public IHttpClientSink
{
public:
    explicit RecordingSink(std::string requestBody = std::string()) : m_requestBody(std::move(requestBody)) {}

    void OnConnect(int result, IHttpClient* client) override
    {
        Add("connect " + std::to_string(result));
        if (result == RV_OK) {
            const DWORD size = static_cast<DWORD>(m_requestBody.size());
            CDataPackage body(size, m_requestBody.data(), CDataPackage::DONT_DELETE, size);
            client->SendData(body);
        }
    }
    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        int status = 0;
        static_cast<IHttpClient*>(transport)->GetResponseStatus(status);
        Add("receive " + std::to_string(status) + " " + data.FlattenPackage());
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int reason, ITransport* /*transport*/) override { Add("disconnect " + std::to_string(reason)); }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count() const { return Events().size(); }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    std::string m_requestBody;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The host application's side of credentials requests, on the main thread:
// each request is recorded and answered with the user and password given.
class AppCredentials : public IObserver
{
public:
    AppCredentials(std::string user, std::string password) : m_user(std::move(user)), m_password(std::move(password))
    {
        CGetAuthInfoByUpperLayer::Instance()->RegisterNotifaction(this);
    }
    ~AppCredentials() override { CGetAuthInfoByUpperLayer::Instance()->RegisterNotifaction(nullptr); }

    void OnObserve(const char* topic, void* data) override
    {
        const std::string text = *static_cast<std::string*>(data);
        m_topics.push_back(topic + (" " + text));
        if (topic == std::string(CGetAuthInfoByUpperLayer::kRequestTopic)) {
            CGetAuthInfoByUpperLayer::Instance()->SetUserNameAndPassword(m_user, m_password);
        }
    }

    // Topic and text of every message, in order; main thread only.
    std::vector<std::string> m_topics;

private:
    std::string m_user;
    std::string m_password;
};

class ClientRun
{
public:
    // The sink sends requestBody with every request.
    explicit ClientRun(const std::string& requestBody = std::string()) : sink(requestBody) {}
    ~ClientRun()
    {
        if (m_client != nullptr) {
            m_thread.Run([this] {
                m_client->Disconnect(0);
                m_client->ReleaseReference();
            });
        }
    }

    // A client from the factory; false when it refused.
    bool Make(const std::string& url, DWORD flag)
    {
        int rv = RV_ERROR_FAILURE;
        m_thread.Run([&] {
            CSmartPointer<CHttpUrl> address;
            rv = CHttpManager::Instance()->Url(address.ParaOut(), url);
            if (RV_SUCCEEDED(rv)) {
                rv = CHttpManager::Instance()->Client(m_client, address.Get(), flag);
            }
        });
        return RV_SUCCEEDED(rv);
    }
    // A client bound to one proxy.
    bool MakeViaProxy(const std::string& url, CHttpProxyInfo* proxy)
    {
        int rv = RV_ERROR_FAILURE;
        m_thread.Run([&] {
            CSmartPointer<CHttpUrl> address;
            CHttpManager::Instance()->Url(address.ParaOut(), url);
            rv = CHttpManager::Instance()->CreateHttpClientViaProxy(m_client, address.Get(), proxy);
        });
        return RV_SUCCEEDED(rv);
    }

    // Makes the client, opens it and waits for `events` callbacks.
    bool Fetch(const std::string& url, DWORD flag, size_t events)
    {
        return Make(url, flag) && Open() == RV_OK && WaitEvents(events);
    }
    // Runs work on the client's thread with the client.
    void Run(const std::function<void(IHttpClient&)>& work)
    {
        m_thread.Run([&] { work(*m_client); });
    }
    int Open()
    {
        int rv = RV_ERROR_FAILURE;
        Run([&](IHttpClient& client) { rv = client.AsyncOpen(&sink); });
        return rv;
    }
    // Pumps the main thread until the sink recorded `count` callbacks.
    bool WaitEvents(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return PumpMainUntil([&] { return sink.Count() >= count; }, timeout);
    }

    RecordingSink sink;

private:
    TaskThread m_thread;
    IHttpClient* m_client = nullptr;
};
