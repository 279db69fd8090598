// ADTS headers to AudioSpecificConfig and back to a header.
#include "fuzz/fuzz_input.h"
#include "media/codec/adts_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char config[5];
    unsigned int configLen = sizeof(config);
    if (!GetAACConfigureFromAdts(data, static_cast<unsigned int>(size), config, &configLen)) {
        return 0;
    }
    unsigned char adts[kAdtsHeaderLen];
    int adtsLen = sizeof(adts);
    GetAdtsFromDecInfo(adts, &adtsLen, config, static_cast<int>(configLen), 1024);
    return 0;
}
