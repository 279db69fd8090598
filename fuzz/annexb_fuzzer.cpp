// FLV-form access units (and configuration records) to Annex B, into an
// output buffer of the size the first byte picks.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "media/codec/h264_annexb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t room = size * TakeChoice(data, size, 4) / 2 + 8;
    std::vector<char> out(room);
    H264ConvMp4ToAnnexBByFrame(reinterpret_cast<const char*>(data), static_cast<int>(size), out.data(),
                               static_cast<int>(out.size()));
    return 0;
}
