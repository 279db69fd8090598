// Real servers for tests, on loopback only: a program started with an
// argument vector (no shell), waited for until it accepts on its port or
// read line by line as it tells its ports, and stopped when the object goes.
// When it does not start or ends badly, it says so on standard error:
// which program, how it ended, and the end of its standard error.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// How long a peer may take to start: generous, a loaded machine starts
// python3 or nginx slowly.
constexpr int kPeerStartTimeoutMs = 30000;

// A port that nothing listens on right now.
unsigned short FreeLoopbackPort();

// A loopback TCP port that refuses connections for as long as the object
// lives: bound and not listening, so no server started meanwhile by a test
// running beside takes it.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned short Port() const { return m_port; }

private:
    int m_fd;
    unsigned short m_port;
};
// A loopback address of this process's own, 127.x.y.z from its id, for a
// server on a fixed port (RTMP's 1935) while other tests run in parallel.
std::string OwnLoopbackAddress();
// A second address of this process's own, for a second server on the same
// fixed port (a CDN beside the service's port 80).
std::string SecondLoopbackAddress();

class LoopbackPeer
{
public:
    // Starts argv and waits until host:port accepts; Running() tells.
    LoopbackPeer(const std::vector<std::string>& argv, unsigned short port, const std::string& host = "127.0.0.1",
                 ProcessGroup group = ProcessGroup::kTests);
    // Starts argv with its standard output read through ReadLine.
    explicit LoopbackPeer(const std::vector<std::string>& argv);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Running() const { return m_running; }
    // The next output line without its newline; empty at the end of the
    // output or when nothing came within the time-out.
    std::string ReadLine(int timeoutMs = kPeerStartTimeoutMs);
    // Why the program did not start or how it ended badly, as said on
    // standard error; empty while neither happened.
    const std::string& Failure() const { return m_failure; }

private:
    // The program's standard error, passed on to ours when it stops.
    std::string ErrorsFile() const { return m_errors / "stderr"; }
    void Fail(const std::string& how);
    // Its output ended: the program has too, or is about to.
    void Reap();

    TempFolder m_errors;
    std::string m_command;
    std::string m_failure;
    ProcessGroup m_group = ProcessGroup::kTests;
    pid_t m_pid = -1;
    bool m_running = false;
    int m_output = -1;
    std::string m_pending;
};
