/*
 * Keeps one process-wide maker in an atomic pointer, so installing and using it may happen on
 * different threads.
 */
#include "net/connector/http_tunnel.h"

#include <atomic>

namespace {

std::atomic<HttpTunnelMaker> g_maker{nullptr};

}  // namespace

void SetHttpTunnelMaker(HttpTunnelMaker maker)
{
    g_maker = maker;
}

IHttpTunnel* MakeHttpTunnel()
{
    // Loaded once, so the null test and the call see the same pointer.
    const HttpTunnelMaker maker = g_maker;
    return maker != nullptr ? maker() : nullptr;
}
