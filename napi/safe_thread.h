// The one road from native threads into JS. Each JS sink object gets one
// Node-API thread-safe function; a native callback queues the name of the
// JS method and a builder of its arguments, and on the JS thread the method
// is looked up on the sink object by name and called.
//
// Lifetime: a thread-safe function owns the reference to its sink object
// and is released with its CxSafeThread (the native sink): calls queued
// before still reach the JS object unless dropped, then Node finalizes the
// function and the sink object can be collected. It is unreferenced: it
// never keeps Node alive by itself.
#pragma once

#include <napi/native_api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The arguments of one queued JS call, made on the JS thread.
class StParams
{
public:
    explicit StParams(napi_env env) : env(env) {}

    void Push(napi_value value) { args.push_back(value); }

    napi_env env;
    std::vector<napi_value> args;
};

// One queued JS call: the method's name and the builder of its arguments.
// The builder runs later on the JS thread, so it captures copies.
class StCallBackInfo
{
public:
    using Builder = std::function<void(StParams&)>;

    static StCallBackInfo* NewObject(const std::string& name) { return new StCallBackInfo(name); }

    void SetParams(Builder builder) { m_builder = std::move(builder); }
    void GetParams(StParams& params) const
    {
        if (m_builder) {
            m_builder(params);
        }
    }
    const std::string& Name() const { return m_name; }
    // The owner's drops before it was queued (CxSafeThread::DropQueued).
    void SetDrops(uint64_t drops) { m_drops = drops; }
    uint64_t Drops() const { return m_drops; }

private:
    explicit StCallBackInfo(const std::string& name) : m_name(name) {}

    std::string m_name;
    Builder m_builder;
    uint64_t m_drops = 0;
};

// Call-JS callback of every sink's thread-safe function: `jsValue` is the
// sink object, `data` the StCallBackInfo it frees. With no environment (the
// function being torn down) it only frees the info.
void CallJsSinkMethod(napi_env env, napi_value jsValue, void* context, void* data);

// A thread-safe function and, for the log hook, references to a JS function
// and its receiver. Made and initialised on the JS thread before any native
// thread queues on it; RunNativeFunction from any thread.
class CxSafeThread
{
public:
    CxSafeThread();
    ~CxSafeThread();
    CxSafeThread(const CxSafeThread&) = delete;
    CxSafeThread& operator=(const CxSafeThread&) = delete;

    // `jsValue` is the sink object, or null for native-only uses. A second
    // call replaces the function, releasing the first one.
    void InitNativeFunction(napi_env env, napi_value jsValue, napi_threadsafe_function_call_js callJs);
    void InitTsFunction(napi_env env, napi_value receiver, napi_value function);
    void Release(napi_env env);
    // Calls the referenced function now; JS thread only.
    bool RunTsFunction(napi_env env, const napi_value* argv, size_t argc);

    // Queues one call carrying `data`; any thread, never waits. A queued
    // StCallBackInfo belongs to the call; one that could not be queued is
    // freed here. Other data is long-lived and stays the caller's.
    template <typename T>
    bool RunNativeFunction(T* data)
    {
        if (Queue(data)) {
            return true;
        }
        if constexpr (std::is_same_v<T, StCallBackInfo>) {
            delete data;
        }
        return false;
    }

    // Queues a call of the sink object's method `name` with the arguments
    // `builder` makes (none without one).
    bool QueueCall(const std::string& name, StCallBackInfo::Builder builder = nullptr);
    // The calls QueueCall queued so far never reach JS: what a player said
    // before it was stopped or let go is dropped where it is delivered. JS
    // thread only.
    void DropQueued();

    struct Channel;

private:
    bool Queue(void* data);
    void ReleaseNativeFunction();

    napi_ref m_function = nullptr;
    napi_ref m_receiver = nullptr;
    std::shared_ptr<Channel> m_channel;
};
