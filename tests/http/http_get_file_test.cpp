// The file downloader against nginx and the scripted peer: memory and file
// mode, the queue, status results, and the address rewrite.
#include "http/http_get_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/http/download_fixture.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

using Events = std::vector<std::string>;

// An owner's sink: "NAME RESULT" per result, with the memory data's size.
class ResultSink final : public IHttpGetFileSink
{
public:
    ResultSink(std::string name, Events& events, std::mutex& mutex)
        : m_name(std::move(name)), m_events(events), m_mutex(mutex)
    {
    }
    void OnDownloadResult(int result, IHttpGetFile* file) override
    {
        CDataPackage* data = file->GetFileData();
        // The result arrives on the downloader's thread while the test polls the events from its
        // own, so both sides take this lock. m_data is written under the same lock as the event,
        // so whoever has seen the event through Get can read the data as well.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(m_name + " " + std::to_string(result) +
                           (data != nullptr ? " " + std::to_string(data->GetPackageLength()) : ""));
        // A download into a file has no memory data, so its event carries no size and m_data stays
        // as it was.
        if (data != nullptr) {
            m_data = data->FlattenPackage();
        }
    }
    void OnDownloadPercent(BYTE /*percent*/, IHttpGetFile* /*file*/) override {}

    std::string m_data;

private:
    std::string m_name;
    Events& m_events;
    std::mutex& m_mutex;
};

// Runs one downloader on one task thread: it is created, called and released there, while the test
// waits on its own thread. The calls go through Download, and the results come back through the
// sinks into the shared list of events.
class GetFileRun
{
public:
    GetFileRun()
    {
        m_thread.Run([this] { m_file = CreateHttpGetFile(); });
    }
    // The downloader is released before the members are destroyed. The sinks are declared last and
    // so are destroyed first, and the downloader holds plain pointers to them.
    ~GetFileRun()
    {
        m_thread.Run([this] { m_file = nullptr; });
    }
    ResultSink& Sink(const std::string& name)
    {
        // Each sink is allocated on its own, so a reference handed out earlier stays valid when
        // the vector grows.
        m_sinks.emplace_back(new ResultSink(name, m_events, m_mutex));
        return *m_sinks.back();
    }
    // The return value tells only whether the download was accepted; how it ended reaches the sink
    // later. An empty file name asks for the data in memory.
    int Download(const std::string& url, ResultSink& sink, const std::string& file = std::string())
    {
        int rv = RV_ERROR_FAILURE;
        m_thread.Run([&] { rv = m_file->Downlaod(url, &sink, file, FALSE, FALSE); });
        return rv;
    }
    Events Wait(size_t count, std::chrono::milliseconds timeout = kWait)
    {
        // A timeout is not reported here. The list is returned as it stands, so a missing result
        // shows as a mismatch in the caller's comparison.
        PumpMainUntil([&] { return Get().size() >= count; }, timeout);
        return Get();
    }
    Events Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    TaskThread m_thread;
    CSmartPointer<IHttpGetFile> m_file;
    std::mutex m_mutex;
    Events m_events;
    std::vector<std::unique_ptr<ResultSink>> m_sinks;
};

TEST(HttpGetFile, QueuedDownloadsRunInTurn)
{
    TempFolder folder;
    NginxPeer nginx(folder);
    ASSERT_TRUE(nginx.Running());
    const std::string words = RandomBytes(50000, 5);
    WriteWholeFile(folder / "www/words.txt", words);
    WriteWholeFile(folder / "www/b.txt", "bbb");
    // The first 20000 of the 50000 bytes are already there, so the download asks for
    // "bytes=20000-" and must add the answer behind them.
    WriteWholeFile(folder / "partial.txt", words.substr(0, 20000));
    WriteWholeFile(folder / "whole.txt", words);

    GetFileRun run;
    ResultSink& memory = run.Sink("memory");
    // All four downloads are handed over before the first wait, so the later ones are accepted
    // while earlier ones may still run, and the results must come in the order of the calls.
    ASSERT_EQ(RV_OK, run.Download(nginx.Url("/words.txt"), memory));
    ASSERT_EQ(RV_OK, run.Download(nginx.Url("/missing.txt"), run.Sink("missing"), folder / "missing.txt"));
    ASSERT_EQ(RV_OK, run.Download(nginx.Url("/words.txt"), run.Sink("resumed"), folder / "partial.txt"));
    // The 416 to a file whole already says the resource is the bytes held.
    ASSERT_EQ(RV_OK, run.Download(nginx.Url("/words.txt"), run.Sink("whole"), folder / "whole.txt"));
    // Only the memory download reports a size. The 404 becomes result 10011 and must leave no file
    // behind.
    EXPECT_EQ((Events{"memory 0 50000", "missing 10011", "resumed 0", "whole 0"}), run.Wait(4));
    EXPECT_TRUE(memory.m_data == words);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.txt"));
    EXPECT_TRUE(ReadWholeFile(folder / "partial.txt") == words);
    EXPECT_TRUE(ReadWholeFile(folder / "whole.txt") == words);
    // Each log line gives the status, the request and the range asked for, with "-" where there
    // was none. The order shows that the requests ran one behind the other.
    EXPECT_EQ("200 GET /words.txt HTTP/1.1 -\n404 GET /missing.txt HTTP/1.1 -\n"
              "206 GET /words.txt HTTP/1.1 bytes=20000-\n416 GET /words.txt HTTP/1.1 bytes=50000-\n",
              nginx.RangeLog(4));
}

