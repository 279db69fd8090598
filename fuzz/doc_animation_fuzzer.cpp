// The document player's animation description of a page: read, turned into
// steps and groups, and played through forwards, backwards and by number,
// on a small picture page (the movie itself is the movie harness's).
#include <cstdint>
#include <string>

#include "docplayer/swf_player_impl.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/fuzz_swf_sink.h"

namespace {

CFuzzReader g_animations("page animation reader");

// A 2 x 2 24-bit BMP.
std::string PicturePage()
{
    const auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return out;
    };
    const std::string pixels(16, '\x7f');
    std::string page = "BM" + le(54 + pixels.size(), 4) + le(0, 4) + le(54, 4);
    page += le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(pixels.size(), 4) + le(2835, 4) +
            le(2835, 4) + le(0, 4) + le(0, 4);
    return page + pixels;
}

// Timer calls until the player stops asking for them, within a bound.
void RunTimer(SwfPlayerImpl& player)
{
    for (int tick = 0; tick < 200 && player.IsTimerRunning(); ++tick) {
        player.CallOnTimer();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string kPage = PicturePage();
    std::string page = kPage;
    std::string xml(reinterpret_cast<const char*>(data), size);
    CFuzzSwfSink sink;
    SwfPlayerImpl player;
    player.SetSink(&sink);
    if (!player.OpenFile(&page[0], static_cast<int>(page.size()), xml.empty() ? nullptr : &xml[0],
                         static_cast<int>(xml.size()), 1)) {
        return 0;
    }
    RunTimer(player);
    const int groups = player.GetGroupCount();
    // One group holds what shows without a click; the others came from the description.
    if (groups > 1) {
        g_animations.Reached();
    }
    for (int i = 0; i < groups + 1; ++i) {
        player.NextAnimation();
        RunTimer(player);
    }
    for (int i = 0; i < groups + 1; ++i) {
        player.PrevAnimation();
    }
    player.GotoAnimation(groups / 2, true);
    RunTimer(player);
    player.GotoAnimation(-1, false);
    player.CloseFile();
    return 0;
}
