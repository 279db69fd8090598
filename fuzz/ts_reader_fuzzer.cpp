// MPEG-TS in any of its stored packet sizes, read whole from memory, or from
// memory that grows in steps (the length of each step from the first byte),
// as the HLS reader feeds a segment that is still downloading.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/ts_reader.h"

namespace {

CFuzzReader g_tags("MPEG-TS reader");

// Reads until the input ends or waits for bytes. A reader that keeps
// handing out tags without end would hang here, which the fuzzer reports.
void ReadAll(CTSReader& reader)
{
    for (;;) {
        TsTagList tags;
        const int rv = reader.mpegts_read_packet(tags);
        if (!tags.empty()) {
            g_tags.Reached();
        }
        if (rv != 0) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned step = TakeChoice(data, size, 256) * 64;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CTSReader reader;
    if (step == 0) {
        if (reader.Init(bytes, TRUE, TRUE, 0) == RV_OK) {
            ReadAll(reader);
        }
        return 0;
    }
    size_t have = std::min<size_t>(step, size);
    if (reader.Init(bytes.substr(0, have), TRUE, FALSE, 0) != RV_OK) {
        return 0;
    }
    ReadAll(reader);
    while (have < size) {
        have = std::min(size, have + step);
        if (reader.Finished(bytes.substr(0, have), TRUE, have == size) != RV_OK) {
            return 0;
        }
        ReadAll(reader);
    }
    return 0;
}
