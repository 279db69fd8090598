/*
 * Asks the DNS manager for the peer's host and writes the record's first address into the peer;
 * since 0 covers both outcomes, the caller must look at `resolving` before connecting.
 */
#include "net/connector/peer_resolver.h"

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/dns_manager.h"

int ResolvePeer(IObserver* observer, CNetAddress& peer, bool& resolving)
{
    const std::string host = peer.GetHostName();
    CSmartPointer<CDnsRecord> record;
    const int rv = CDnsManager::Instance()->AsyncResolve(record.ParaOut(), host, observer, FALSE, nullptr);
    if (rv == RV_ERROR_WOULD_BLOCK) {
        resolving = true;
        return 0;
    }
    if (RV_FAILED(rv) || record.Get() == nullptr) {
        return -1;
    }
    const DWORD ip = *record->begin();
    if (ip == INADDR_NONE || RV_FAILED(peer.SetIpAddrBy4Bytes(ip, TRUE))) {
        RV_LOG_ERROR("wrong ip addr from DNS, ip=" << ip << " hostname=" << host);
        return -1;
    }
    // Still set from an earlier call that had to wait; without the cancel, the observer could hear
    // about a peer that is already resolved.
    if (resolving) {
        CDnsManager::Instance()->CancelResolve(observer);
        resolving = false;
    }
    return 0;
}
