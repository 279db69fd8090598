/*
 * Stops a test's session, drops it, then flushes the main thread's deletions before the network
 * threads', so nothing outlives the object.
 */
#include "tests/rtmp/session/session_client.h"

#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"

CSessionClient::~CSessionClient()
{
    session->Stop();
    session = nullptr;
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}

bool CSessionClient::WaitLine(const std::string& line, int timeoutMs)
{
    return PumpMainUntil([&] { return sink.Has(line); }, std::chrono::milliseconds(timeoutMs));
}
