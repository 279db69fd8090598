// Hot paths of the data carriers: building, reading, flattening, duplicating
// and cutting package chains of 1 to 64 blocks over 64 KiB, and integer reads
// through little- and big-endian byte streams.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"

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

// Allocate, fill and link a chain, then free it.
void BM_AppendChain(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    const DWORD size = kChainBytes / static_cast<DWORD>(blocks);
    std::vector<char> source(size, 'x');
    for (auto _ : state) {
        CDataPackage head(size);
        head.Write(source.data(), size);
        for (int i = 1; i < blocks; ++i) {
            auto* next = new CDataPackage(size, nullptr, CDataPackage::DUPLICATED);
            next->Write(source.data(), size);
            head.Append(next);
        }
        if (head.GetNext()) {
            head.GetNext()->DestroyPackage();
        }
    }
    state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK(BM_AppendChain)->Apply(ChainArguments);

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
    for (auto _ : state) {
        CByteStreamT<CDataPackage, Convertor> stream(package);
        unsigned int value = 0;
        unsigned int sum = 0;
        for (DWORD i = 0; i < kChainBytes / sizeof(value); ++i) {
            stream >> value;
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        package.RewindPackage(TRUE);
    }
    state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK_TEMPLATE(BM_StreamReadUInt32, CLittleEndianConvertor);
BENCHMARK_TEMPLATE(BM_StreamReadUInt32, CBigEndianConvertor);

}  // namespace

BENCHMARK_MAIN();
