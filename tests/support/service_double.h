// The service double of tests/peers/service_double.py, started on a
// loopback address for one test with a scenario (JSON text), and read event
// by event as it reports what it received.
#pragma once

#include <memory>
#include <string>

#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

class ServiceDouble
{
public:
    struct Event
    {
        // "receive", "closed", or empty when nothing came.
        std::string event;
        // For "receive": "open", "play", "send", "other" or "http", and the
        // text ("METHOD TARGET\nBODY" for "http").
        std::string kind;
        std::string text;
    };

    ServiceDouble(const std::string& host, const std::string& scenario);

    bool Running() const { return m_wsPort != 0; }
    unsigned short WsPort() const { return m_wsPort; }
    unsigned short HttpPort() const { return m_httpPort; }
    // The next event, or an empty one after the time-out.
    Event Next(int timeoutMs = kPeerStartTimeoutMs);

private:
    TempFolder m_folder;
    std::unique_ptr<LoopbackPeer> m_peer;
    unsigned short m_wsPort = 0;
    unsigned short m_httpPort = 0;
};
