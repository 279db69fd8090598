// Builders of queued JS calls from native values: JsArgs(a, b, ...) copies
// the values now and, on the JS thread, pushes one JS argument per value in
// order. Texts become strings, bools booleans, JsBytes a string of one
// character per byte (see nvByteString), a JsPage whichever of the two it
// holds, integers and enumerations numbers (widened by their type, see
// nvNumber).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

#include "napi/js_value_makers.h"
#include "napi/safe_thread.h"

// Bytes that may not be text (page content): none of them may be lost.
struct JsBytes
{
    std::string bytes;
};

// A page as a sink hands it on: its content (bytes), or the path of its
// file (text) where the player gives pages by their files.
using JsPage = std::variant<std::string, JsBytes>;

// The bytes of a native buffer that may be null (then none).
inline JsBytes JsBytesOf(const void* data, size_t length)
{
    return JsBytes{data != nullptr ? std::string(static_cast<const char*>(data), length) : std::string()};
}

// A C string the native side may give as null: "" then.
inline std::string JsText(const char* text)
{
    return text != nullptr ? text : "";
}

inline napi_value ToJs(napi_env env, const std::string& text)
{
    return nvString(env, text);
}

inline napi_value ToJs(napi_env env, bool flag)
{
    return nvBoolean(env, flag);
}

inline napi_value ToJs(napi_env env, const JsBytes& data)
{
    return nvByteString(env, data.bytes);
}

inline napi_value ToJs(napi_env env, const JsPage& page)
{
    return std::visit([env](const auto& value) { return ToJs(env, value); }, page);
}

template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
napi_value ToJs(napi_env env, T value)
{
    return nvNumber<T>(env, value);
}

template <typename... T>
StCallBackInfo::Builder JsArgs(T... values)
{
    return [values...](StParams& call) { (call.Push(ToJs(call.env, values)), ...); };
}