TEST(HttpGetFile, ACutTransferIsResumed)
{
    TempFolder folder;
    NginxPeer nginx(folder);
    ASSERT_TRUE(nginx.Running());
    const std::string content = RandomBytes(300000, 9);
    WriteWholeFile(folder / "www/f.bin", content);
    CutRelay relay(nginx.Port(), 100000);
    ASSERT_TRUE(relay.Running());
    GetFileRun run;
    ResultSink& sink = run.Sink("cut");
    ASSERT_EQ(RV_OK, run.Download(relay.Url("/f.bin"), sink));
    // The cut is not reported to the sink. Its single result covers all 300000 bytes: 100000 from
    // the first answer and the other 200000 from the request for "bytes=100000-".
    EXPECT_EQ((Events{"cut 0 300000"}), run.Wait(1));
    EXPECT_TRUE(sink.m_data == content);
    EXPECT_EQ("200 GET /f.bin HTTP/1.1 -\n206 GET /f.bin HTTP/1.1 bytes=100000-\n", nginx.RangeLog(2));
}

TEST(HttpGetFile, StatusesAndRefusals)
{
    // The second answer has no length and pauses in the middle, so only the close of the
    // connection can end it; the pause alone must not.
    HttpScriptPeer peer({{{
        Answer("HTTP/1.1 500 Oops", "", ""),
        {PeerStep::Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nno "), PeerStep::Pause(200),
         PeerStep::Send("length"), PeerStep::Close()},
    }}});
    ASSERT_TRUE(peer.Running());
    GetFileRun run;
    ResultSink& sink = run.Sink("s");
    ASSERT_EQ(RV_OK, run.Download(peer.Url("/a"), sink));
    EXPECT_EQ((Events{"s 10001"}), run.Wait(1));
    // A failed download leaves the downloader idle: the next starts at once.
    ASSERT_EQ(RV_OK, run.Download(peer.Url("/b"), sink));
    // The body is "no " and "length", 3 + 6 = 9 bytes.
    EXPECT_EQ((Events{"s 10001", "s 0 9"}), run.Wait(2));
    EXPECT_EQ("no length", sink.m_data);
    // An empty address, an unknown scheme and a file that cannot be created are refused by the
    // call itself, through its return value.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, run.Download("", sink));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, run.Download("gopher://x/", sink));
    EXPECT_EQ(RV_ERROR_FAILURE, run.Download(peer.Url("/c"), sink, "/nonexistent-folder/f"));
}

// A resume answered with what is not the rest of the bytes held ends with
// the server's bytes whole, in a file or in memory, or with nothing kept.
TEST(HttpGetFile, AResumeKeepsTheServersBytesWholeOrNothing)
{
    TempFolder folder;
    ResumeAnswers answers(folder, 2);
    ASSERT_TRUE(answers.Running());
    for (const ResumeAnswers::Case& c : answers.Cases()) {
        // The first run into a file, the second into memory.
        for (size_t run = 0; run < 2; ++run) {
            // Each case has a separate address and file name per run, so the memory run is not
            // answered from the state the file run left.
            const bool memory = run == 1;
            // Memory holds nothing before a download.
            if (memory && !c.before.empty()) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (memory ? " in memory" : " in a file"));
            const std::string file = memory ? std::string() : folder / ResumeAnswers::Path(c, run);
            if (!memory) {
                WriteWholeFile(file, c.before);
            }
            GetFileRun download;
            ResultSink& sink = download.Sink("s");
            ASSERT_EQ(RV_OK, download.Download(answers.Url(c, run), sink, file));
            const Events events = download.Wait(1, answers.Wait());
            // A case that did not end says so, and the others still run.
            if (events.size() != 1) {
                // ASSERT would leave the whole test here, while ADD_FAILURE with continue lets the
                // remaining cases run.
                ADD_FAILURE() << "no end";
                continue;
            }
            // Skips the "s " in front of the result. For "s 0 9" that leaves "0 9", and stoi stops
            // at the blank and gives 0.
            const int result = std::stoi(events[0].substr(2));
            if (memory) {
                answers.Expect(c, run, result, sink.m_data, !sink.m_data.empty());
            } else {
                // For a file, existence and content are passed separately, so an empty file left
                // behind differs from no file. The memory run has no such sign and counts empty
                // data as nothing kept.
                answers.Expect(c, run, result, ReadWholeFile(file), std::filesystem::exists(file));
            }
        }
    }
}

TEST(HttpGetFile, HttpsAddressesAreFetchedOverHttp)
{
    // An https address loses its port together with its scheme, because the port belongs to the
    // TLS service. The colon in "/a:b" is part of the path and stays, and an http address keeps
    // its port.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"https://host:8443/a/b?c=d", "http://host/a/b?c=d"},
        {"https://host/a:b", "http://host/a:b"},
        {"https://host:8443", "http://host"},
        {"http://host:8080/x", "http://host:8080/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, CHttpGetFile::RewriteAddress(c.in)) << c.in;
    }
}

// A save the file system refuses, whole or in part, ends the download with
// its code instead of a success.
TEST(HttpGetFile, ASaveRefusedEndsTheDownloadWithItsCode)
{
    TempFolder folder;
    RefusedSaves saves(folder);
    ASSERT_TRUE(saves.Running());
    saves.ForEach([](const RefusedSaves::Case& c) {
        // Each case gets a downloader of its own, so a refused save cannot affect the case behind
        // it.
        GetFileRun run;
        ASSERT_EQ(RV_OK, run.Download(c.url, run.Sink("s"), c.file));
        EXPECT_EQ((Events{"s " + std::to_string(RV_ERROR_PARSE_FAILED)}), run.Wait(1, c.wait));
    });
}

}  // namespace
