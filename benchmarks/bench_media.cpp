/*
 * Has ffmpeg encode a synthetic clip and remux it on the first call, then hands out the same two
 * paths on later ones; separately, counts a file's packets by demuxing without decoding.
 */
#include "benchmarks/bench_media.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/support/media_tool.h"

const BenchMedia& GetBenchMedia()
{
    static TempFolder dir;
    static const BenchMedia media = [] {
        BenchMedia m;
        const std::string flv = dir / "two-minutes.flv";
        const std::string ts = dir / "two-minutes.ts";
        // The TS is copied from the finished FLV, so this order matters. The paths are set after
        // both runs succeed: a failed second run leaves both empty, not just the TS.
        if (Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv", flv}) &&
            Ffmpeg({"-i", flv, "-map", "0", "-c", "copy", "-f", "mpegts", ts})) {
            m.flv = flv;
            m.ts = ts;
        }
        return m;
    }();
    return media;
}

int64_t LavfReadAll(const std::string& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    int64_t count = 0;
    while (av_read_frame(context, packet) >= 0) {
        ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return count;
}
