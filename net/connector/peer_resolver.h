// Looking up the host name of a connector's peer through the DNS manager,
// as every direct connector does before it connects.
#pragma once

#include "net/net_address.h"

class IObserver;

// Resolves the host name in `peer` in place. 0 with `resolving` set while the
// DNS manager works on it (`observer` then hears "DnsManager"); 0 with `peer`
// resolved from the cache, a pending lookup of `observer` then ended; -1 when
// no answer will come.
int ResolvePeer(IObserver* observer, CNetAddress& peer, bool& resolving);
