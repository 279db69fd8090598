// Real servers for tests, on loopback only: a program started with an
// argument vector (no shell), waited for until it accepts on its port, and
// stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A port that nothing listens on right now.
unsigned short FreeLoopbackPort();

class LoopbackPeer
{
public:
    // Starts argv and waits until 127.0.0.1:port accepts; Running() tells.
    LoopbackPeer(const std::vector<std::string>& argv, unsigned short port);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Running() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};
