// FLV demuxing of two minutes of 1280x720 H.264 + AAC: CFlvReader from a
// file next to libavformat's read loop over the same file, and from memory
// next to itself from the file, with what reading from memory holds at its
// peak beside the input.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "benchmarks/bench_media.h"
#include "benchmarks/side_by_side.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "tests/support/temp_folder.h"

namespace {

// Bytes held through operator new, and the most held since the last reset.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

void CountNew(void* p)
{
    const int64_t held = g_held += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
}

}  // namespace

void* operator new(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    CountNew(p);
    return p;
}

void operator delete(void* p) noexcept
{
    if (p) {
        g_held -= static_cast<int64_t>(malloc_usable_size(p));
        std::free(p);
    }
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

// Every tag of an initialised reader; the count read.
int64_t ReadAllTags(CFlvReader& reader)
{
    CKVFlvHeader header;
    if (reader.ReadHeader(header) != RV_OK) {
        return 0;
    }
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

int64_t ReadFile(const std::string& path)
{
    CFlvReader reader;
    return reader.Init(path, FALSE, TRUE) == RV_OK ? ReadAllTags(reader) : 0;
}

void BM_FlvDemuxFile(benchmark::State& state)
{
    const std::string& path = GetBenchMedia().flv;
    int64_t tags = 0;
    int64_t packets = 0;
    RunSideBySide(
        state, [&] { tags = ReadFile(path); }, [&] { packets = LavfReadAll(path); });
    state.counters["tags"] = static_cast<double>(tags);
    state.counters["ref_packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_FlvDemuxFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Ours from memory (a package over one blob, as downloads keep it) next to
// ours from the file: "ratio" below 1 means memory is faster.
void BM_FlvDemuxMemoryVsFile(benchmark::State& state)
{
    const std::string& path = GetBenchMedia().flv;
    const std::string bytes = ReadWholeFile(path);
    CDataPackage input(static_cast<DWORD>(bytes.size()));
    input.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    int64_t tags = 0;
    double peak = 0;
    RunSideBySide(
        state,
        [&] {
            const int64_t before = g_held.load();
            g_peak = before;
            CFlvReader reader;
            reader.Init(input);
            tags = ReadAllTags(reader);
            peak = static_cast<double>(g_peak.load() - before);
        },
        [&] { ReadFile(path); });
    state.counters["tags"] = static_cast<double>(tags);
    // What the reader held at most, as a share of the input.
    state.counters["peak_over_input"] = peak / static_cast<double>(bytes.size());
}
BENCHMARK(BM_FlvDemuxMemoryVsFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
