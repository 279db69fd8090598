// What the downloader tests share: random file contents, a relay that cuts
// the first transfer short, saves the file system refuses, and a thread that
// stands for the owner.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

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

// Lowers the size the process's files may grow to while it lives, so that a
// write across the limit comes out short. The signal such a write raises
// is ignored: the next write fails with EFBIG instead.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    sighandler_t m_handler = SIG_DFL;
};

// Downloads whose saves the file system refuses: into a full device, as
// blocks or once a body without a length ends with its connection, and
// into a file whose size a limit cuts short.
class RefusedSaves
{
public:
    struct Case
    {
        const char* name;
        std::string url;
        std::string file;
        // The file size limit of the case, 0 for none; the bytes the file takes.
        size_t limit;
        // How long the case waits for its download to end.
        std::chrono::milliseconds wait;
    };

    explicit RefusedSaves(const TempFolder& folder)
        : m_content(RandomBytes(100000, 11)),
          m_nginx(folder),
          m_peer({{{{PeerStep::Send("HTTP/1.1 200 OK\r\n\r\n" + std::string(1000, 'n')), PeerStep::Close()}}}})
    {
        WriteWholeFile(folder / "www/f.bin", m_content);
        m_cases = {
            {"full device", m_nginx.Url("/f.bin"), "/dev/full", 0, {}},
            {"full device at the close", m_peer.Url("/r"), "/dev/full", 0, {}},
            {"short write", m_nginx.Url("/f.bin"), folder / "short.bin", 50000, {}},
        };
        for (Case& c : m_cases) {
            c.wait = CaseWait(m_cases.size());
        }
    }

    bool Running() const { return m_nginx.Running() && m_peer.Running(); }

    // Runs download(case) for each case under its limit, then checks that
    // the file holds what it took of the content.
    template <class Download>
    void ForEach(Download download) const
    {
        for (const Case& c : m_cases) {
            SCOPED_TRACE(c.name);
            {
                std::unique_ptr<ScopedFileSizeLimit> limit(c.limit > 0 ? new ScopedFileSizeLimit(c.limit) : nullptr);
                download(c);
            }
            if (c.limit > 0) {
                EXPECT_TRUE(ReadWholeFile(c.file) == m_content.substr(0, c.limit));
            }
        }
    }

private:
    std::string m_content;
    NginxPeer m_nginx;
    HttpScriptPeer m_peer;
    std::vector<Case> m_cases;
};
