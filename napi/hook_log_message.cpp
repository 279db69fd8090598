/*
 * Carries log lines from the threads that log to one JS function. HookLogger filters a line and
 * Append stores it in a list under a lock; the worker only asks for a delivery, and
 * SafeThreadLogMessage then empties the list into an array on the JS thread. Collecting does not
 * depend on delivering: the log callback stays set after UnHookLogMessage, so lines gather, up to
 * kMaxRecords, until the next hook delivers them.
 */
#include "napi/hook_log_message.h"

#include <chrono>
#include <cstring>

#include "napi/js_value_makers.h"
#include "napi/st_value.h"
#include "platform/platform_log.h"
#include "platform/tick.h"

namespace {

constexpr auto kDeliveryInterval = std::chrono::milliseconds(50);

StHookLogMessage hook_message_;
// Cleared when the hook object goes at exit: later lines are not collected.
std::atomic<StHookLogMessage*> g_hook{&hook_message_};

}  // namespace

StHookLogMessage::~StHookLogMessage()
{
    g_hook.store(nullptr);
    // The worker uses this object's members, so it is joined before they are destroyed.
    StopWorker();
}

void StHookLogMessage::OpTask(const std::function<void(std::deque<StLogInfo>&)>& task)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    task(m_records);
}

void StHookLogMessage::Append(StLogInfo record)
{
    OpTask([&record](std::deque<StLogInfo>& records) {
        if (records.size() >= kMaxRecords) {
            records.pop_front();
        }
        records.push_back(std::move(record));
    });
}

void StHookLogMessage::Start(napi_env env, napi_value receiver, napi_value function)
{
    // Ends an earlier hook first, so a second call replaces it and no two workers run.
    Quit(env);
    // Must come before the thread starts: with the flag still true from Quit, the loop would end
    // before its first delivery.
    m_quit.store(false);
    m_safeThread.InitTsFunction(env, receiver, function);
    m_safeThread.InitNativeFunction(env, nullptr, &StHookLogMessage::SafeThreadLogMessage);
    m_worker = std::make_shared<std::thread>([this] {
        while (!m_quit.load()) {
            std::this_thread::sleep_for(kDeliveryInterval);
            m_safeThread.RunNativeFunction(this);
        }
    });
}

void StHookLogMessage::Quit(napi_env env)
{
    // The worker goes first because it uses the function released next; the join can wait out its
    // 50 ms sleep.
    StopWorker();
    m_safeThread.Release(env);
}

void StHookLogMessage::StopWorker()
{
    m_quit.store(true);
    if (m_worker && m_worker->joinable()) {
        m_worker->join();
    }
    m_worker.reset();
}

void StHookLogMessage::SafeThreadLogMessage(napi_env env, napi_value, void*, void* data)
{
    if (data == nullptr) {
        return;
    }
    auto* hook = static_cast<StHookLogMessage*>(data);
    // A request queued just before a stop finds no function: the records
    // wait for the next hook rather than being drained and lost.
    if (hook->IsQuit()) {
        return;
    }
    napi_value batch = nullptr;
    hook->OpTask([env, &batch](std::deque<StLogInfo>& records) {
        if (records.empty()) {
            return;
        }
        // The array is built and the list cleared under one lock, so a line added meanwhile waits
        // for the next batch instead of being cleared undelivered.
        StArray array(env, static_cast<uint32_t>(records.size()));
        int index = 0;
        for (const StLogInfo& record : records) {
            StObject item(env);
            item.AddNumber("type", record.type);
            item.AddNumber("level", record.level);
            item.AddNumber("domain", static_cast<long>(record.domain));
            item.AddString("tag", record.tag);
            item.AddString("msg", record.message);
            item.AddNumber("timestamp", static_cast<long>(record.timestamp));
            array.AddElement(index++, item.value());
        }
        records.clear();
        batch = array.value();
    });
    // Called after the lock is released, so the application's function does not hold up threads
    // that log. With no records batch stays null and no call is made.
    if (batch != nullptr) {
        hook->m_safeThread.RunTsFunction(env, &batch, 1);
    }
}

void HookLogger(const LogType type, const LogLevel level, const unsigned int domain, const char* tag, const char* msg)
{
    if (type != LOG_APP) {
        return;
    }
    const bool sdkLine = (tag != nullptr && std::strcmp(tag, "TarnSDK") == 0) || domain == kSdkLogDomain;
    StHookLogMessage* hook = g_hook.load();
    if (!sdkLine || hook == nullptr) {
        return;
    }
    hook->Append(StLogInfo{type, level, domain, tag != nullptr ? tag : "", msg != nullptr ? msg : "",
                           static_cast<uint64_t>(Tick())});
}

napi_value HookLogMessage(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    // A callback that cannot be called would drop every batch.
    if (params.size() < 2 || !params[1].isFunction()) {
        return nvNumber<int>(env, 0);
    }
    OH_LOG_SetCallback(&HookLogger);
    hook_message_.Start(env, params[0].value(), params[1].value());
    return nvNumber<int>(env, 1);
}

napi_value UnHookLogMessage(napi_env env, napi_callback_info)
{
    hook_message_.Quit(env);
    return nvNumber<int>(env, 1);
}
