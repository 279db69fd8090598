// What a live session sends its viewers, handed to each of the four live
// players the way its link delivers it: ems messages to the RTMP player,
// command-channel frames (join result, metadata with the session's XML
// messages) to the HLS player through the command channel, and to the CDN
// and HTTP-FLV players through their own channels. The choice byte picks
// the player; each part is one message. The HLS and CDN players read the
// metadata only once joined: their seeds start with the join result.
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_cmd_channel.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_live_player.h"
#include "fuzz/fuzz_reached.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/hls/hls_live_player.h"
#include "live/httpflv/http_player.h"
#include "live/rtmp/rtmp_player.h"

namespace {

// A player, and its reading of the session's messages: reached once it
// told its sink of one.
struct CPlayerKind
{
    LivePlayType type;
    CFuzzReader messages;
};

CPlayerKind g_kinds[] = {
    {PLAY_RTMP, CFuzzReader("RTMP player's ems messages")},
    {PLAY_HLS, CFuzzReader("HLS player's session messages")},
    {PLAY_RTMP_CDN, CFuzzReader("CDN player's session messages")},
    {PLAY_HTTP_FLV, CFuzzReader("HTTP-FLV player's session messages")},
};

void ToRtmpPlayer(CRtmpPlayer* player, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts) {
        // The first byte: the sender and whether it went to a group.
        const BYTE sender = part.empty() ? 0 : static_cast<BYTE>(part[0]);
        player->OnEms(sender >> 1, part.empty() ? part : part.substr(1), 1, sender & 1);
    }
}

void ToChannelSink(ITransportSink* sink, ITransport* transport, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts) {
        CFuzzBytes frame(part);
        sink->OnReceive(frame.Package(), transport);
    }
}

void ThroughCommandChannel(CHlsLivePlayer* player, const std::vector<std::string>& parts)
{
    CFuzzCmdChannel channel(player);
    if (!channel.Open()) {
        return;
    }
    for (const std::string& part : parts) {
        channel.Receive(part);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPlayerKind& kind = g_kinds[TakeChoice(data, size, std::size(g_kinds))];
    const std::vector<std::string> parts = SplitParts(data, size);
    CFuzzLivePlayer live(kind.type);
    switch (kind.type) {
    case PLAY_RTMP:
        ToRtmpPlayer(live.As<CRtmpPlayer>(), parts);
        break;
    case PLAY_HLS:
        ThroughCommandChannel(live.As<CHlsLivePlayer>(), parts);
        break;
    case PLAY_RTMP_CDN:
        ToChannelSink(live.As<CRtmpCDNPlayer>(), nullptr, parts);
        break;
    case PLAY_HTTP_FLV:
        // The channel's acknowledgement first: the player reads nothing before it.
        ToChannelSink(live.As<CHttpPlayer>(), nullptr, {"websocketok"});
        ToChannelSink(live.As<CHttpPlayer>(), nullptr, parts);
        break;
    }
    if (live.Told() > 0) {
        kind.messages.Reached();
    }
    return 0;
}
