// What the downloader tests share: random file contents, a relay that cuts
// the first transfer short, saves the file system refuses, answers to a
// resume that a downloader must not keep as they come, and a thread that
// stands for the owner.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/retry_pace.h"
#include "tests/support/short_retry_pace.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/service_double.h"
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

// The service double's answers to a file's requests (its "served" answers
// serve the file as a CDN that takes ranges does).
inline const std::string kServedAnswer = "{\"served\": true}";
// A 206 of the whole file from byte 0, whatever range was asked for.
inline const std::string kFromZeroAnswer = "{\"served\": true, \"from_zero\": true}";

// The file announced whole, its transfer broken off after `cut` bytes.
inline std::string CutAnswer(size_t cut)
{
    return "{\"served\": true, \"cut\": " + std::to_string(cut) + "}";
}

// A 416 saying the file is `total` bytes long, as a CDN edge holding a cut
// copy of it answers a resume.
inline std::string UnsatisfiedAnswer(size_t total)
{
    return "{\"status\": 416, \"headers\": {\"Content-Range\": \"bytes */" + std::to_string(total) + "\"}}";
}

// Resumes a downloader must take so that it keeps the server's bytes, whole,
// or nothing, asked for at a shortened pace: the service double serves a
// file of a recording's part size, whose first transfer breaks off halfway
// (unless the file is whole already), and answers its resume as each case
// says; each run of a case has its own path.
class ResumeAnswers
{
public:
    static constexpr size_t kLength = 1408747;
    static constexpr size_t kHalf = 704373;
    // Less than what is left after the half.
    static constexpr size_t kFromZeroCut = 100000;

    struct Case
    {
        const char* name;
        // The paths of its runs begin so.
        std::string path;
        // The answers of the path in turn, the last for ever.
        std::string answers;
        // The file's bytes before the download.
        std::string before;
        // The download's end: 0 with the server's bytes kept, else nothing kept.
        int result;
        // The Range of each request ("-" for none); empty: no more than
        // CRetryPace::kTries requests.
        std::vector<std::string> ranges;
    };

    ResumeAnswers(const TempFolder& folder, size_t runs) : m_content(RandomBytes(kLength, 23))
    {
        const std::string cut = CutAnswer(kHalf);
        const std::string half = "bytes=" + std::to_string(kHalf) + "-";
        const std::string last = std::to_string(kLength - 1);
        m_cases = {
            {"a 416 of a half copy", "", cut + ", " + UnsatisfiedAnswer(kHalf) + ", " + kServedAnswer, "", 0,
             {"-", half, "-"}},
            {"a 206 from byte 0", "", cut + ", " + kFromZeroAnswer, "", 0, {"-", half}},
            // Cut short before it reaches the length: written behind the
            // bytes held, it would make a file of the right length, wrong.
            {"a 206 from byte 0 cut short", "",
             cut + ", {\"served\": true, \"from_zero\": true, \"cut\": " + std::to_string(kFromZeroCut) + "}, " +
                 kServedAnswer,
             "", 0, {"-", half, "bytes=" + std::to_string(kFromZeroCut) + "-"}},
            {"a 206 past the bytes held", "",
             cut + ", {\"served\": true, \"from\": " + std::to_string(kHalf + 1000) + "}, " + kServedAnswer, "", 0,
             {"-", half, "-"}},
            {"a 206 of another length", "",
             cut + ", {\"served\": true, \"headers\": {\"Content-Range\": \"bytes " + std::to_string(kHalf) + "-" +
                 last + "/" + std::to_string(kLength + 1) + "\"}}, " + kServedAnswer,
             "", 0, {"-", half, "-"}},
            {"a 200 to a range", "", cut + ", {\"served\": true, \"ignore_range\": true}", "", 0, {"-", half}},
            {"a 416 of the bytes held", "", kServedAnswer, m_content, 0,
             {"bytes=" + std::to_string(kLength) + "-"}},
            // A server that takes no ranges: the rest cannot be asked for.
            {"a body cut short", "", "{\"body\": " + JsonQuoted(std::string(3000, 'b')) + ", \"cut\": 1000}", "",
             RV_ERROR_FAILURE, {"-"}},
            {"a 416 of a half copy for ever", "", cut + ", " + UnsatisfiedAnswer(kHalf), "",
             RV_ERROR_NETWORK_UNKNOWN_STATUS, {}},
        };
        std::filesystem::create_directories(folder / "www");
        std::string pages;
        for (size_t i = 0; i < m_cases.size(); ++i) {
            Case& c = m_cases[i];
            c.path = "f" + std::to_string(i);
            for (size_t run = 0; run < runs; ++run) {
                WriteWholeFile(folder / ("www/" + Path(c, run)), m_content);
                pages += (pages.empty() ? "" : ", ") + JsonQuoted(Path(c, run)) + ": [" + c.answers + "]";
            }
        }
        m_service = std::make_unique<ServiceDouble>(
            "127.0.0.1", "{\"files\": " + JsonQuoted(folder / "www") + ", \"pages\": {" + pages + "}}");
    }

    bool Running() const { return m_service->Running(); }
    const std::vector<Case>& Cases() const { return m_cases; }
    static std::string Path(const Case& c, size_t run) { return c.path + "-" + std::to_string(run) + ".bin"; }
    std::string Url(const Case& c, size_t run) const { return m_service->AlbAddress() + Path(c, run); }
    // Each case waits so long for its download to end.
    std::chrono::milliseconds Wait() const { return CaseWait(m_cases.size()); }

    // The run's download ended with `result` and left `kept` (what the file
    // or the memory holds; exists: whether there is a file at all).
    void Expect(const Case& c, size_t run, int result, const std::string& kept, bool exists)
    {
        EXPECT_EQ(c.result, result);
        if (c.result == RV_OK) {
            const size_t differ = static_cast<size_t>(
                std::mismatch(kept.begin(), kept.begin() + std::min(kept.size(), m_content.size()), m_content.begin())
                    .first -
                kept.begin());
            EXPECT_TRUE(kept == m_content) << kept.size() << " bytes kept for " << m_content.size()
                                           << ", the first wrong one at " << differ;
        } else {
            EXPECT_FALSE(exists) << kept.size() << " bytes kept";
        }
        const std::vector<std::string> ranges = RangesAsked(Path(c, run));
        std::cout << Path(c, run) << " (" << c.name << "): " << ranges.size() << " requests\n";
        if (c.ranges.empty()) {
            EXPECT_LE(ranges.size(), static_cast<size_t>(CRetryPace::kTries));
        } else {
            EXPECT_EQ(c.ranges, ranges);
        }
    }

private:
    // The Range of each request of the path since the last look.
    std::vector<std::string> RangesAsked(const std::string& path)
    {
        for (ServiceDouble::Event event = m_service->Next(0); !event.event.empty(); event = m_service->Next(0)) {
            if (event.kind == "page") {
                m_asked[event.text].push_back(event.range.empty() ? "-" : event.range);
            }
        }
        std::vector<std::string> ranges;
        ranges.swap(m_asked[path]);
        return ranges;
    }

    ShortRetryPace m_pace;
    std::string m_content;
    std::vector<Case> m_cases;
    std::unique_ptr<ServiceDouble> m_service;
    std::map<std::string, std::vector<std::string>> m_asked;
};
