#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/child_process.h"

namespace {

sockaddr_in Loopback(unsigned short port, const std::string& host = "127.0.0.1")
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

bool Accepts(const std::string& host, unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port, host);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

}  // namespace

unsigned short FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string OwnLoopbackAddress()
{
    const unsigned int pid = static_cast<unsigned int>(getpid());
    return "127." + std::to_string(100 + ((pid >> 16) & 0x3F)) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

std::string SecondLoopbackAddress()
{
    std::string address = OwnLoopbackAddress();
    const size_t first = address.find('.') + 1;
    const size_t second = address.find('.', first);
    const int octet = std::stoi(address.substr(first, second - first)) + 64;
    return address.substr(0, first) + std::to_string(octet) + address.substr(second);
}

LoopbackPeer::LoopbackPeer(const std::vector<std::string>& argv, unsigned short port, const std::string& host)
{
    m_pid = SpawnProgram(argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerStartTimeoutMs);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (Accepts(host, port)) {
            m_running = true;
            return;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LoopbackPeer::LoopbackPeer(const std::vector<std::string>& argv)
{
    m_pid = SpawnProgramPiped(argv, m_output);
    m_running = m_pid > 0;
}

LoopbackPeer::~LoopbackPeer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        WaitProgram(m_pid);
    }
    if (m_output >= 0) {
        close(m_output);
    }
}

std::string LoopbackPeer::ReadLine(int timeoutMs)
{
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        pollfd readable{m_output, POLLIN, 0};
        if (m_output < 0 || poll(&readable, 1, timeoutMs) <= 0) {
            return std::string();
        }
        char chunk[512];
        const ssize_t n = read(m_output, chunk, sizeof(chunk));
        if (n <= 0) {
            return std::string();
        }
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}
