// Main of the benchmarks that use the library's network threads: they start
// with its main thread, which the benchmark's own becomes.
#include <benchmark/benchmark.h>

#include "base/thread_manager.h"
#include "net/reactor_thread_factory.h"

int main(int argc, char** argv)
{
    CReactorThreadFactory::Install();
    if (CThreadManager::Instance() == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
