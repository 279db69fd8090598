// One client session on the main thread with its recording sink; stopped
// and deleted, connection included, when the object goes.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "rtmp/session/rtmp_client_session.h"
#include "tests/rtmp/session/recording_session_sink.h"
#include "tests/support/rtmp_test_peers.h"

struct CSessionClient
{
    ~CSessionClient();

    // Pumps the main thread until the sink recorded the line.
    bool WaitLine(const std::string& line, int timeoutMs = kPeerPatienceMs);

    CRecordingSink sink;
    CSmartPointer<CRtmpClientSession> session{new CRtmpClientSession()};
};
