#include "fuzz/page_cost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "VuzOrev/page_budget.h"
#include "base/build_speed.h"
#include "base/cpu_time.h"

// The sanitizer runtime's allocation interface, where one is linked in.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace {

// What the engine lets a page of the harness's largest size hold: its
// budget of objects and its memory account.
constexpr int64_t k_largest_page = 64 << 10;
constexpr int64_t k_heap_bytes = page_budget::k_allowance + page_budget::k_bytes_per_page_byte * k_largest_page +
                                 page_budget::k_max_memory;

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
}  // namespace

page_cost_limits page_cost_limits_of_this_build()
{
    // ThreadSanitizer slows the engine far more, and unevenly: a page's time
    // is held in the other builds only.
    if (BuildInstrumentation() == build_instrumentation::thread)
        return {std::numeric_limits<double>::infinity(), k_heap_bytes};
    const char* setting = std::getenv("STROVIK_PAGE_SECONDS");
    const double seconds = setting ? std::atof(setting) : 0;
    return {(seconds > 0 ? seconds : k_page_step_seconds) * BuildSlowdown(), k_heap_bytes};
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
    m_operation_start = ThreadCpuSeconds();
}

void page_cost_meter::check_operation(const char* what)
{
    const double now = ThreadCpuSeconds();
    const double cpu = now - m_operation_start;
    m_operation_start = now;
    const double limit = page_cost_limits_of_this_build().cpu_seconds;
    if (cpu <= limit)
        return;
    std::fprintf(stderr, "%s cost %.2f s of CPU; this build's limit is %.2f s an operation\n", what, cpu, limit);
    std::abort();
}

void page_cost_meter::check_page(const char* what) const
{
    const int64_t peak = heap_hooks_installed() ? g_heap_peak.load(std::memory_order_relaxed) : resident_peak();
    const int64_t bytes = peak - m_memory_start;
    const int64_t limit = page_cost_limits_of_this_build().heap_bytes;
    if (bytes <= limit)
        return;
    constexpr double k_mb = 1 << 20;
    std::fprintf(stderr, "%s cost %.1f MB at its peak; this build's limit is %.0f MB a page\n", what,
                 static_cast<double>(bytes) / k_mb, static_cast<double>(limit) / k_mb);
    std::abort();
}
