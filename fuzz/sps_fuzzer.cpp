// H.264 sequence parameter sets, with and without a start code.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/codec/sps_parser.h"

namespace {

CFuzzReader g_sets("SPS reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> sps(data, data + size);
    SPSParser parser;
    int width = 0;
    int height = 0;
    // Read when it gave the picture's size.
    if (parser.GetSize(sps.data(), static_cast<int>(sps.size()), width, height) >= 0 && width > 0 && height > 0) {
        g_sets.Reached();
    }
    return 0;
}
