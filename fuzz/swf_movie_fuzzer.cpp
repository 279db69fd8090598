// SWF movies through the engine as the document player takes them: loaded
// from memory with bitmap fonts on, instantiated, advanced and displayed
// once. The first byte picks the form: the bytes as they are, an FWS file
// whose declared length is made to match, or the same body deflated into a
// CWS file, so that mutations reach the tags behind the size checks. No GL
// context is current: the render handler's drawing calls do nothing, while
// its bitmaps are still made.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_render_handler.h"
#include "fuzz/fuzz_input.h"

namespace {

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

void Play(std::string swf)
{
    if (swf.empty())
        return;
    engine_context context;
    engine_scope scope(&context);
    enable_bitmap_font(true);
    std::unique_ptr<render_handler> handler(create_render_handler());
    set_render_handler(handler.get());
    std::unique_ptr<movie_def_impl> def(create_movie_mem(&swf[0], static_cast<int>(swf.size())));
    if (def) {
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        root->display();
        root.reset();
    }
    free_all_resource();
    set_render_handler(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    switch (TakeChoice(data, size, 3)) {
        case 0:
            Play(std::string(reinterpret_cast<const char*>(data), size));
            break;
        case 1:
            Play(Rewrapped(data, size, false));
            break;
        default:
            Play(Rewrapped(data, size, true));
            break;
    }
    return 0;
}
