/*
 * Walks a list of candidates, each with its own connector and timer. StartDetectionConnect resets
 * them and starts the first. A failure, whether from the connector or the timer, passes through
 * IsAllFailed, which either starts the next candidate or reports the last result. A success goes
 * to the sink under the owner's id, and then the other candidates are cancelled. Candidates have
 * to be added before the start, because failures are counted against the list size taken at that
 * moment.
 */
#include "net/connector/detection_connector.h"

#include <atomic>

#include "base/log_wrapper.h"
#include "net/tp_mgr.h"

namespace {

// Shared by all detections in the process and read when a candidate starts, so a change leaves
// timers already running as they are. Atomic because detections may run on different threads.
std::atomic<int> g_candidateTimeoutMs{CDetectionConnector::kCandidateTimeoutMs};

} // namespace

void CDetectionConnector::SetCandidateTimeoutForTest(int ms)
{
    g_candidateTimeoutMs = ms > 0 ? ms : kCandidateTimeoutMs;
}

CDetectionConnector::~CDetectionConnector()
{
    // Dropped first, so that nothing set off by the cancelling can reach the caller's sink.
    m_sink = nullptr;
    CancelConnect();
}

uint32_t CDetectionConnector::AddReference()
{
    return CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>::AddReference();
}

uint32_t CDetectionConnector::ReleaseReference()
{
    return CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>::ReleaseReference();
}

void CDetectionConnector::AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer,
                                       CTimeValueWrapper* timeout, const std::string& name, CNetAddress* /*local*/)
{
    // Replaces the addresses given to AddConnection: after this call all candidates lead to the
    // same peer.
    for (const CSmartPointer<CConnectorItem>& item : m_conns) {
        item->SetAddrPeer(peer);
    }
    StartDetectionConnect(sink, timeout, name);
}

void CDetectionConnector::CancelConnect()
{
    // No item equals null, so none is spared.
    CancelConnect(nullptr);
}

void CDetectionConnector::CancelConnect(CConnectorItem* except)
{
    for (const CSmartPointer<CConnectorItem>& item : m_conns) {
        if (item.Get() != except) {
            item->CancelConnect();
        }
    }
}

int CDetectionConnector::AddConnection(ConnType type, const CNetAddress& peer, CTimeValueWrapper* /*timeout*/)
{
    // The list holds the reference to the item, while the item points back at its owner without
    // one; a counted pointer there would form a cycle that keeps both alive.
    m_conns.push_back(CSmartPointer<CConnectorItem>(new CConnectorItem(type, peer, this)));
    return RV_OK;
}

void CDetectionConnector::StartDetectionConnect(IAcceptorConnectorSink* sink, CTimeValueWrapper* timeout,
                                                const std::string& name)
{
    RV_ASSERT(!m_conns.empty());
    const DWORD count = static_cast<DWORD>(m_conns.size());
    if (timeout != nullptr) {
        // An equal share, rounded down: 10000 ms over 3 candidates gives 3333 ms each. A share of
        // 0 is treated by Start as no time-out.
        m_itemTimeout.SetByTotalMsec(count > 0 ? static_cast<int>(timeout->GetTotalInMsec() / count) : 0);
    }
    // CountFailure compares with this number: with 3 candidates, failures one and two return true
    // and move on, and the third returns false and is reported.
    m_startCount = count;
    m_sink = sink;
    m_failedCount = 0;
    m_name = name;
    if (m_conns.empty()) {
        return;
    }
    // A connector cancelled during an earlier detection cannot connect
    // again: every detection starts with new ones.
    for (const CSmartPointer<CConnectorItem>& item : m_conns) {
        // This also clears the started mark, without which OnConnectFailed would skip candidates
        // tried in an earlier detection.
        item->CancelConnect(true);
    }
    Start(*m_conns.front().Get());
}

void CDetectionConnector::OnConnectFailed()
{
    for (const CSmartPointer<CConnectorItem>& item : m_conns) {
        // The mark stays set after a failure, so the scan passes the candidates already tried and
        // stops at the next one in list order.
        if (!item->IsConnected()) {
            Start(*item.Get());
            return;
        }
    }
}

