// Reading the arguments of a JS call. Leniency is the design: a missing
// argument or a value of another JS type reads as 0, "" or false, never as
// an error. JS thread only; values are valid inside the current call.
#pragma once

#include <napi/native_api.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

napi_valuetype TypeValue(napi_env env, napi_value value);

// One JS value; the empty value (both null) reads as every default.
class StValue
{
public:
    StValue() = default;
    StValue(napi_env env, napi_value value) : m_env(env), m_value(value) {}

    int64_t toInt64() const;
    // The number, or nothing for another type.
    std::optional<double> toNumber() const;
    std::string toString() const;
    bool toBool() const;
    // The bytes of a Buffer, typed array or ArrayBuffer, or of a string:
    // one byte per character when every character fits a byte (so bytes the
    // module handed out as a string come back unchanged), else its UTF-8.
    std::string toBytes() const;
    // The length of a JS array; 0 for anything else.
    uint32_t arrayLength() const;
    // Calls `fn` once per element of a JS array, in index order; holes are
    // skipped.
    void toArray(const std::function<void(StValue&)>& fn) const;
    // An object (not null, not a function): what a sink must be.
    bool isObject() const;
    bool isFunction() const;

    napi_value value() const { return m_value; }

private:
    std::string StringAsBytes() const;

    napi_env m_env = nullptr;
    napi_value m_value = nullptr;
};

// A JS text as the native objects take it: up to its first NUL.
std::string Text(const StValue& value);

// A number as T, its fraction dropped, when T holds it: out of range, not
// finite or not a number gives nothing rather than a wrapped value.
template <typename T>
std::optional<T> NumberIn(const StValue& value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "a double holds every value of T");
    const std::optional<double> number = value.toNumber();
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    const double whole = std::trunc(*number);
    if (whole < static_cast<double>(std::numeric_limits<T>::min()) ||
        whole > static_cast<double>(std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// The arguments of one JS function call.
class JniParams
{
public:
    explicit JniParams(napi_env env) : m_env(env) {}

    // False when the arguments could not be fetched (the list is then empty).
    bool Init(napi_callback_info info);
    size_t size() const { return m_args.size(); }
    // Out of range (negative included) gives the empty value.
    StValue operator[](int i) const;

    napi_env env() const { return m_env; }

private:
    napi_env m_env;
    std::vector<napi_value> m_args;
};
