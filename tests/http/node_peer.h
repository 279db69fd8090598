// Node's own HTTP server (tests/http/node_http_server.js) on a free
// loopback port.
#pragma once

#include <string>

#include "tests/support/loopback_peer.h"

class NodePeer
{
public:
    NodePeer()
        : m_port(FreeLoopbackPort()),
          m_peer({"node", STROVIK_SOURCE_DIR "/tests/http/node_http_server.js", std::to_string(m_port)}, m_port)
    {
    }
    bool Running() const { return m_peer.Running(); }
    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    unsigned short m_port;
    LoopbackPeer m_peer;
};
