// The HLS playlists as the two HLS readers fetch them, and what they fetch
// after (segments, the record index): the live player once its join result
// names the stream's playlist, and the recorded-session reader from its
// first playlist on. Each part answers the oldest request waiting
// (fuzz_http.h); the choice byte picks the live player or the recorded
// session's playlist with audio and video or audio only.
#include <string>
#include <vector>

#include "fuzz/fuzz_cmd_channel.h"
#include "fuzz/fuzz_http.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_live_player.h"
#include "fuzz/fuzz_main_thread.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/fuzz_reader_sink.h"
#include "live/hls/hls_live_player.h"
#include "playback/sources/hls/hls_player.h"
#include "playback/sources/local/dflv_reader_imp.h"

namespace {

// The live player read a playlist once it asked for a segment the playlist
// named; the recorded session's reader once it reported its start with the
// playlist's length.
CFuzzReader g_livePlaylists("live HLS player's playlist reader");
CFuzzReader g_recordedPlaylists("recorded session's HLS reader");

const char kJoinResult[] =
    R"(joinresult({"result":0,"sessionid":9,"userid":5,"streamurl":"/live/c1/index.m3u8",)"
    R"("audioonlyurl":"/live/c1/audio.m3u8"}))";

void Live(const std::vector<std::string>& parts)
{
    CFuzzLivePlayer live(PLAY_HLS);
    CHlsLivePlayer* player = live.As<CHlsLivePlayer>();
    if (!player) {
        return;
    }
    CFuzzCmdChannel channel(player);
    if (!channel.Open()) {
        return;
    }
    channel.Receive(kJoinResult);
    CFuzzHttp::AnswerWithParts(parts);
    if (CFuzzHttp::Asked(".ts") > 0) {
        g_livePlaylists.Reached();
    }
}

void Recorded(const std::vector<std::string>& parts, BOOL audioOnly)
{
    CFuzzFolder cache;
    CFuzzReaderSink sink;
    IDFlvReader* reader = CreateHlsPlayer(&sink, {"http://cdn.example/rec/r1/"}, "record.xml", "hls/index.m3u8",
                                          "hls/audio.m3u8", cache.Path(), 200000, audioOnly, FALSE, TRUE, "rec-9");
    if (!reader) {
        return;
    }
    if (reader->Init(0, FALSE, TRUE) == RV_OK) {
        CFuzzHttp::AnswerWithParts(parts);
        reader->Start(2, FALSE, FALSE);
        PumpFuzzMain();
    }
    if (sink.Started()) {
        g_recordedPlaylists.Reached();
    }
    reader->Stop();
    DestroyDFlvReader(reader);
    CFuzzHttp::Clear();
    FlushFuzzMain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzMainThread();
    const unsigned choice = TakeChoice(data, size, 3);
    const std::vector<std::string> parts = SplitParts(data, size);
    if (choice == 0) {
        Live(parts);
    } else {
        Recorded(parts, choice == 2);
    }
    return 0;
}
