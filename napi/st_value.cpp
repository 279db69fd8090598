/*
 * Reads JS values and call arguments through Node-API into C++ types, giving a default instead of
 * an error when the type does not fit. JniParams::Init copies the argument handles of one call,
 * and indexing wraps each in an StValue. The readers of StValue check the JS type through
 * TypeValue before they fetch anything, so no value is coerced: the string "5" read as a number
 * gives 0. Results are copies, while the handles themselves stay bound to the call.
 */
#include "napi/st_value.h"

namespace {

// Bytes per element, needed because Node-API reports a typed array's length in elements. The
// default covers the one-byte kinds.
size_t ElementSize(napi_typedarray_type type)
{
    switch (type) {
        case napi_int16_array:
        case napi_uint16_array:
            return 2;
        case napi_int32_array:
        case napi_uint32_array:
        case napi_float32_array:
            return 4;
        case napi_float64_array:
        case napi_bigint64_array:
        case napi_biguint64_array:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

// A null environment or value reads as undefined, which no reader accepts, so the empty StValue
// needs no check of its own elsewhere.
napi_valuetype TypeValue(napi_env env, napi_value value)
{
    napi_valuetype type = napi_undefined;
    if (env != nullptr && value != nullptr) {
        napi_typeof(env, value, &type);
    }
    return type;
}

int64_t StValue::toInt64() const
{
    int64_t result = 0;
    if (TypeValue(m_env, m_value) == napi_number) {
        napi_get_value_int64(m_env, m_value, &result);
    }
    return result;
}

std::optional<double> StValue::toNumber() const
{
    double result = 0;
    if (TypeValue(m_env, m_value) != napi_number || napi_get_value_double(m_env, m_value, &result) != napi_ok) {
        return std::nullopt;
    }
    return result;
}

std::string StValue::toString() const
{
    if (TypeValue(m_env, m_value) != napi_string) {
        return {};
    }
    // The first call, without a buffer, only measures; the length it gives leaves out the
    // terminator.
    size_t length = 0;
    if (napi_get_value_string_utf8(m_env, m_value, nullptr, 0, &length) != napi_ok) {
        return {};
    }
    // NAPI writes the terminator too: the buffer is one byte longer than the text.
    std::string text(length + 1, '\0');
    size_t copied = 0;
    napi_get_value_string_utf8(m_env, m_value, text.data(), text.size(), &copied);
    // Cuts off the terminator; if the copy failed, `copied` is still 0 and the text comes out
    // empty.
    text.resize(copied);
    return text;
}

std::string StValue::toBytes() const
{
    const napi_valuetype type = TypeValue(m_env, m_value);
    if (type == napi_string) {
        return StringAsBytes();
    }
    // Buffers, typed arrays and ArrayBuffers all report as plain objects, so they are told apart
    // below.
    if (type != napi_object) {
        return {};
    }
    void* data = nullptr;
    size_t length = 0;
    bool is = false;
    if (napi_is_typedarray(m_env, m_value, &is) == napi_ok && is) {
        napi_typedarray_type elementType = napi_uint8_array;
        size_t elements = 0;
        napi_get_typedarray_info(m_env, m_value, &elementType, &elements, &data, nullptr, nullptr);
        // Three elements of a Float64Array make 3 * 8 = 24 bytes.
        length = elements * ElementSize(elementType);
    } else if (napi_is_arraybuffer(m_env, m_value, &is) == napi_ok && is) {
        napi_get_arraybuffer_info(m_env, m_value, &data, &length);
    }
    // `data` stays null for any other object, and a string must not be built from a null pointer.
    return data != nullptr ? std::string(static_cast<const char*>(data), length) : std::string();
}

// Works on UTF-16 units, so U+00E9 becomes the single byte E9 where UTF-8 would give two.
std::string StValue::StringAsBytes() const
{
    size_t length = 0;
    if (napi_get_value_string_utf16(m_env, m_value, nullptr, 0, &length) != napi_ok) {
        return {};
    }
    std::u16string units(length + 1, u'\0');
    napi_get_value_string_utf16(m_env, m_value, units.data(), units.size(), &length);
    std::string bytes;
    bytes.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // One unit above a byte, such as U+20AC, discards the bytes gathered so far and turns the
        // whole string into UTF-8.
        if (units[i] > 0xFF) {
            return toString();
        }
        bytes.push_back(static_cast<char>(units[i]));
    }
    return bytes;
}

bool StValue::toBool() const
{
    bool result = false;
    if (TypeValue(m_env, m_value) == napi_boolean) {
        napi_get_value_bool(m_env, m_value, &result);
    }
    return result;
}

uint32_t StValue::arrayLength() const
{
    uint32_t length = 0;
    bool isArray = false;
    if (TypeValue(m_env, m_value) != napi_object || napi_is_array(m_env, m_value, &isArray) != napi_ok || !isArray ||
        napi_get_array_length(m_env, m_value, &length) != napi_ok) {
        return 0;
    }
    return length;
}

void StValue::toArray(const std::function<void(StValue&)>& fn) const
{
    if (!fn) {
        return;
    }
    // The length is read once: elements that `fn` appends are not visited, and ones it removes are
    // skipped as holes.
    const uint32_t length = arrayLength();
    for (uint32_t i = 0; i < length; ++i) {
        bool present = false;
        if (napi_has_element(m_env, m_value, i, &present) != napi_ok || !present) {
            continue;
        }
        napi_value element = nullptr;
        napi_get_element(m_env, m_value, i, &element);
        StValue item(m_env, element);
        fn(item);
    }
}

bool StValue::isObject() const
{
    return TypeValue(m_env, m_value) == napi_object;
}

bool StValue::isFunction() const
{
    return TypeValue(m_env, m_value) == napi_function;
}

// Asks for the count first, then fetches exactly that many handles; a repeated call replaces the
// earlier list.
bool JniParams::Init(napi_callback_info info)
{
    m_args.clear();
    size_t count = 0;
    if (napi_get_cb_info(m_env, info, &count, nullptr, nullptr, nullptr) != napi_ok) {
        return false;
    }
    m_args.resize(count);
    if (count == 0) {
        return true;
    }
    const bool fetched = napi_get_cb_info(m_env, info, &count, m_args.data(), nullptr, nullptr) == napi_ok;
    if (!fetched) {
        m_args.clear();
    }
    return fetched;
}

StValue JniParams::operator[](int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_args.size()) {
        return {};
    }
    return StValue(m_env, m_args[static_cast<size_t>(i)]);
}

std::string Text(const StValue& value)
{
    std::string text = value.toString();
    // Without a NUL, find gives npos and substr keeps the whole text; "ab\0cd" gives "ab".
    return text.substr(0, text.find('\0'));
}
