// The service double of tests/peers/service_double.py, started on a
// loopback address for one test with a scenario (JSON text), and read event
// by event as it reports what it received: directly, or while the main
// thread runs the library's side.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

// A JSON string literal of text, for a scenario.
std::string JsonQuoted(const std::string& text);
// A command-channel step that sends one metadata frame carrying the XML
// texts; more: further members of the step (",\"timestamp\": N").
std::string MetadataStep(const std::vector<std::string>& xmls, const std::string& more = "");
// inner wrapped in an "ems" module.
std::string EmsModule(const std::string& inner);

class ServiceDouble
{
public:
    struct Event
    {
        // "receive", "closed", "rtmp-closed", or empty when nothing came.
        std::string event;
        // For "receive": "open", "play", "send", "other", "ping", "page",
        // "xmlapi", "svrping", "http", "rtmp-connect" or "rtmp-command", and
        // the text ("METHOD TARGET\nBODY" for "http").
        std::string kind;
        std::string text;
        // The request's Range ("bytes=N-"), empty without one.
        std::string range;
        // When the double saw it, on the steady clock.
        std::chrono::steady_clock::time_point when;
    };

    // httpPort: where the HTTP side listens, 0 for any free port.
    ServiceDouble(const std::string& host, const std::string& scenario, unsigned short httpPort = 0);

    bool Running() const { return m_wsPort != 0; }
    unsigned short WsPort() const { return m_wsPort; }
    unsigned short HttpPort() const { return m_httpPort; }
    // "http://host:port/", the load balancer's address.
    std::string AlbAddress() const;
    // Asks the double for the path ("release" for "/release"), so that the
    // answers held for it go; false when it did not answer.
    bool Release(const std::string& path) const;
    // The next event, or an empty one after the time-out.
    Event Next(int timeoutMs = kPeerStartTimeoutMs);
    // The next event whose kind, or name for events without one, is `what`,
    // pumping the main thread while waiting; other events are passed over.
    // An empty one after the time-out.
    Event Await(const std::string& what, int timeoutMs = kPeerStartTimeoutMs);

private:
    TempFolder m_folder;
    std::unique_ptr<LoopbackPeer> m_peer;
    Event Parse(const std::string& line) const;

    std::string m_host;
    unsigned short m_wsPort = 0;
    unsigned short m_httpPort = 0;
};
