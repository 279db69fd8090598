// Reaches one destination over candidate roads (connection types), strictly
// one at a time in the order they were added: the next candidate starts when
// the one before it fails or gives no outcome within its candidate time-out
// (10 s). The first success is reported with its transport; when every
// candidate has failed, the last failure is. Each candidate gets its
// connector from the connection factory; a type the factory refuses counts
// as that candidate's failure.
//
// Used on one thread: a network thread under the factory's thread-proxy
// connector (type 33), or the caller's own thread (MConnect). Reference
// counted; the last release deletes it from a zero-delay timer.
#pragma once

#include <list>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/time_value_wrapper.h"
#include "base/timer_wrapper.h"
#include "net/connector/connector.h"
#include "net/transport/transport.h"

class CDetectionConnector : public IDetectionConnector,
                            public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    class CConnectorItem;

    // How long a candidate may stay without an outcome.
    static constexpr int kCandidateTimeoutMs = 10000;
    // Tests shorten the candidate time-out; 0 restores it.
    static void SetCandidateTimeoutForTest(int ms);

    CDetectionConnector() = default;
    ~CDetectionConnector() override;
    CDetectionConnector(const CDetectionConnector&) = delete;
    CDetectionConnector& operator=(const CDetectionConnector&) = delete;

    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;
    // Sets `peer` on every candidate and starts a detection; `local` is not used.
    void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer, CTimeValueWrapper* timeout,
                      const std::string& name, CNetAddress* local) override;
    // Stops every candidate; no indication follows.
    void CancelConnect() override;
    int AddConnection(ConnType type, const CNetAddress& peer, CTimeValueWrapper* timeout) override;
    void StartDetectionConnect(IAcceptorConnectorSink* sink, CTimeValueWrapper* timeout,
                               const std::string& name) override;

    // From the candidates.
    IAcceptorConnectorSink* GetSink() const { return m_sink; }
    // Counts a failure; false when it was the last candidate's.
    bool CountFailure() { return ++m_failedCount != m_startCount; }
    // Starts the first candidate not yet started.
    void OnConnectFailed();
    // Stops every candidate but `except`.
    void CancelConnect(CConnectorItem* except);

private:
    // Makes the candidate's connector if needed and starts it; a type the
    // factory refuses is the candidate's failure.
    void Start(CConnectorItem& item);

    std::list<CSmartPointer<CConnectorItem>> m_conns;
    IAcceptorConnectorSink* m_sink = nullptr;
    DWORD m_failedCount = 0;
    DWORD m_startCount = 0;
    CTimeValueWrapper m_itemTimeout;
    std::string m_name;
};

// One candidate road: its connection type, the destination and, once
// started, the connector the factory made for it. Reports to its owner.
class CDetectionConnector::CConnectorItem : public IAcceptorConnectorSink,
                                            public CTimerWrapperSink,
                                            public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CConnectorItem(ConnType type, const CNetAddress& peer, CDetectionConnector* owner);
    ~CConnectorItem() override;
    CConnectorItem(const CConnectorItem&) = delete;
    CConnectorItem& operator=(const CConnectorItem&) = delete;

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* inRequestId) override;
    // The candidate gave no outcome in time, or its start was refused.
    void OnTimer(CTimerWrapper* timer) override;

    bool HaveConnector() const { return m_connector.Get() != nullptr; }
    ConnType GetConnType() const { return m_connType; }
    void SetConnector(IConnector* pConnector);
    void SetAddrPeer(const CNetAddress& peer) { m_addrPeer = peer; }
    // `timeout` may be null.
    void AsyncConnect(CTimeValueWrapper* timeout, const std::string& name);
    // The factory made no connector for the candidate: it fails with
    // `result`, reported from its timer.
    void FailStart(int result);
    // Started, or refused, in this detection.
    bool IsConnected() const { return m_bConnected; }
    // Stops the candidate; its connector stays unless `dropConnector`.
    void CancelConnect(bool dropConnector = false);

private:
    void IsAllFailed(int result);

    CSmartPointer<IConnector> m_connector;
    CSmartPointer<ITransport> m_transport;
    const ConnType m_connType;
    CNetAddress m_addrPeer;
    CDetectionConnector* m_owner;
    CTimerWrapper m_timer;
    bool m_bConnected = false;
    // The factory's refusal, until the timer reports it.
    int m_startFailure = RV_OK;
};
