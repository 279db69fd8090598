// tinyproxy on a free loopback port, asking for Basic credentials (carol,
// s3cret), with its log in the given folder.
#pragma once

#include <memory>
#include <string>

#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

// Writes a tinyproxy configuration into the given folder and then starts the program on it in the
// foreground. The order matters, because tinyproxy reads the file at startup. The configuration
// and the LoopbackPeer get the same port, and the log path in it is the one Log() reads back, so
// the folder must outlive this object.
class TinyproxyPeer
{
public:
    explicit TinyproxyPeer(const TempFolder& folder) : m_port(FreeLoopbackPort()), m_log(folder / "tinyproxy.log")
    {
        WriteWholeFile(folder / "tinyproxy.conf", "Port " + std::to_string(m_port) +
                                                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                      "BasicAuth carol s3cret\nLogFile \"" + m_log +
                                                      "\"\nLogLevel Info\n");
        m_peer.reset(new LoopbackPeer({"tinyproxy", "-d", "-c", folder / "tinyproxy.conf"}, m_port));
    }
    bool Running() const { return m_peer->Running(); }
    unsigned short Port() const { return m_port; }
    std::string Log() const { return ReadWholeFile(m_log); }

private:
    unsigned short m_port;
    std::string m_log;
    std::unique_ptr<LoopbackPeer> m_peer;
};
