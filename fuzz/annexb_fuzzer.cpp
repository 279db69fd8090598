// FLV-form access units (and configuration records) to Annex B, into an
// output buffer of the size the first byte picks.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/codec/h264_annexb.h"

namespace {

CFuzzReader g_units("Annex B converter");

const char kStartCode[] = {0, 0, 0, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t room = size * TakeChoice(data, size, 4) / 2 + 8;
    std::vector<char> out(room);
    const int written = H264ConvMp4ToAnnexBByFrame(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                                   out.data(), static_cast<int>(out.size()));
    // Read when it wrote a unit behind its start code.
    if (written > static_cast<int>(sizeof(kStartCode)) &&
        std::memcmp(out.data(), kStartCode, sizeof(kStartCode)) == 0) {
        g_units.Reached();
    }
    return 0;
}
