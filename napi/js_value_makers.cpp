/*
 * Wraps the Node-API creation calls so that callers get a plain napi_value. Each maker's result
 * starts as null and stays so if the call fails. The object and array builders create their JS
 * value in the constructor and hand it out through value().
 */
#include "napi/js_value_makers.h"

napi_value nvBoolean(napi_env env, bool b)
{
    napi_value result = nullptr;
    napi_get_boolean(env, b, &result);
    return result;
}

napi_value nvString(napi_env env, const std::string& s)
{
    napi_value result = nullptr;
    napi_create_string_utf8(env, s.data(), s.size(), &result);
    return result;
}

napi_value nvByteString(napi_env env, const std::string& bytes)
{
    napi_value result = nullptr;
    napi_create_string_latin1(env, bytes.data(), bytes.size(), &result);
    return result;
}

StObject::StObject(napi_env env) : m_env(env)
{
    napi_create_object(m_env, &m_object);
}

void StObject::AddNumber(const char* name, long v)
{
    napi_set_named_property(m_env, m_object, name, nvNumber<long>(m_env, v));
}

void StObject::AddString(const char* name, const std::string& v)
{
    napi_set_named_property(m_env, m_object, name, nvString(m_env, v));
}

void StObject::AddBoolean(const char* name, bool v)
{
    napi_set_named_property(m_env, m_object, name, nvBoolean(m_env, v));
}

void StObject::AddObject(const char* name, napi_value v)
{
    napi_set_named_property(m_env, m_object, name, v);
}

StArray::StArray(napi_env env, uint32_t n) : m_env(env)
{
    InitArray(n);
}

bool StArray::InitArray(uint32_t n)
{
    // The constructor has already made the array, so a later call is refused instead of dropping
    // the elements set so far.
    if (m_env == nullptr || m_array != nullptr) {
        return false;
    }
    m_length = n;
    napi_create_array_with_length(m_env, n, &m_array);
    return m_array != nullptr;
}

void StArray::AddElement(int i, napi_value value)
{
    // Both sides widen to 64 bits for a signed comparison: with length 3, 0 to 2 are stored, 3 and
    // -1 ignored.
    if (i < 0 || static_cast<int64_t>(i) >= static_cast<int64_t>(m_length) || m_array == nullptr) {
        return;
    }
    napi_set_element(m_env, m_array, static_cast<uint32_t>(i), value);
}
