// A python3 client on loopback that sends a payload and closes, and the
// listener of the reactor tests that takes its connection.
#pragma once

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>

#include "net/ace_reactor.h"
#include "tests/support/child_process.h"

// Bytes of a fixed seed, so that a failure can be replayed.
inline std::string RandomPayload(size_t size, unsigned seed)
{
    std::string payload(size, '\0');
    std::mt19937 random(seed);
    for (char& byte : payload) {
        byte = static_cast<char>(random());
    }
    return payload;
}

// Connects to 127.0.0.1:port, sends the payload and closes; true when the
// client ran to its end.
inline bool SendFromPython3Client(int port, const std::string& payload)
{
    char path[] = "/tmp/strovik_payload_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        return false;
    }
    const bool written = write(file, payload.data(), payload.size()) == static_cast<ssize_t>(payload.size());
    close(file);
    const std::string client =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "s.sendall(open(sys.argv[2],'rb').read())\n"
        "s.close()\n";
    const bool sent = written && RunProgram({"python3", "-c", client, std::to_string(port), path});
    unlink(path);
    return sent;
}

// Owns an accepted connection and keeps what its OnInput reads.
class AcceptedReader : public IEventHandler
{
public:
    explicit AcceptedReader(OS_HANDLE fd) : m_fd(fd) {}
    ~AcceptedReader() override { close(m_fd); }
    OS_HANDLE GetHandle() const override { return m_fd; }
    int OnClose(OS_HANDLE, MASK) override { return ++closes; }

    std::string received;
    std::atomic<int> closes{0};

protected:
    OS_HANDLE m_fd;
};

// A loopback listener that hands its one connection to a Reader (an
// AcceptedReader) registered for reading.
template <class Reader>
class OneConnectionListener : public IEventHandler
{
public:
    explicit OneConnectionListener(CACEReactor* reactor) : m_reactor(reactor)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_fd, 1) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~OneConnectionListener() override { close(m_fd); }
    OS_HANDLE GetHandle() const override { return m_fd; }
    int OnInput(OS_HANDLE) override
    {
        OS_HANDLE fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd >= 0) {
            reader.reset(new Reader(fd));
            m_reactor->RegisterHandler(reader.get(), IEventHandler::READ_MASK);
        }
        return 0;
    }

    int port = 0;
    std::unique_ptr<Reader> reader;

private:
    CACEReactor* m_reactor;
    OS_HANDLE m_fd;
};
