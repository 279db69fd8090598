/*
 * Starts a program as a child process, finds out whether it came up, and ends and reaps it. One
 * constructor tries to connect until the address accepts; the other hands the child's output pipe
 * to ReadLine, which reaps the child when that output ends. m_pid names a child still to be waited
 * for and is -1 once it was reaped, so the destructor stops only what is left. Bad starts and bad
 * ends go through Fail, which composes m_failure and prints it.
 */
#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/child_process.h"

namespace {

// Enough of a failing program's standard error to say why: a traceback's
// last frame and its exception.
constexpr int kErrorLinesShown = 5;
// How long a peer may take to end once told to, or once its output ended.
constexpr int kPeerStopGraceMs = 3000;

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
    // A fresh socket for each try, since one whose connect failed cannot be relied on for another.
    // The server sees a connection that closes without a byte.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port, host);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// The command line, with the file that runs for its program.
std::string CommandText(const std::vector<std::string>& argv)
{
    if (argv.empty()) {
        return std::string();
    }
    const std::string file = ProgramFile(argv[0]);
    std::string text = file.empty() ? argv[0] : file;
    for (size_t i = 1; i < argv.size(); ++i) {
        text += " " + argv[i];
    }
    return text;
}

// Waits up to the grace time for the child to end; true with its status
// when it did. Where the system gives no process descriptor (an old
// container's filter), it waits as long as it takes.
bool EndsWithinGrace(pid_t pid, int& status)
{
    // Through syscall: Debian's <sys/pidfd.h> does not declare it for C++.
    const int ending = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ending >= 0) {
        pollfd ended{ending, POLLIN, 0};
        // The descriptor turns readable when the process ends, so poll gives 1 then and 0 when the
        // time is up. It does not reap: the waitpid below still has to fetch the status, and
        // returns at once after a poll in time.
        const bool inTime = poll(&ended, 1, kPeerStopGraceMs) > 0;
        close(ending);
        if (!inTime) {
            return false;
        }
    }
    return waitpid(pid, &status, 0) == pid;
}

// Ends the child: asked with SIGTERM, then made with SIGKILL when it does
// not go within the grace time, with its whole group when it has its own,
// so that no worker of a server killed outlives it. How it ended.
int Stop(pid_t pid, ProcessGroup group)
{
    int status = 0;
    kill(pid, SIGTERM);
    if (!EndsWithinGrace(pid, status)) {
        // A negative number signals the whole group with that id, which is the child's pid only
        // when the child leads a group of its own. In the tests' group only the child may be
        // killed, or the test would go with it.
        kill(group == ProcessGroup::kOwn ? -pid : pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

std::string CouldNotStart(int error)
{
    return std::string("could not start: ") + std::strerror(error);
}

std::string HowEnded(int status)
{
    // WEXITSTATUS means something only after a normal exit. The waits here do not ask for stopped
    // children, so a status that is no exit is a death by signal.
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
}

// The last count lines of text, without the final line end.
std::string LastLines(std::string text, int count)
{
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // Steps back one line end at a time. With "a\nb\nc" and a count of 2, start goes from 5 to 3
    // to 1, and the text from 2 on is "b\nc". Text with fewer lines comes back whole; the test for
    // 0 keeps start - 1 from wrapping round.
    size_t start = text.size();
    for (int i = 0; i < count; ++i) {
        const size_t newline = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
        if (newline == std::string::npos) {
            return text;
        }
        start = newline;
    }
    return text.substr(start + 1);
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

// Port() stays 0 when the bind or the look-up of the chosen port fails.
RefusingPort::RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)), m_port(0)
{
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort()
{
    close(m_fd);
}

// Spreads the low 22 bits of the process id over three octets, 6, 8 and 8 bits. Id 70000 gives
// 101, 17 and 112: 70000 is 1 * 65536 + 17 * 256 + 112, and the first part has 100 added.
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
    // The first address has 100 to 163 here, so adding 64 gives 164 to 227: no process's second
    // address can equal another's first.
    const int octet = std::stoi(address.substr(first, second - first)) + 64;
    return address.substr(0, first) + std::to_string(octet) + address.substr(second);
}

LoopbackPeer::LoopbackPeer(const std::vector<std::string>& argv, unsigned short port, const std::string& host,
                           ProcessGroup group)
    : m_command(CommandText(argv)), m_group(group)
{
    m_pid = SpawnProgram(argv, std::string(), ErrorsFile(), group);
    if (m_pid < 0) {
        Fail(CouldNotStart(errno));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(host, port)) {
            m_running = true;
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is reaped, and the system may give its id to another process; -1 keeps the
            // destructor from signalling that one.
            m_pid = -1;
            Fail(HowEnded(status) + " before accepting on " + host + ":" + std::to_string(port));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child still runs here. m_pid is kept, so the destructor stops it, while Running() stays
    // false.
    Fail("did not accept on " + host + ":" + std::to_string(port) + " within " +
         std::to_string(kPeerStartTimeoutMs / 1000) + " s");
}

LoopbackPeer::LoopbackPeer(const std::vector<std::string>& argv) : m_command(CommandText(argv))
{
    m_pid = SpawnProgramPiped(argv, m_output, ErrorsFile());
    m_running = m_pid > 0;
    if (!m_running) {
        Fail(CouldNotStart(errno));
    }
}

LoopbackPeer::~LoopbackPeer()
{
    // Stopped before its error file is read below, so that what it writes while ending is in the
    // file too. The folder is a member and outlives this body.
    if (m_pid > 0) {
        Stop(m_pid, m_group);
    }
    if (m_output >= 0) {
        close(m_output);
    }
    const std::string errors = ReadWholeFile(ErrorsFile());
    std::fwrite(errors.data(), 1, errors.size(), stderr);
}

void LoopbackPeer::Fail(const std::string& how)
{
    m_failure = "peer " + m_command + " " + how;
    const std::string errors = LastLines(ReadWholeFile(ErrorsFile()), kErrorLinesShown);
    if (!errors.empty()) {
        m_failure += "; its standard error ends:\n" + errors;
    }
    std::fprintf(stderr, "%s\n", m_failure.c_str());
}

// Called by ReadLine at the end of the output. Setting m_output to -1 makes later ReadLine calls
// return empty at once, and an exit with status 0 leaves m_failure untouched.
void LoopbackPeer::Reap()
{
    close(m_output);
    m_output = -1;
    if (m_pid <= 0) {
        return;
    }
    int status = 0;
    if (EndsWithinGrace(m_pid, status)) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            Fail(HowEnded(status));
        }
    } else {
        Fail("kept running " + std::to_string(kPeerStopGraceMs / 1000) + " s after closing its output, and " +
             HowEnded(Stop(m_pid, m_group)));
    }
    m_pid = -1;
}

// One read may bring several lines or part of one, so bytes gather in m_pending: "80\n81\n"
// returns "80" now and "81" from the next call without a read. The time-out counts anew for each
// wait for bytes, and a last piece without a newline is not returned.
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
        if (n == 0) {
            Reap();
        }
        if (n <= 0) {
            return std::string();
        }
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}
