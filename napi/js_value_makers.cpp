#include "napi/js_value_makers.h"

namespace {

// Well-formed UTF-8 as JS decodes it without replacement: no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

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
    if (IsWellFormedUtf8(bytes)) {
        return nvString(env, bytes);
    }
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
    if (m_env == nullptr || m_array != nullptr) {
        return false;
    }
    m_length = n;
    napi_create_array_with_length(m_env, n, &m_array);
    return m_array != nullptr;
}

void StArray::AddElement(int i, napi_value value)
{
    if (i < 0 || static_cast<int64_t>(i) >= static_cast<int64_t>(m_length) || m_array == nullptr) {
        return;
    }
    napi_set_element(m_env, m_array, static_cast<uint32_t>(i), value);
}
