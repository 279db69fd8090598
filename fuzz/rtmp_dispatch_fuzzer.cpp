// The service's commands and data messages (stream metadata, ems, page and
// document notices, questions, join results) decoded as the session decodes
// them and handed through its message dispatcher to the RTMP player. Each
// part is one message (fuzz_rtmp_message.h). The CDN player is not driven
// here: it takes none of these from its session, only media.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_live_player.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/fuzz_rtmp_message.h"
#include "live/rtmp/rtmp_player.h"

namespace {

// Reached once the player told its sink of a message.
CFuzzReader g_messages("RTMP player's session messages");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = SplitParts(data, size);
    CFuzzLivePlayer live(PLAY_RTMP);
    IKVRtmpCliSessionSink* sink = live.As<CRtmpPlayer>();
    if (!sink) {
        return 0;
    }
    CRtmpMessageDispatcher dispatcher(sink);
    DWORD timestamp = 0;
    for (const std::string& part : parts) {
        DispatchRtmpMessage(dispatcher, part, timestamp);
        timestamp += 40;
    }
    if (live.Told() > 0) {
        g_messages.Reached();
    }
    return 0;
}
