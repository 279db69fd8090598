#include "fuzz/page_cost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>

// The sanitizer runtime's allocation interface, where one is linked in.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace {

// The build's instrumentation and optimisation, as this file is compiled
// (the engine is built alike): AddressSanitizer and a build without
// optimisation each slow the engine's own code by a known factor;
// ThreadSanitizer by far more, and unevenly, so a page's time is held in
// the other builds only.
enum class instrumentation { none, address, thread };
#if defined(__SANITIZE_THREAD__)
constexpr instrumentation k_instrumentation = instrumentation::thread;
#elif defined(__SANITIZE_ADDRESS__)
constexpr instrumentation k_instrumentation = instrumentation::address;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr instrumentation k_instrumentation = instrumentation::thread;
#elif __has_feature(address_sanitizer)
constexpr instrumentation k_instrumentation = instrumentation::address;
#else
constexpr instrumentation k_instrumentation = instrumentation::none;
#endif
#else
constexpr instrumentation k_instrumentation = instrumentation::none;
#endif

#if defined(__OPTIMIZE__)
constexpr bool k_optimised = true;
#else
constexpr bool k_optimised = false;
#endif

// How much slower the AddressSanitizer build runs the engine's own code (the
// corpus's font pages: four to five times).
constexpr double k_sanitizer_slowdown = 5;
// How much slower a build without optimisation (a plain Debug build) runs
// it: the corpus's shape pages two to three times, its glyph page four.
constexpr double k_unoptimised_slowdown = 5;
constexpr double k_release_cpu_seconds = 1;
constexpr int64_t k_heap_bytes = int64_t(64) << 20;

// Bytes requested and not yet freed since the hooks went in (negative
// when blocks made before are freed), and its highest value.
std::atomic<int64_t> g_heap{0};
std::atomic<int64_t> g_heap_peak{0};

void on_malloc(const volatile void*, size_t size)
{
    const int64_t now = g_heap.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                        static_cast<int64_t>(size);
    int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void* p)
{
    g_heap.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool heap_hooks_installed()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}

// The process's peak resident size (VmHWM), in bytes.
int64_t resident_peak()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return 0;
}

// Brings the peak resident size down to the present one.
void reset_resident_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

page_cost_limits page_cost_limits_of_this_build()
{
    const double cpu_seconds = k_release_cpu_seconds * (k_optimised ? 1 : k_unoptimised_slowdown);
    switch (k_instrumentation) {
    case instrumentation::address:
        return {cpu_seconds * k_sanitizer_slowdown, k_heap_bytes};
    case instrumentation::thread:
        return {std::numeric_limits<double>::infinity(), k_heap_bytes};
    case instrumentation::none:
        break;
    }
    return {cpu_seconds, k_heap_bytes};
}

page_cost_meter::page_cost_meter()
{
    if (heap_hooks_installed()) {
        m_memory_start = g_heap.load(std::memory_order_relaxed);
        g_heap_peak.store(m_memory_start, std::memory_order_relaxed);
    } else {
        reset_resident_peak();
        m_memory_start = resident_peak();
    }
    m_cpu_start = thread_cpu_seconds();
}

double page_cost_meter::cpu_seconds() const
{
    return thread_cpu_seconds() - m_cpu_start;
}

int64_t page_cost_meter::peak_bytes() const
{
    const int64_t peak = heap_hooks_installed() ? g_heap_peak.load(std::memory_order_relaxed) : resident_peak();
    return peak - m_memory_start;
}

void page_cost_meter::check(const char* what) const
{
    const page_cost_limits limits = page_cost_limits_of_this_build();
    const double cpu = cpu_seconds();
    const int64_t bytes = peak_bytes();
    if (cpu <= limits.cpu_seconds && bytes <= limits.heap_bytes)
        return;
    constexpr double k_mb = 1 << 20;
    std::fprintf(stderr, "%s cost %.2f s of CPU and %.1f MB at its peak; this build's limits are %.2f s and %.0f MB\n",
                 what, cpu, static_cast<double>(bytes) / k_mb, limits.cpu_seconds,
                 static_cast<double>(limits.heap_bytes) / k_mb);
    std::abort();
}
