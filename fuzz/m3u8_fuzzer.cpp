// A media playlist read back from its file, then extended and saved again.
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/m3u8.h"

namespace {

CFuzzReader g_playlists("media playlist reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzFile file;
    if (!file.Write(data, size, false)) {
        return 0;
    }
    CM3U8 playlist;
    if (playlist.Init(file.Path(), 0, 0, std::string(), FALSE) != RV_OK) {
        return 0;
    }
    // Read when it took entries from the file (before one is added here).
    if (playlist.GetSegNum() > 0) {
        g_playlists.Reached();
    }
    double total = 0;
    playlist.AddMediaURL("next.ts", 1, TRUE, playlist.GetSegNum(), 4.0, &total, std::string());
    return 0;
}
