// JSON objects and arrays from servers, and the values read back from them.
#include <string>

#include "base/jason_decoder.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"

namespace {

CFuzzReader g_texts("JSON reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool array = TakeChoice(data, size, 2) == 1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CJasonDecoder decoder;
    if ((array ? decoder.ParseArray(text) : decoder.Parse(text)) != RV_OK) {
        return 0;
    }
    int number = 0;
    std::string value;
    decoder.GetValue("id", number);
    decoder.GetValue("id", value);
    // Read when it kept a member's value or an array's objects.
    if (!value.empty() || !decoder.GetArrayElements().empty()) {
        g_texts.Reached();
    }
    for (const std::string& element : decoder.GetArrayElements()) {
        CJasonDecoder inner;
        inner.Parse(element);
    }
    return 0;
}
