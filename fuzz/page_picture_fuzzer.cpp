// A document page that is a picture: through LoadImage, which decodes a
// picture file for a surface, or opened by the document player, which
// shows a JPEG or BMP page in its picture frame (other pages are movies,
// left to the movie harness). The choice byte picks the loader.
#include <cstring>
#include <string>

#include "VuzOrev/engine_context.h"
#include "docplayer/swf_player_impl.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/fuzz_swf_sink.h"
#include "platform/load_image.h"

namespace {

CFuzzReader g_files("picture file loader");
CFuzzReader g_pages("document player's picture page");

bool IsPicturePage(const uint8_t* data, size_t size)
{
    static const unsigned char kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};
    return (size >= sizeof(kJfif) && std::memcmp(data, kJfif, sizeof(kJfif)) == 0) ||
           (size >= sizeof(kJfif) && data[0] == 'B' && data[1] == 'M');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (TakeChoice(data, size, 2) == 0) {
        CFuzzFile file;
        LoadedImage image;
        // Read when it gave the picture's pixels.
        if (file.Write(data, size, false) && LoadImage(file.Path(), image) && image.width > 0 &&
            image.height > 0 && !image.pixels.empty()) {
            g_files.Reached();
        }
        return 0;
    }
    if (!IsPicturePage(data, size)) {
        return 0;
    }
    std::string page(reinterpret_cast<const char*>(data), size);
    CFuzzSwfSink sink;
    SwfPlayerImpl player;
    player.SetSink(&sink);
    // Reached by a picture taken whole, not by a page opened without it:
    // its decoder gave the page the picture's size.
    const bool opened = player.OpenFile(&page[0], static_cast<int>(page.size()), nullptr, 0, 1);
    const engine_context& engine = *player.EngineContext();
    if (opened && engine.m_page_budget.get_note() == nullptr && engine.m_replace_img_cx > 0 &&
        engine.m_replace_img_cy > 0) {
        g_pages.Reached();
    }
    player.CloseFile();
    return 0;
}
