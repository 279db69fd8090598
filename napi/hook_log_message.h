// Hands the library's platform log lines to the application: a platform log
// callback collects the SDK's lines into a list, a worker thread asks the JS
// thread every 50 ms to deliver them as one array to the application's
// function. One process-wide object, made at load and destroyed at exit.
#pragma once

#include <napi/native_api.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hilog/log.h"
#include "napi/safe_thread.h"

struct StLogInfo
{
    int type;
    int level;
    unsigned int domain;
    std::string tag;
    std::string message;
    uint64_t timestamp;
};

class StHookLogMessage
{
public:
    // Lines kept while nobody drains them; older ones give way to newer.
    static constexpr size_t kMaxRecords = 10000;

    StHookLogMessage() = default;
    // Stops and joins a worker still running.
    ~StHookLogMessage();
    StHookLogMessage(const StHookLogMessage&) = delete;
    StHookLogMessage& operator=(const StHookLogMessage&) = delete;

    // Runs `task` on the record list under the lock; any thread.
    void OpTask(const std::function<void(std::deque<StLogInfo>&)>& task);
    void Append(StLogInfo record);

    // JS thread.
    void Start(napi_env env, napi_value receiver, napi_value function);
    void Quit(napi_env env);
    bool IsQuit() const { return m_quit.load(); }

    // Call-JS callback of the hook's thread-safe function; `data` is the hook.
    static void SafeThreadLogMessage(napi_env env, napi_value jsValue, void* context, void* data);

private:
    void StopWorker();

    std::atomic<bool> m_quit{false};
    std::recursive_mutex m_mutex;
    std::deque<StLogInfo> m_records;
    CxSafeThread m_safeThread;
    std::shared_ptr<std::thread> m_worker;
};

// The platform log callback: keeps the SDK's application lines. Any thread.
void HookLogger(const LogType type, const LogLevel level, const unsigned int domain, const char* tag, const char* msg);

napi_value HookLogMessage(napi_env env, napi_callback_info info);
napi_value UnHookLogMessage(napi_env env, napi_callback_info info);
