// The resumable GET against nginx (directly and through a relay that cuts
// the transfer) and the scripted peer: what ends up in the file, which
// Range each connection asked for, and what the owner hears.
#include "http/http_simple_get.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/http/download_fixture.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

using Events = std::vector<std::string>;

// One downloader made and started on a task thread; its callbacks as
// "init R" and "end R".
class SimpleGetRun : public IHttpSimpleGetSink
{
public:
    ~SimpleGetRun()
    {
        m_thread.Run([this] {
            if (m_get) {
                m_get->Destroy();
                m_get = nullptr;
            }
        });
    }

    int Init(const std::string& url, const std::string& file, BOOL force, BOOL append)
    {
        int rv = RV_ERROR_FAILURE;
        m_thread.Run([&] {
            m_get = new CHttpSimpleGet();
            rv = m_get->Init(url, file, this, force, append);
        });
        return rv;
    }
    // What the downloader said of itself at its end.
    struct EndState
    {
        DWORD size = 0;
        DWORD percent = 0;
        BOOL downloading = TRUE;
    };

    void OnInit(int nResult, CHttpSimpleGet* /*pGet*/) override { Add("init " + std::to_string(nResult)); }
    void OnEnd(int nResult, CHttpSimpleGet* pGet) override
    {
        const EndState end{pGet->GetDownloadSize(), pGet->GetDownloadPercent(), pGet->IsDownloading()};
        // Kept with the event under one lock: a test reads it once "end" shows.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = end;
        m_events.push_back("end " + std::to_string(nResult));
    }

    Events Wait(size_t count, std::chrono::milliseconds timeout = kWait)
    {
        PumpMainUntil([&] { return Get().size() >= count; }, timeout);
        return Get();
    }
    Events Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    EndState End() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_end;
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    TaskThread m_thread;
    CSmartPointer<CHttpSimpleGet> m_get;
    mutable std::mutex m_mutex;
    Events m_events;
    EndState m_end;
};

TEST(HttpSimpleGet, ACutTransferResumesFromTheBytesInTheFile)
{
    TempFolder folder;
    NginxPeer nginx(folder);
    ASSERT_TRUE(nginx.Running());
    const std::string content = RandomBytes(8 * 1024 * 1024);
    WriteWholeFile(folder / "www/big.bin", content);
    CutRelay relay(nginx.Port(), 2000000);
    ASSERT_TRUE(relay.Running());

    SimpleGetRun run;
    ASSERT_EQ(RV_OK, run.Init(relay.Url("/big.bin"), folder / "big.bin", TRUE, TRUE));
    EXPECT_EQ((Events{"init 0", "end 0"}), run.Wait(2));
    EXPECT_TRUE(ReadWholeFile(folder / "big.bin") == content);
    EXPECT_EQ("200 GET /big.bin HTTP/1.1 -\n206 GET /big.bin HTTP/1.1 bytes=2000000-\n", nginx.RangeLog(2));
    const SimpleGetRun::EndState end = run.End();
    EXPECT_EQ(content.size(), end.size);
    EXPECT_EQ(100u, end.percent);
    EXPECT_FALSE(end.downloading);
}

