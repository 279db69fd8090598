// What one page costs a harness that loads, plays and draws it: the CPU
// time of the calling thread in each of those operations, and the peak of
// the memory it held beyond what was held when it started. Loading a page
// of up to 64 KiB, its first advance and drawing its frame must each take
// at most a second of CPU in a Release build, and the page no more memory
// than the engine lets it hold (its objects' budget and its memory
// account, about 140 MB); more is a finding, reported as a crash so that
// the corpus replay fails and libFuzzer keeps the input.
//
// Memory is the heap the page's allocations request, counted through the
// sanitizer's allocation hooks: the same bytes in a sanitizer build as in
// Release (no redzones, quarantine or shadow). A build without a sanitizer
// counts the growth of the process's peak resident size instead. Time is
// held to the Release second times the slowdown of the build it runs in:
// of the AddressSanitizer build (the engine's code, instrumented at -O1,
// runs four to five times slower) and of a build without optimisation (a
// plain Debug build, two to four times slower), each measured on the
// corpus's heaviest pages. zlib and libjpeg are the system's optimised,
// uninstrumented libraries in every build, so a page that spends its time
// in them is held to several Release seconds in those builds: the
// Release-built replay holds those to one. A ThreadSanitizer
// build, which looks for races and slows the engine far more, holds no
// time. STROVIK_PAGE_SECONDS gives other Release seconds: a thread's CPU
// time swells on a busy machine, so the corpus replay among the tests
// holds each operation only to what the engine's own CPU backstop lets it
// spend, with room for the load (fuzz/CMakeLists.txt). One thread at a
// time.
#pragma once

#include <cstdint>

// What a page of at most 64 KiB may cost in a Release build, taken the
// document player's way: loading it and each later step (an advance, the
// host's calls between frames, a frame) on the drawing thread; each step,
// and the open (load, first advance, the host's calls, first frame), in
// the whole process, whose GL driver may draw on threads of its own; the
// peak with the GL context.
constexpr double k_page_step_seconds = 1;
constexpr double k_page_step_process_seconds = 2;
constexpr double k_page_open_process_seconds = 2;
constexpr int64_t k_page_peak_bytes = int64_t(256) << 20;

struct page_cost_limits
{
    // Of one operation.
    double cpu_seconds;
    // Of the whole page.
    int64_t heap_bytes;
};

// The limits of this build.
page_cost_limits page_cost_limits_of_this_build();

class page_cost_meter
{
public:
    // Starts measuring.
    page_cost_meter();
    page_cost_meter(const page_cost_meter&) = delete;
    page_cost_meter& operator=(const page_cost_meter&) = delete;

    // Prints what the operation since the start or the last one cost and
    // aborts when it took more time than one may.
    void check_operation(const char* what);
    // Prints what the page cost and aborts when it held more memory than
    // it may.
    void check_page(const char* what) const;

private:
    double m_operation_start;
    int64_t m_memory_start;
};
