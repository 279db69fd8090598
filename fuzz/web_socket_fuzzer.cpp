// A connection's received WebSocket bytes, in pieces of a size the first
// byte picks, decoded frame by frame.
#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "http/web_socket_frame.h"

namespace {

CFuzzReader g_frames("WebSocket frame reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t piece = 1 + TakeChoice(data, size, 256) * 8;
    CWebSocketFrame decoder;
    for (size_t offset = 0; offset < size; offset += piece) {
        CFuzzBytes bytes(data + offset, std::min(piece, size - offset));
        int rv = decoder.Decode(bytes.Package());
        while (rv == RV_OK) {
            // Read when it handed out the frame's payload.
            if (decoder.GetPayload()) {
                g_frames.Reached();
                decoder.GetPayload()->FlattenPackage();
            }
            rv = decoder.Continue();
        }
        if (rv != RV_ERROR_PARTIAL_DATA) {
            return 0;
        }
    }
    return 0;
}
