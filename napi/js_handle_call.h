// How the functions that act on a native object behind a handle run: the
// trace line, then -1 with fewer than `minimum` arguments or a handle that
// `find` does not know, else the number `op` answers for the object.
#pragma once

#include "napi/js_trace.h"
#include "napi/js_value_makers.h"

template <class Find, class Op>
napi_value WithHandle(napi_env env, napi_callback_info info, const char* name, size_t minimum, Find find, Op op)
{
    JniParams params(env);
    auto* object = BeginJsCall(name, info, params, minimum) ? find(params[0]) : nullptr;
    if (object == nullptr) {
        return nvNumber<int>(env, -1);
    }
    return nvNumber<int>(env, op(*object, params));
}
