// Making JS values. Every number reaches JS through napi_create_int64;
// what differs is how the native value is widened: signed types keep their
// sign, unsigned types and enumerations are zero-extended, pointers go as
// their 64 bits (a handle JS hands back). JS thread only.
#pragma once

#include <napi/native_api.h>

#include <cstdint>
#include <string>
#include <type_traits>

template <typename T>
napi_value nvNumber(napi_env env, T v)
{
    int64_t wide = 0;
    if constexpr (std::is_pointer_v<T>) {
        wide = static_cast<int64_t>(reinterpret_cast<intptr_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        wide = static_cast<int64_t>(static_cast<uint32_t>(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        wide = v ? 1 : 0;
    } else {
        static_assert(std::is_integral_v<T>, "nvNumber takes integers, enumerations and pointers");
        static_assert(sizeof(T) <= sizeof(int64_t), "nvNumber widens to 64 bits");
        wide = static_cast<int64_t>(v);
    }
    napi_value result = nullptr;
    napi_create_int64(env, wide, &result);
    return result;
}

napi_value nvBoolean(napi_env env, bool b);
// The string's bytes with their exact length: embedded NULs survive.
napi_value nvString(napi_env env, const std::string& s);
// Bytes (page content), every one kept as one character (Latin-1), whatever
// they hold: Buffer.from(s, 'latin1') turns the string back into the bytes,
// and StValue::toBytes reads it back as them.
napi_value nvByteString(napi_env env, const std::string& bytes);

// A JS object filled property by property; statuses are not examined.
class StObject
{
public:
    explicit StObject(napi_env env);

    void AddNumber(const char* name, long v);
    void AddString(const char* name, const std::string& v);
    void AddBoolean(const char* name, bool v);
    void AddObject(const char* name, napi_value v);

    napi_value value() const { return m_object; }

private:
    napi_env m_env;
    napi_value m_object = nullptr;
};

// A JS array of a length fixed at creation; elements outside it are ignored.
class StArray
{
public:
    StArray(napi_env env, uint32_t n);

    // False when there is no environment or the array exists already.
    bool InitArray(uint32_t n);
    void AddElement(int i, napi_value value);

    napi_value value() const { return m_array; }

private:
    napi_env m_env;
    uint32_t m_length = 0;
    napi_value m_array = nullptr;
};
