#include "napi/safe_thread.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/platform_log.h"

// The thread-safe function and what its call-JS trampoline needs. Shared by
// the CxSafeThread and the function's finalizer: native threads may still
// queue after Node finalized the function at teardown, and then find it null.
struct CxSafeThread::Channel
{
    std::mutex mutex;
    napi_threadsafe_function function = nullptr;
    // The sink object; JS thread only.
    napi_ref jsValue = nullptr;
    napi_threadsafe_function_call_js callJs = nullptr;
    // DropQueued's count, stamped on each call as it is queued; the calls
    // stamped below `dropBelow` are dropped (JS thread only).
    std::atomic<uint64_t> drops{0};
    uint64_t dropBelow = 0;
};

namespace {

// Numbers the thread-safe functions for their resource names; JS thread only.
int uIndexSafeThread = 0;

void ClearPendingException(napi_env env)
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env, &ignored);
    }
}

void Dispatch(napi_env env, void* context, void* data)
{
    auto* channel = static_cast<CxSafeThread::Channel*>(context);
    napi_value jsValue = nullptr;
    if (channel->jsValue != nullptr) {
        napi_get_reference_value(env, channel->jsValue, &jsValue);
    }
    channel->callJs(env, jsValue, nullptr, data);
    // A throwing sink method is skipped, not raised as an uncaught exception.
    ClearPendingException(env);
}

// Node calls with no environment for calls still queued while it tears the
// function down, after its finalizer: the context is gone by then. A call
// queued before its owner dropped the queue is freed unheard.
void DispatchSinkCall(napi_env env, napi_value, void* context, void* data)
{
    auto* info = static_cast<StCallBackInfo*>(data);
    if (env == nullptr ||
        (info != nullptr && info->Drops() < static_cast<CxSafeThread::Channel*>(context)->dropBelow)) {
        delete info;
        return;
    }
    Dispatch(env, context, data);
}

// Native-only uses queue long-lived objects of their own: nothing to free.
void DispatchNativeCall(napi_env env, napi_value, void* context, void* data)
{
    if (env != nullptr) {
        Dispatch(env, context, data);
    }
}

void FinalizeChannel(napi_env env, void* finalizeData, void*)
{
    auto* holder = static_cast<std::shared_ptr<CxSafeThread::Channel>*>(finalizeData);
    CxSafeThread::Channel& channel = **holder;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.function = nullptr;
    }
    if (channel.jsValue != nullptr && env != nullptr) {
        napi_delete_reference(env, channel.jsValue);
    }
    channel.jsValue = nullptr;
    delete holder;
}

}  // namespace

void CallJsSinkMethod(napi_env env, napi_value jsValue, void*, void* data)
{
    if (data == nullptr) {
        return;
    }
    std::unique_ptr<StCallBackInfo> info(static_cast<StCallBackInfo*>(data));
    napi_value method = nullptr;
    if (env == nullptr || jsValue == nullptr ||
        napi_get_named_property(env, jsValue, info->Name().c_str(), &method) != napi_ok) {
        return;
    }
    StParams params(env);
    info->GetParams(params);
    // A missing method (undefined) or a throwing one ends the call quietly.
    napi_call_function(env, jsValue, method, params.args.size(), params.args.data(), nullptr);
}

CxSafeThread::CxSafeThread() = default;

// The references are the owner's to release on the JS thread.
CxSafeThread::~CxSafeThread()
{
    ReleaseNativeFunction();
}

// Nothing queues on the function from here; Node calls what is queued
// already and then finalizes it, dropping the sink object.
void CxSafeThread::ReleaseNativeFunction()
{
    if (!m_channel) {
        return;
    }
    napi_threadsafe_function function = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_channel->mutex);
        std::swap(function, m_channel->function);
    }
    if (function != nullptr) {
        napi_release_threadsafe_function(function, napi_tsfn_release);
    }
}

void CxSafeThread::InitNativeFunction(napi_env env, napi_value jsValue, napi_threadsafe_function_call_js callJs)
{
    if (callJs == nullptr) {
        return;
    }
    ReleaseNativeFunction();
    char name[50] = {};
    std::snprintf(name, sizeof(name), "ThreadSafe_%d", uIndexSafeThread++);
    napi_value resourceName = nullptr;
    napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resourceName);

    auto channel = std::make_shared<Channel>();
    channel->callJs = callJs;
    if (jsValue != nullptr) {
        napi_create_reference(env, jsValue, 1, &channel->jsValue);
    }
    auto* holder = new std::shared_ptr<Channel>(channel);
    const napi_threadsafe_function_call_js trampoline =
        callJs == &CallJsSinkMethod ? &DispatchSinkCall : &DispatchNativeCall;
    napi_threadsafe_function function = nullptr;
    if (napi_create_threadsafe_function(env, nullptr, nullptr, resourceName, 0, 1, holder, &FinalizeChannel,
                                        channel.get(), trampoline, &function) != napi_ok) {
        if (channel->jsValue != nullptr) {
            napi_delete_reference(env, channel->jsValue);
        }
        delete holder;
        return;
    }
    napi_unref_threadsafe_function(env, function);
    channel->function = function;
    m_channel = std::move(channel);
}

void CxSafeThread::InitTsFunction(napi_env env, napi_value receiver, napi_value function)
{
    if (function == nullptr) {
        return;
    }
    Release(env);
    napi_create_reference(env, function, 1, &m_function);
    if (receiver != nullptr) {
        napi_create_reference(env, receiver, 1, &m_receiver);
    }
}

void CxSafeThread::Release(napi_env env)
{
    if (m_function != nullptr) {
        napi_delete_reference(env, m_function);
        m_function = nullptr;
    }
    if (m_receiver != nullptr) {
        napi_delete_reference(env, m_receiver);
        m_receiver = nullptr;
    }
}

bool CxSafeThread::RunTsFunction(napi_env env, const napi_value* argv, size_t argc)
{
    if (m_function == nullptr) {
        return false;
    }
    napi_value function = nullptr;
    napi_value receiver = nullptr;
    napi_get_reference_value(env, m_function, &function);
    napi_status status = napi_ok;
    if (m_receiver != nullptr) {
        status = napi_get_reference_value(env, m_receiver, &receiver);
    } else {
        napi_get_undefined(env, &receiver);
    }
    if (function != nullptr) {
        status = napi_call_function(env, receiver, function, argc, argv, nullptr);
    }
    if (status != napi_ok) {
        SDK_LOG_INFO("TarnSDK Read Message and CallTsFunction status: %{public}d", static_cast<int>(status));
    }
    return status == napi_ok;
}

bool CxSafeThread::QueueCall(const std::string& name, StCallBackInfo::Builder builder)
{
    StCallBackInfo* info = StCallBackInfo::NewObject(name);
    if (builder) {
        info->SetParams(std::move(builder));
    }
    if (m_channel) {
        info->SetDrops(m_channel->drops.load());
    }
    return RunNativeFunction(info);
}

void CxSafeThread::DropQueued()
{
    if (m_channel) {
        m_channel->dropBelow = ++m_channel->drops;
    }
}

bool CxSafeThread::Queue(void* data)
{
    if (!m_channel) {
        return false;
    }
    // Held across the call so the function cannot be released or finalized
    // under it; the queue is unbounded, so the call never waits for the JS
    // thread. The owner's hold on the function covers every caller: queueing
    // threads run only while the owner lives.
    std::lock_guard<std::mutex> lock(m_channel->mutex);
    if (m_channel->function == nullptr) {
        return false;
    }
    return napi_call_threadsafe_function(m_channel->function, data, napi_tsfn_blocking) == napi_ok;
}