void CDetectionConnector::Start(CConnectorItem& item)
{
    if (!item.HaveConnector()) {
        IConnector* connector = nullptr;
        const int rv = CTPMgr::Instance()->Connect(item.GetConnType(), connector, TS_USER_THREAD);
        if (RV_FAILED(rv)) {
            item.FailStart(rv);
            return;
        }
        item.SetConnector(connector);
        // The item holds its own reference by now; this gives back the one that came from the
        // factory.
        connector->ReleaseReference();
    }
    // Without a caller's limit the connector gets null, but the item's own timer still bounds the
    // attempt.
    const bool noTimeout = m_itemTimeout == CTimeValueWrapper::s_zero;
    item.AsyncConnect(noTimeout ? nullptr : &m_itemTimeout, m_name);
}

CDetectionConnector::CConnectorItem::CConnectorItem(ConnType type, const CNetAddress& peer,
                                                    CDetectionConnector* owner)
    : m_connType(type), m_addrPeer(peer), m_owner(owner)
{
}

CDetectionConnector::CConnectorItem::~CConnectorItem()
{
    CancelConnect();
}

void CDetectionConnector::CConnectorItem::SetConnector(IConnector* pConnector)
{
    RV_ASSERT(!m_connector.Get() && pConnector);
    m_connector = pConnector;
}

void CDetectionConnector::CConnectorItem::AsyncConnect(CTimeValueWrapper* timeout, const std::string& name)
{
    // The timer can be set after this call because a connector never reports inside AsyncConnect;
    // an outcome arriving here would cancel the timer before it was scheduled.
    m_connector->AsyncConnect(this, m_addrPeer, timeout, name, nullptr);
    m_bConnected = true;
    CTimeValueWrapper interval;
    interval.SetByTotalMsec(g_candidateTimeoutMs);
    m_timer.Schedule(this, interval, 1);
}

void CDetectionConnector::CConnectorItem::FailStart(int result)
{
    RV_LOG_WARN_THIS("no connector for type=" << m_connType << ", result=" << result);
    // Tells OnTimer that this is a refusal and not a time-out.
    m_startFailure = result;
    // Counts as started although no connector exists, so that OnConnectFailed goes on to the next
    // candidate.
    m_bConnected = true;
    // Reported from the timer, as a connector reports: never inside the
    // caller's own call.
    m_timer.Schedule(this, CTimeValueWrapper::s_zero, 1);
}

void CDetectionConnector::CConnectorItem::CancelConnect(bool dropConnector)
{
    m_transport = nullptr;
    m_startFailure = RV_OK;
    if (m_connector.Get() != nullptr) {
        m_connector->CancelConnect();
        if (dropConnector) {
            m_connector = nullptr;
        }
    }
    m_bConnected = false;
    m_timer.Cancel();
}

void CDetectionConnector::CConnectorItem::OnTimer(CTimerWrapper* /*timer*/)
{
    if (m_startFailure != RV_OK) {
        // A refused item has no connector, so the id passed is null and still matches the check in
        // OnConnectIndication.
        OnConnectIndication(m_startFailure, nullptr, m_connector.Get());
        return;
    }
    RV_LOG_WARN_THIS("connect timeout,address=" << m_addrPeer.GetWholeAddress(FALSE, 80));
    if (m_connector.Get() != nullptr) {
        // Stopped before the failure is counted, so that a late outcome of this connector does not
        // count a second time.
        m_connector->CancelConnect();
    }
    OnConnectIndication(RV_ERROR_FAILURE, nullptr, m_connector.Get());
}

void CDetectionConnector::CConnectorItem::OnConnectIndication(int result, ITransport* transport,
                                                              IAcceptorConnectorId* inRequestId)
{
    // The owner's cancel below may drop the last other reference.
    CSmartPointer<CConnectorItem> self(this);
    m_transport = transport;
    m_timer.Cancel();
    RV_ASSERT(m_connector.Get() == inRequestId);
    if (result != RV_OK) {
        IsAllFailed(result);
        return;
    }
    IAcceptorConnectorSink* sink = m_owner->GetSink();
    if (sink != nullptr) {
        sink->OnConnectIndication(RV_OK, transport, m_owner);
    }
    // The winner is spared, as cancelling it would release its transport and stop its connector.
    // The owner outlives a release made by the sink, because its deletion waits for a timer.
    m_owner->CancelConnect(this);
}

void CDetectionConnector::CConnectorItem::IsAllFailed(int result)
{
    // Results of earlier candidates go no further than this count; the sink hears the last one.
    if (m_owner->CountFailure()) {
        m_owner->OnConnectFailed();
        return;
    }
    IAcceptorConnectorSink* sink = m_owner->GetSink();
    if (sink != nullptr) {
        sink->OnConnectIndication(result, nullptr, m_owner);
    }
    m_owner->CancelConnect();
}
