// Sinks that record what a connector and a transport report, from whatever
// thread reports it, for tests that read the record from the test thread.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/smart_pointer.h"
#include "net/acceptor_connector_id.h"
#include "net/transport/transport.h"

// Hooks are set on the test thread while the network thread may report:
// both sides go through the sink's lock, and a hook runs outside it.
template <class Function>
void SetHook(std::mutex& mutex, Function& slot, Function hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    slot = std::move(hook);
}

template <class Function>
Function Hook(std::mutex& mutex, const Function& slot)
{
    std::lock_guard<std::mutex> lock(mutex);
    return slot;
}

// Sends `rest` through `transport` and returns SendData's result; when it
// is not 0, `rest` keeps what the transport did not take, to be sent again
// from the sink's OnSend, as a user does.
inline int SendRest(ITransport* transport, std::string& rest)
{
    CDataPackage data(static_cast<DWORD>(rest.size()), rest.data(), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(rest.size()));
    const int rv = transport->SendData(data);
    // The read pointer tells how much went out.
    rest = rv == RV_OK ? std::string() : data.FlattenPackage();
    return rv;
}

class RecordingConnectSink : public IAcceptorConnectorSink
{
public:
    struct Indication
    {
        int result;
        CSmartPointer<ITransport> transport;
        pthread_t thread;
    };

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/) override
    {
        // Taken first, so that the hook can open the transport.
        CSmartPointer<ITransport> held(transport);
        const auto hook = Hook(m_mutex, m_onIndication);
        if (hook) {
            hook(result, transport);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_indications.push_back(Indication{result, held, pthread_self()});
    }

    // Runs before the indication is recorded; may be set from any thread.
    void SetOnIndication(std::function<void(int, ITransport*)> hook) { SetHook(m_mutex, m_onIndication, hook); }

    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indications.size();
    }
    Indication At(size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indications.at(index);
    }
    // Drops the held transports; call on the thread that drives them.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_indications.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Indication> m_indications;
    std::function<void(int, ITransport*)> m_onIndication;
};

class RecordingTransportSink : public ITransportSink
{
public:
    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::string bytes = data.FlattenPackage();
            m_received += bytes;
            m_largestRead = std::max(m_largestRead, bytes.size());
            m_events.push_back("receive");
            m_threads.push_back(pthread_self());
        }
        const auto hook = Hook(m_mutex, m_onReceive);
        if (hook) {
            hook(transport);
        }
    }
    void OnSend(ITransport* transport) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("send");
            m_threads.push_back(pthread_self());
        }
        const auto hook = Hook(m_mutex, m_onSend);
        if (hook) {
            hook(transport);
        }
    }
    void OnDisconnect(int reason, ITransport* /*transport*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back("disconnect:" + std::to_string(reason));
        m_threads.push_back(pthread_self());
    }

    std::string Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    size_t ReceivedSize() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }
    size_t LargestRead() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_largestRead;
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t CountOf(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event));
    }
    // True when every callback so far ran on `thread`.
    bool AllOn(pthread_t thread) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (pthread_t t : m_threads) {
            if (!pthread_equal(t, thread)) {
                return false;
            }
        }
        return true;
    }

    // Run after the event is recorded; may be set from any thread.
    void SetOnReceive(std::function<void(ITransport*)> hook) { SetHook(m_mutex, m_onReceive, hook); }
    void SetOnSend(std::function<void(ITransport*)> hook) { SetHook(m_mutex, m_onSend, hook); }

private:
    mutable std::mutex m_mutex;
    std::function<void(ITransport*)> m_onReceive;
    std::function<void(ITransport*)> m_onSend;
    std::string m_received;
    size_t m_largestRead = 0;
    std::vector<std::string> m_events;
    std::vector<pthread_t> m_threads;
};