TEST(HttpSimpleGet, APartialFileIsResumedOrReplaced)
{
    TempFolder folder;
    NginxPeer nginx(folder);
    ASSERT_TRUE(nginx.Running());
    const std::string content = RandomBytes(100000, 3);
    WriteWholeFile(folder / "www/file.bin", content);
    const struct {
        const char* name;
        std::string before;
        BOOL append;
        std::string log;
    } cases[] = {
        {"resumed", content.substr(0, 1000), TRUE, "206 GET /file.bin HTTP/1.1 bytes=1000-\n"},
        {"emptied", "stale bytes", FALSE, "200 GET /file.bin HTTP/1.1 -\n"},
        // Longer than the resource: 416, then the whole file again.
        {"too long", content + "tail", TRUE,
         "416 GET /file.bin HTTP/1.1 bytes=100004-\n200 GET /file.bin HTTP/1.1 -\n"},
        // Whole already: the 416 says the resource is the bytes held.
        {"whole", content, TRUE, "416 GET /file.bin HTTP/1.1 bytes=100000-\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder / (std::string(c.name) + ".bin");
        WriteWholeFile(file, c.before);
        WriteWholeFile(folder / "range.log", "");
        SimpleGetRun run;
        ASSERT_EQ(RV_OK, run.Init(nginx.Url("/file.bin"), file, FALSE, c.append));
        EXPECT_EQ((Events{"init 0", "end 0"}), run.Wait(2, CaseWait(std::size(cases))));
        EXPECT_TRUE(ReadWholeFile(file) == content);
        EXPECT_EQ(c.log, nginx.RangeLog(std::count(c.log.begin(), c.log.end(), '\n')));
    }
}

TEST(HttpSimpleGet, AnswersThatNeedMendingByTheClient)
{
    const std::string whole = "the whole resource";
    HttpScriptPeer peer({{{
        // A ranged request answered with the whole resource.
        Answer("HTTP/1.1 200 OK", "Accept-Ranges: bytes\r\n", whole),
        // No length: the body runs until the close.
        {PeerStep::Send("HTTP/1.1 200 OK\r\n\r\nthe whole "), PeerStep::Pause(200), PeerStep::Send("resource"),
         PeerStep::Close()},
        Answer("HTTP/1.1 404 Not Found", "", "no such file"),
    }}});
    ASSERT_TRUE(peer.Running());
    TempFolder folder;
    const struct {
        const char* name;
        std::string before;
        Events events;
        std::string file;
    } cases[] = {
        {"200 to a range", "old", {"init 0", "end 0"}, whole},
        {"no length", "", {"init 0", "end 0"}, whole},
        {"404", "", {"init 10001"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder / c.name;
        WriteWholeFile(file, c.before);
        SimpleGetRun run;
        ASSERT_EQ(RV_OK, run.Init(peer.Url("/r"), file, FALSE, TRUE));
        EXPECT_EQ(c.events, run.Wait(c.events.size(), CaseWait(std::size(cases))));
        EXPECT_EQ(c.file, ReadWholeFile(file));
    }
}

// A resume answered with what is not the rest of the file held (a half
// copy's 416, a 206 from elsewhere or of another length, a 200) ends with
// the server's bytes whole in the file, or with nothing kept.
TEST(HttpSimpleGet, AResumeKeepsTheServersBytesWholeOrNothing)
{
    TempFolder folder;
    ResumeAnswers answers(folder, 1);
    ASSERT_TRUE(answers.Running());
    for (const ResumeAnswers::Case& c : answers.Cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = folder / ResumeAnswers::Path(c, 0);
        WriteWholeFile(file, c.before);
        SimpleGetRun run;
        ASSERT_EQ(RV_OK, run.Init(answers.Url(c, 0), file, FALSE, TRUE));
        const Events events = run.Wait(2, answers.Wait());
        // A case that did not end says so, and the others still run.
        if (events.size() != 2 || events[1].rfind("end ", 0) != 0) {
            ADD_FAILURE() << "no end: " << ::testing::PrintToString(events);
            continue;
        }
        EXPECT_EQ("init 0", events[0]);
        answers.Expect(c, 0, std::stoi(events[1].substr(4)), ReadWholeFile(file), std::filesystem::exists(file));
    }
}

TEST(HttpSimpleGet, InitRefusals)
{
    TempFolder folder;
    const std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/f";
    const struct {
        std::string url;
        std::string file;
        int result;
    } cases[] = {
        {"", folder / "f", RV_ERROR_INVALID_ARG},
        {"ftp://host/f", folder / "f", RV_ERROR_INVALID_ARG},
        // One missing folder level is made; two are not, nor one named with "..".
        {url, folder / "one/f", RV_OK},
        {url, folder / "two/levels/f", RV_ERROR_FAILURE},
        {url, folder / "x/../up/f", RV_ERROR_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.file);
        SimpleGetRun run;
        EXPECT_EQ(c.result, run.Init(c.url, c.file, TRUE, TRUE));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "up"));
}

// A closed port is reported; forced, it is asked for again and again, but
// never more often than the retry pace lets: no more tries than the pace's
// waits fit in the time they took.
TEST(HttpSimpleGet, AClosedPortIsReportedOrAskedForAtThePace)
{
    TempFolder folder;
    const RefusingPort refusing;
    const std::string url = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/f";
    SimpleGetRun reported;
    ASSERT_EQ(RV_OK, reported.Init(url, folder / "f", FALSE, TRUE));
    const Events events = reported.Wait(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_NE("init 0", events[0]);
    EXPECT_FALSE(std::filesystem::exists(folder / "f"));

    constexpr long kFirstMs = 100;
    const ShortRetryPace pace(kFirstMs / 1000.0);
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    SimpleGetRun forced;
    ASSERT_EQ(RV_OK, forced.Init(url, folder / "g", TRUE, TRUE));
    const char kTry[] = "can't create connection";
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count(kTry) >= 4; }));
    const size_t tries = log.Count(kTry);
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // The first try at once, each next one a wait after it, the waits
    // doubling up to the longest (a millisecond's slack for the clocks).
    size_t allowed = 1;
    for (long wait = kFirstMs, at = kFirstMs; at <= took + 1; wait = std::min(2 * wait, 8 * kFirstMs), at += wait) {
        ++allowed;
    }
    std::cout << tries << " tries in " << took << " ms, the pace lets " << allowed << "\n";
    EXPECT_LE(tries, allowed);
    EXPECT_TRUE(forced.Get().empty());
}

// Without "Accept-Ranges" the rest of a broken transfer cannot be asked
// for: the owner hears the failure, forced or not, and the part is gone.
TEST(HttpSimpleGet, ABrokenTransferWithoutRangesIsReported)
{
    const std::string body(3000, 'b');
    const PeerReply cut = {PeerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n\r\n" + body.substr(0, body.size() / 3)),
                           PeerStep::Close()};
    HttpScriptPeer peer({{{cut, cut}}});
    ASSERT_TRUE(peer.Running());
    TempFolder folder;
    const BOOL cases[] = {FALSE, TRUE};
    for (const BOOL force : cases) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        const std::string file = folder / (force ? "forced" : "plain");
        SimpleGetRun run;
        ASSERT_EQ(RV_OK, run.Init(peer.Url("/r"), file, force, TRUE));
        EXPECT_EQ((Events{"init 0", "end 10001"}), run.Wait(2, CaseWait(std::size(cases))));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// A save the file system refuses, whole or in part, ends the download with
// its code: the connection goes with it, nothing more is heard, and the size
// told is what the file took.
TEST(HttpSimpleGet, ASaveRefusedEndsTheDownloadWithItsCode)
{
    TempFolder folder;
    RefusedSaves saves(folder);
    ASSERT_TRUE(saves.Running());
    saves.ForEach([](const RefusedSaves::Case& c) {
        SimpleGetRun run;
        ASSERT_EQ(RV_OK, run.Init(c.url, c.file, FALSE, FALSE));
        EXPECT_EQ((Events{"init 0", "end " + std::to_string(RV_ERROR_PARSE_FAILED)}), run.Wait(2, c.wait));
        const SimpleGetRun::EndState end = run.End();
        EXPECT_EQ(c.limit, end.size);
        EXPECT_FALSE(end.downloading);
    });
}

}  // namespace
