// Hot paths of the data carriers: linking chains block by block (the time
// per block must not grow with the chain), reading, flattening,
// duplicating and cutting chains of 1 to 64 blocks over 64 KiB, and integer
// reads through little- and big-endian byte streams next to plain memcpy
// reads of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "benchmarks/side_by_side.h"

namespace {

constexpr DWORD kChainBytes = 64 * 1024;

// kChainBytes split over `blocks` caller-owned blob packages, linked.
class Chain
{
public:
    explicit Chain(int blocks)
    {
        const DWORD size = kChainBytes / static_cast<DWORD>(blocks);
        for (int i = 0; i < blocks; ++i) {
            m_packages.push_back(std::make_unique<CDataPackage>(size, nullptr, 0, size));
            if (i > 0) {
                Head().Append(m_packages.back().get());
            }
        }
    }
    CDataPackage& Head() { return *m_packages.front(); }

private:
    std::vector<std::unique_ptr<CDataPackage>> m_packages;
};

void ChainArguments(benchmark::internal::Benchmark* b)
{
    b->RangeMultiplier(4)->Range(1, 64);
}

// Links `blocks` packages over caller memory into one chain and ends them.
// Nothing is allocated, so the time is the chain's own, not the allocator's.
void BuildChain(int blocks)
{
    static char bytes[64];
    static std::optional<CDataPackage> packages[64];
    for (int i = 0; i < blocks; ++i) {
        packages[i].emplace(sizeof(bytes), bytes, CDataPackage::DONT_DELETE, sizeof(bytes));
    }
    for (int i = 1; i < blocks; ++i) {
        packages[0]->Append(&*packages[i]);
    }
    benchmark::DoNotOptimize(packages[0]->GetNext());
    for (int i = 0; i < blocks; ++i) {
        packages[i].reset();
    }
}

void BM_AppendChain(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BuildChain(blocks);
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_AppendChain)->Apply(ChainArguments);

// The same 1024 blocks as 16 chains of 64 next to 256 chains of 4: the
// ratio is the cost of a block in a long chain over one in a short chain.
void BM_AppendLongOverShortChains(benchmark::State& state)
{
    RunSideBySide(
        state,
        [] {
            for (int i = 0; i < 16; ++i) {
                BuildChain(64);
            }
        },
        [] {
            for (int i = 0; i < 256; ++i) {
                BuildChain(4);
            }
        });
}
BENCHMARK(BM_AppendLongOverShortChains)->UseManualTime();

void BM_ReadChain(benchmark::State& state)
{
    Chain chain(static_cast<int>(state.range(0)));
    std::vector<char> out(kChainBytes);
    chain.Head().SavePackageReadPtr();
    for (auto _ : state) {
        chain.Head().Read(out.data(), kChainBytes, nullptr, TRUE);
        chain.Head().RewindPackage(TRUE);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK(BM_ReadChain)->Apply(ChainArguments);

void BM_FlattenChain(benchmark::State& state)
{
    Chain chain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.Head().FlattenPackage());
    }
    state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK(BM_FlattenChain)->Apply(ChainArguments);

// What a receiver does to keep data past a callback and split off a message.
void BM_DuplicateAndDisjoint(benchmark::State& state)
{
    Chain chain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CDataPackage* copy = chain.Head().DuplicatePackage();
        CDataPackage* rest = copy->Disjoint(kChainBytes / 2 + 1);
        rest->DestroyPackage();
        copy->DestroyPackage();
    }
}
BENCHMARK(BM_DuplicateAndDisjoint)->Apply(ChainArguments);

template <class Convertor>
void BM_StreamReadUInt32(benchmark::State& state)
{
    CDataPackage package(kChainBytes, nullptr, 0, kChainBytes);
    package.SavePackageReadPtr();
    unsigned int sum = 0;
    RunSideBySide(
        state,
        [&] {
            CByteStreamT<CDataPackage, Convertor> stream(package);
            unsigned int value = 0;
            for (DWORD i = 0; i < kChainBytes / sizeof(value); ++i) {
                stream >> value;
                sum += value;
            }
            package.RewindPackage(TRUE);
        },
        [&] {
            // The same fields read straight from the bytes.
            const char* p = package.GetTopLevelReadPtr();
            for (DWORD i = 0; i < kChainBytes / sizeof(unsigned int); ++i) {
                unsigned int value = 0;
                std::memcpy(&value, p + i * sizeof(value), sizeof(value));
                Convertor::Swap(value);
                sum += value;
            }
            benchmark::DoNotOptimize(sum);
        });
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK_TEMPLATE(BM_StreamReadUInt32, CLittleEndianConvertor)->UseManualTime();
BENCHMARK_TEMPLATE(BM_StreamReadUInt32, CBigEndianConvertor)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
