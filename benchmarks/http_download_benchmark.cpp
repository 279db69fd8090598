// HTTP download throughput, in bytes per second: nginx on loopback serves a
// 256 MiB file; the resumable GET fetches it into /dev/null on a task
// thread, as the recorded-session readers do, and curl fetches the same file
// the same way, process start included. The ratio is of times: below 1 ours
// is faster. Run it pinned to two cores that also run a busy loop each to
// see the cost per byte, which an idle machine hides.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "benchmarks/side_by_side.h"
#include "http/http_simple_get.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/func_msg.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uintmax_t kFileSize = 256u * 1024 * 1024;

struct Server
{
    Server() : nginx(folder)
    {
        WriteWholeFile(folder / "www/big.bin", "");
        std::filesystem::resize_file(folder / "www/big.bin", kFileSize);
    }

    TempFolder folder;
    NginxPeer nginx;
};

const Server& GetServer()
{
    // Ends with the program, and nginx with it.
    static const std::unique_ptr<Server> server = std::make_unique<Server>();
    return *server;
}

class CDoneSink : public IHttpSimpleGetSink
{
public:
    void OnInit(int nResult, CHttpSimpleGet*) override
    {
        if (nResult != RV_OK) {
            Finish(nResult);
        }
    }
    void OnEnd(int nResult, CHttpSimpleGet*) override { Finish(nResult); }

    int Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
        return m_result;
    }

private:
    void Finish(int result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_finished = true;
        m_done.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    int m_result = RV_OK;
};

// One download of ours on `thread`; false when it failed.
bool DownloadOnce(CThreadWrapper* thread, const std::string& url)
{
    CSmartPointer<CHttpSimpleGet> get;
    CDoneSink sink;
    RunOnThread(thread, [&] {
        get = new CHttpSimpleGet();
        return get->Init(url, "/dev/null", &sink, FALSE, FALSE);
    });
    const int result = sink.Wait();
    RunOnThread(thread, [&] {
        get->Destroy();
        get = nullptr;
        return 0;
    });
    return result == RV_OK;
}

// Ours next to curl in one run, alternating; bytes per second are ours.
void BM_SimpleGetNextToCurl(benchmark::State& state)
{
    const Server& server = GetServer();
    const std::string url = server.nginx.Url("/big.bin");
    CThreadWrapper* thread = nullptr;
    CThreadManager::Instance()->CreateTaskThread(thread, TRUE, CThreadManager::TF_JOINABLE, -1);
    bool failed = false;
    RunSideBySide(
        state, [&] { failed = !DownloadOnce(thread, url) || failed; },
        [&] { RunProgram({"curl", "-s", "-o", "/dev/null", url}); });
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
    if (failed) {
        state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_SimpleGetNextToCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace
