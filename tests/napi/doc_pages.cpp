// Writes the document player's JS test fixtures into the folder given: a
// page of coloured rectangles with its raster as the player draws it here,
// the same page carrying every byte value, and an animated page with the
// callbacks the player raises while its steps are walked, named as the JS
// sink hears them.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "docplayer/swf_player_impl.h"
#include "tests/VuzOrev/swf_writer.h"
#include "tests/docplayer/doc_page.h"

namespace {

// The JS method each callback becomes: both draw callbacks are "OnBeginDraw".
class NamingSink : public SwfPlayerSink
{
public:
    void OnBeginDraw(SwfPlayerBase*) override { calls.push_back("OnBeginDraw"); }
    void OnEndDraw(SwfPlayerBase*) override { calls.push_back("OnBeginDraw"); }
    void OnSetTimer(SwfPlayerBase*) override { calls.push_back("OnSetTimer"); }
    void OnKillTimer(SwfPlayerBase*) override { calls.push_back("OnKillTimer"); }
    void NeedDraw(SwfPlayerBase*) override { calls.push_back("NeedDraw"); }
    void OnOpenComplete(SwfPlayerBase*, int id) override { calls.push_back("OnOpenComplete " + std::to_string(id)); }
    void OnOutputLog(bool, const char*) override { calls.push_back("OnOutputLog"); }

    std::vector<std::string> calls;
};

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string AnimatedXml()
{
    return SlideXml("", {
        EffectXml({{"MovieClip", "mc_1"}, {"Trigger", "OnClick"}, {"Type", "Fly"}, {"Speed", "Normal"}}),
        EffectXml({{"MovieClip", "mc_2"}, {"Trigger", "OnClick"}, {"Type", "Fade"}, {"Speed", "Fast"}}),
        EffectXml({{"MovieClip", "mc_3"}, {"Trigger", "OnClick"}, {"Type", "Zoom"}, {"Speed", "VeryFast"}}),
    });
}

// Metadata: a tag the engine has no loader for, so it skips the body.
constexpr int kSkippedTag = 77;

// Bytes 0 to 255 once each: a page as binary as a page can be.
std::string EveryByteValue()
{
    std::string bytes(256, '\0');
    for (int value = 0; value < 256; ++value) {
        bytes[value] = static_cast<char>(value);
    }
    return bytes;
}

// The page drawn natively on the 400 x 300 page surface, as RGBA rows.
bool WriteRaster(const std::string& page, const std::string& raster)
{
    PageSurface surface;
    NamingSink sink;
    SwfPlayerImpl player;
    player.SetSink(&sink);
    player.SetBkColor(255, 255, 255);
    if (!player.OpenFile(page.c_str(), nullptr, 5)) {
        return false;
    }
    player.Draw(nullptr);
    const OhosHost::PresentedFrame frame = surface.Presented();
    Write(raster, std::string(frame.rgba.begin(), frame.rgba.end()));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Write(folder + "/page.swf", PageSwf(DemoPageObjects()));
    Write(folder + "/bytes.swf", PageSwf(DemoPageObjects(), SwfTag(kSkippedTag, EveryByteValue(), true)));
    Write(folder + "/animated.swf", PageSwf(NumberedObjects(3)));
    Write(folder + "/animated.xml", AnimatedXml());
    for (const char* page : {"page", "bytes"}) {
        if (!WriteRaster(folder + "/" + page + ".swf", folder + "/" + page + ".rgba")) {
            return 1;
        }
    }

    // The walk the JS test repeats: forward two steps, back to the first,
    // then the player destroyed.
    NamingSink sink;
    auto player = std::make_unique<SwfPlayerImpl>();
    player->SetSink(&sink);
    player->OpenFile((folder + "/animated.swf").c_str(), (folder + "/animated.xml").c_str(), 7);
    player->NextAnimation();
    player->NextAnimation();
    player->GotoAnimation(1, false);
    player->GotoAnimation(0, true);
    player.reset();
    std::string calls;
    for (const std::string& call : sink.calls) {
        calls += call + "\n";
    }
    Write(folder + "/animated.calls", calls);
    return 0;
}
