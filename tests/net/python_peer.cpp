/*
 * Runs a python3 script as a child process and reads its standard output through a pipe. The
 * constructor starts the child or throws; ReadLine gathers bytes in m_pending and cuts lines from
 * it; the destructor kills and reaps the child.
 */
#include "tests/net/python_peer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

PythonPeer::PythonPeer(const std::string& script)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    const char* argv[] = {"python3", "-u", "-c", script.c_str(), nullptr};
    const int rv = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_output = pipeFds[0];
    // A constructor that throws gets no destructor call, so the read end is closed here.
    if (rv != 0) {
        ::close(m_output);
        throw std::runtime_error("cannot start python3");
    }
}

PythonPeer::~PythonPeer()
{
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    ::close(m_output);
}

// The timeout bounds each wait for more bytes, not the whole call. An empty result means a
// timeout, the end of output, an error or an empty line; a partial line stays in m_pending.
std::string PythonPeer::ReadLine(int timeoutMs)
{
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        pollfd readable{m_output, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) <= 0) {
            return std::string();
        }
        char chunk[512];
        const ssize_t n = ::read(m_output, chunk, sizeof(chunk));
        if (n <= 0) {
            return std::string();
        }
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}
