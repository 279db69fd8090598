// ADTS headers to AudioSpecificConfig and back to a header.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/codec/adts_util.h"

namespace {

CFuzzReader g_headers("ADTS header reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char config[5] = {};
    unsigned int configLen = sizeof(config);
    if (!GetAACConfigureFromAdts(data, static_cast<unsigned int>(size), config, &configLen)) {
        return 0;
    }
    // Read when it wrote a config: its first byte holds the object type,
    // which is never 0.
    if (config[0] != 0) {
        g_headers.Reached();
    }
    unsigned char adts[kAdtsHeaderLen];
    int adtsLen = sizeof(adts);
    GetAdtsFromDecInfo(adts, &adtsLen, config, static_cast<int>(configLen), 1024);
    return 0;
}
