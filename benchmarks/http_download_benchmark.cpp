// HTTP download throughput, in bytes per second: nginx on loopback serves a
// 256 MiB file; the resumable GET fetches it into /dev/null on a task
// thread, as the recorded-session readers do, and curl fetches the same file
// the same way, process start included.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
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

void BM_SimpleGetDownloads(benchmark::State& state)
{
    const Server& server = GetServer();
    CThreadWrapper* thread = nullptr;
    CThreadManager::Instance()->CreateTaskThread(thread, TRUE, CThreadManager::TF_JOINABLE, -1);
    for (auto _ : state) {
        CSmartPointer<CHttpSimpleGet> get;
        CDoneSink sink;
        RunOnThread(thread, [&] {
            get = new CHttpSimpleGet();
            return get->Init(server.nginx.Url("/big.bin"), "/dev/null", &sink, FALSE, FALSE);
        });
        const int result = sink.Wait();
        RunOnThread(thread, [&] {
            get->Destroy();
            get = nullptr;
            return 0;
        });
        if (result != RV_OK) {
            state.SkipWithError("download failed");
            break;
        }
    }
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_SimpleGetDownloads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlDownloads(benchmark::State& state)
{
    const Server& server = GetServer();
    for (auto _ : state) {
        RunProgram({"curl", "-s", "-o", "/dev/null", server.nginx.Url("/big.bin")});
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_CurlDownloads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
