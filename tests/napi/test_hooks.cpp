// A Node add-on for the JS tests: reads arguments and makes values through
// the binding's helpers, raises sink callbacks from native threads through
// the binding's thread-safe calls, and drives the real sinks (sink_driver.h),
// as the players do.
#include <napi/native_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "napi/js_function_table.h"
#include "napi/js_value_makers.h"
#include "napi/safe_thread.h"
#include "napi/st_value.h"
#include "tests/napi/sink_driver.h"

namespace {

enum class Colour : uint32_t { kRed = 2, kHigh = 0x80000000u };

// A native sink: what the player sinks hold, without the player.
struct TestSink
{
    CxSafeThread safeThread;
    std::vector<std::thread> threads;

    ~TestSink()
    {
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
};

TestSink* SinkOf(const StValue& handle)
{
    return reinterpret_cast<TestSink*>(static_cast<intptr_t>(handle.toInt64()));
}

napi_value Array(napi_env env, const std::vector<napi_value>& values)
{
    StArray array(env, static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        array.AddElement(static_cast<int>(i), values[i]);
    }
    return array.value();
}

// readAt(index, ...): the readers' view of the call's argument `index`
// (the index itself is argument 0): [toInt64, toString, toBool, toBytes length].
napi_value ReadAt(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    const StValue value = params[static_cast<int>(params[0].toInt64())];
    return Array(env, {nvNumber<long>(env, value.toInt64()), nvString(env, value.toString()),
                       nvBoolean(env, value.toBool()), nvNumber<size_t>(env, value.toBytes().size())});
}

// The elements toArray visits, as numbers.
napi_value VisitArray(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    std::vector<napi_value> seen;
    params[0].toArray([&](StValue& element) { seen.push_back(nvNumber<long>(env, element.toInt64())); });
    return Array(env, seen);
}

napi_value Numbers(napi_env env, napi_callback_info)
{
    StObject numbers(env);
    numbers.AddObject("int", nvNumber<int>(env, -1));
    numbers.AddObject("uint", nvNumber<unsigned int>(env, 0xFFFFFFFFu));
    numbers.AddObject("ushort", nvNumber<unsigned short>(env, 0xFFFF));
    numbers.AddObject("uchar", nvNumber<unsigned char>(env, 200));
    numbers.AddObject("bool", nvNumber<bool>(env, true));
    numbers.AddObject("enum", nvNumber<Colour>(env, Colour::kRed));
    numbers.AddObject("enumHigh", nvNumber<Colour>(env, Colour::kHigh));
    numbers.AddObject("string", nvString(env, std::string("a\0b", 3)));
    return numbers.value();
}

// [the array, whether a second InitArray made another]: AddElement outside
// the length changes nothing.
napi_value ArrayEdges(napi_env env, napi_callback_info)
{
    StArray array(env, 3);
    array.AddElement(3, nvNumber<int>(env, 3));
    array.AddElement(-1, nvNumber<int>(env, -1));
    array.AddElement(1, nvNumber<int>(env, 1));
    const bool again = array.InitArray(5);
    return Array(env, {array.value(), nvBoolean(env, again)});
}

napi_value MakeSink(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    auto* sink = new TestSink;
    sink->safeThread.InitNativeFunction(env, params[0].value(), &CallJsSinkMethod);
    return nvNumber<TestSink*>(env, sink);
}

napi_value DropSink(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    delete SinkOf(params[0]);
    return nullptr;
}

// raise(sink, method, threads, count): each thread queues `count` calls
// method(thread, i), i rising, and ends.
napi_value Raise(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    TestSink* sink = SinkOf(params[0]);
    const std::string method = params[1].toString();
    const int64_t threads = params[2].toInt64();
    const int64_t count = params[3].toInt64();
    for (int64_t t = 0; t < threads; ++t) {
        sink->threads.emplace_back([sink, method, t, count] {
            for (int64_t i = 0; i < count; ++i) {
                sink->safeThread.QueueCall(method, [t, i](StParams& call) {
                    call.Push(nvNumber<long>(call.env, t));
                    call.Push(nvNumber<long>(call.env, i));
                });
            }
        });
    }
    return nullptr;
}

// queue(sink, method[, value]): one call from this (the JS) thread; with no
// value the call has no builder.
napi_value Queue(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    TestSink* sink = SinkOf(params[0]);
    if (params.size() < 3) {
        sink->safeThread.QueueCall(params[1].toString());
        return nullptr;
    }
    const int64_t value = params[2].toInt64();
    sink->safeThread.QueueCall(params[1].toString(),
                               [value](StParams& call) { call.Push(nvNumber<long>(call.env, value)); });
    return nullptr;
}

napi_value Init(napi_env env, napi_value exports)
{
    JsFunctionList functions;
    AddJsFunction(functions, "readAt", &ReadAt);
    AddJsFunction(functions, "visitArray", &VisitArray);
    AddJsFunction(functions, "numbers", &Numbers);
    AddJsFunction(functions, "arrayEdges", &ArrayEdges);
    AddJsFunction(functions, "makeSink", &MakeSink);
    AddJsFunction(functions, "dropSink", &DropSink);
    AddJsFunction(functions, "raise", &Raise);
    AddJsFunction(functions, "queue", &Queue);
    AddSinkDrivers(functions);
    napi_define_properties(env, exports, functions.size(), functions.data());
    return exports;
}

}  // namespace

NAPI_MODULE(strovik_test_hooks, Init)
