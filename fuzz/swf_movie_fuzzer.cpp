// SWF movies through the engine as the document player takes them: loaded
// from memory with bitmap fonts on, instantiated, advanced and displayed
// once. The first byte picks the form: the bytes as they are, an FWS file
// whose declared length is made to match, the same body deflated into a CWS
// file, so that mutations reach the tags behind the size checks, or a CWS
// file whose body is the input itself, its declared length made to match
// what that inflates to, so that a few bytes can claim a large page. No GL
// context is current: the render handler's drawing calls do nothing, while
// its bitmaps are still made.
//
// A page of up to 64 KiB must load, advance and draw, each within a second
// of CPU in a Release build, and within the memory the engine lets such a
// page hold: the harness takes inputs that large, and measures each one's
// operations and peak memory against those limits (scaled for a sanitizer
// build, page_cost.h), so that a slow or greedy page is a finding in the
// corpus replay as under libFuzzer. libFuzzer's own limits
// are backstops, for a page that never ends or asks for more than the page
// limit at once; they come after the command line's flags: they are what
// this harness is held to, whatever a script gives every harness.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_render_handler.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/page_cost.h"

namespace {

// Marked by the tags the loader read into the definition, not by the
// definition itself: one is handed out even when no tag was read.
CFuzzReader g_movies("SWF movie loader");

// Signature, version and declared length come before the body.
constexpr size_t kHeaderSize = 8;

void PutLength(std::string& swf, size_t length)
{
    for (size_t i = 0; i < 4; ++i)
        swf[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

// The input as an FWS (or, deflated, CWS) file of the right length; empty
// when it is too short to hold the header.
std::string Rewrapped(const uint8_t* data, size_t size, bool compressed)
{
    if (size < kHeaderSize)
        return {};
    std::string swf(reinterpret_cast<const char*>(data), size);
    swf.replace(0, 3, compressed ? "CWS" : "FWS");
    PutLength(swf, size);
    if (!compressed)
        return swf;
    uLongf packed = compressBound(static_cast<uLong>(size - kHeaderSize));
    std::string body(packed, '\0');
    if (compress(reinterpret_cast<Bytef*>(&body[0]), &packed, data + kHeaderSize,
                 static_cast<uLong>(size - kHeaderSize)) != Z_OK)
        return {};
    body.resize(packed);
    return swf.substr(0, kHeaderSize) + body;
}

// The input as a CWS file whose declared length is what its body inflates
// to (as far as it inflates); empty when it is too short for the header.
std::string WithInflatedLength(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return {};
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(data + kHeaderSize);
    z.avail_in = static_cast<uInt>(size - kHeaderSize);
    Bytef scratch[4096];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = scratch;
        z.avail_out = sizeof(scratch);
        result = inflate(&z, Z_NO_FLUSH);
    }
    const size_t inflated = z.total_out;
    inflateEnd(&z);
    std::string swf(reinterpret_cast<const char*>(data), size);
    swf.replace(0, 3, "CWS");
    PutLength(swf, kHeaderSize + inflated);
    return swf;
}

// What the definition's tags left in it: the characters, fonts and
// bitmaps they defined, and the control tags of its frames.
size_t tags_loaded(movie_def_impl& def)
{
    size_t tags = def.get_character_dict().size() + def.get_font_dict().size() +
                  def.get_bitmap_character_dict().size();
    for (int frame = 0; frame < def.get_frame_count(); ++frame)
        tags += def.get_playlist(frame).size();
    return tags;
}

void LoadPlayAndDraw(std::string& swf, page_cost_meter& cost)
{
    engine_context context;
    engine_scope scope(&context);
    enable_bitmap_font(true);
    std::unique_ptr<render_handler> handler(create_render_handler());
    set_render_handler(handler.get());
    std::unique_ptr<movie_def_impl> def(create_movie_mem(&swf[0], static_cast<int>(swf.size())));
    cost.check_operation("loading the page");
    if (def) {
        if (tags_loaded(*def) > 0)
            g_movies.Reached();
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        cost.check_operation("its first advance");
        root->display();
        cost.check_operation("drawing its frame");
        root.reset();
    }
    free_all_resource();
    set_render_handler(nullptr);
    cost.check_operation("letting it go");
}

void Play(std::string swf)
{
    if (swf.empty())
        return;
    page_cost_meter cost;
    LoadPlayAndDraw(swf, cost);
    cost.check_page("the page");
}

}  // namespace

// libFuzzer reads its flags after this; the last of a flag given twice holds.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static const char* const kLimits[] = {"-max_len=65536", "-timeout=60", "-rss_limit_mb=1024",
                                          "-malloc_limit_mb=64"};
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    for (const char* limit : kLimits)
        args.push_back(const_cast<char*>(limit));
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    switch (TakeChoice(data, size, 4)) {
        case 0:
            Play(std::string(reinterpret_cast<const char*>(data), size));
            break;
        case 1:
            Play(Rewrapped(data, size, false));
            break;
        case 2:
            Play(Rewrapped(data, size, true));
            break;
        default:
            Play(WithInflatedLength(data, size));
            break;
    }
    return 0;
}
