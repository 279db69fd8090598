// FLV reading next to ffmpeg doing the same work: the tags of a one-minute
// FLV (H.264 + AAC) read from memory (tags per second). The ffmpeg row
// copies every packet of the same file to the null muxer, process start
// included, so it reads as an upper bound of its cost.
#include <benchmark/benchmark.h>

#include <string>

#include "base/smart_pointer.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "tests/support/media_tool.h"

namespace {

struct Media
{
    CMediaDir dir;
    std::string path;
    std::string bytes;
    int64_t tags = 0;
};

// Reads every tag of the bytes; the count read.
int64_t ReadAllTags(const std::string& bytes)
{
    CDataPackage package(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(bytes.size()));
    CFlvReader reader;
    CKVFlvHeader header;
    reader.Init(package);
    reader.ReadHeader(header);
    int64_t count = 0;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        const int rv = reader.GetNextTag(tag.ParaInOut());
        if (rv == RV_OK && tag.Get()) {
            ++count;
        } else if (rv != RV_ERROR_FAILURE) {
            return count;
        }
    }
}

const Media& GetMedia()
{
    static Media* media = [] {
        auto* m = new Media;
        m->path = m->dir.Path("minute.flv");
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset", "veryfast",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv", m->path});
        m->bytes = LoadFile(m->path);
        m->tags = ReadAllTags(m->bytes);
        return m;
    }();
    return *media;
}

void BM_FlvReaderFromMemory(benchmark::State& state)
{
    const Media& media = GetMedia();
    if (media.tags == 0) {
        state.SkipWithError("no media");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadAllTags(media.bytes));
    }
    state.SetItemsProcessed(state.iterations() * media.tags);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(media.bytes.size()));
}
BENCHMARK(BM_FlvReaderFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyToNull(benchmark::State& state)
{
    const Media& media = GetMedia();
    for (auto _ : state) {
        if (!Ffmpeg({"-threads", "1", "-i", media.path, "-map", "0", "-c", "copy", "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * media.tags);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(media.bytes.size()));
}
BENCHMARK(BM_FfmpegCopyToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
