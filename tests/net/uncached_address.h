// A destination named as a connect first meets it, for proxied connects
// that must ask the proxy for the name whatever earlier tests of the
// process looked up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "net/dns_manager.h"
#include "net/net_address.h"
#include "tests/net/recording_observer.h"
#include "tests/support/pump_main.h"

// The destination as a connect first meets it: a name is not in the DNS
// cache, so the proxy is asked for it. A lookup of an earlier case may still
// run and would fill the cache: it is waited for before the cache is emptied.
inline CNetAddress Uncached(const std::string& host, unsigned short port)
{
    unsigned int ip = 0;
    if (!CNetAddress::IpAddrStringTo4Bytes(host.c_str(), ip)) {
        RecordingObserver lookup;
        CSmartPointer<CDnsRecord> record;
        if (CDnsManager::Instance()->AsyncResolve(record.ParaOut(), host, &lookup, FALSE, nullptr) ==
            RV_ERROR_WOULD_BLOCK) {
            EXPECT_TRUE(PumpMainUntil([&] { return lookup.Calls() > 0; }));
            CDnsManager::Instance()->CancelResolve(&lookup);
        }
        CDnsManager::Instance()->ClearCache();
    }
    return CNetAddress(host.c_str(), port);
}
