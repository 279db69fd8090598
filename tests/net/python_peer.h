// A python3 program run as a loopback peer for a test: started without a
// shell, its standard output read line by line; killed and reaped when the
// object goes.
#pragma once

#include <sys/types.h>

#include <string>

class PythonPeer
{
public:
    explicit PythonPeer(const std::string& script);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // The next output line without its newline; empty at the end of the
    // output or when nothing came within the time-out.
    std::string ReadLine(int timeoutMs = 10000);

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
};
