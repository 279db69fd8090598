// How this build was made, as far as the speed of the library's own code
// goes. A time bound meant for a Release build is scaled by
// k_build_slowdown, so that an input that keeps it there keeps it in the
// sanitizer and unoptimised builds as well.
#pragma once

enum class build_instrumentation
{
    none,
    address,
    thread,
};

#if defined(__SANITIZE_THREAD__)
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::thread;
#elif defined(__SANITIZE_ADDRESS__)
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::address;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::thread;
#elif __has_feature(address_sanitizer)
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::address;
#else
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::none;
#endif
#else
constexpr build_instrumentation k_build_instrumentation = build_instrumentation::none;
#endif

#if defined(__OPTIMIZE__)
constexpr bool k_build_optimized = true;
#else
constexpr bool k_build_optimized = false;
#endif

// How many times slower than Release the library's own code runs here,
// measured on the SWF engine's pages: AddressSanitizer at -O1 four to five
// times (font pages), no optimisation two to four (shape and glyph pages),
// ThreadSanitizer far more and unevenly.
constexpr double k_sanitizer_slowdown = k_build_instrumentation == build_instrumentation::thread    ? 20
                                        : k_build_instrumentation == build_instrumentation::address ? 5
                                                                                                    : 1;
constexpr double k_build_slowdown = k_sanitizer_slowdown * (k_build_optimized ? 1 : 5);
