// What the downloader tests share: random file contents, a relay that cuts
// the first transfer short, and a thread that stands for the owner.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "tests/support/loopback_peer.h"

// size bytes that no compression or pattern makes easy to fake.
inline std::string RandomBytes(size_t size, unsigned seed = 17)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// tests/http/cut_relay.py in front of upstream: the first connection through
// it ends after cut body bytes.
class CutRelay
{
public:
    CutRelay(unsigned short upstream, size_t cut)
        : m_peer(new LoopbackPeer({"python3", "-u", STROVIK_SOURCE_DIR "/tests/http/cut_relay.py",
                                   std::to_string(upstream), std::to_string(cut)}))
    {
        const std::string line = m_peer->ReadLine();
        m_port = line.rfind("port ", 0) == 0 ? static_cast<unsigned short>(std::stoi(line.substr(5))) : 0;
    }
    bool Running() const { return m_port != 0; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    unsigned short m_port = 0;
};
