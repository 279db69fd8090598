// The line each player, speaker, document or download JS function (and each
// sink callback headed for JS) writes first, straight to the platform log
// and whatever the library's own log level.
#pragma once

#include "napi/st_value.h"
#include "platform/platform_log.h"

inline void TraceJsCall(const char* name)
{
    SDK_LOG_INFO("RAVLO %{public}s>>>>>>>>", name);
}

// How those functions begin: the trace line, then the call's arguments;
// false when fewer than `minimum` came.
inline bool BeginJsCall(const char* name, napi_callback_info info, JniParams& params, size_t minimum)
{
    TraceJsCall(name);
    params.Init(info);
    return params.size() >= minimum;
}
