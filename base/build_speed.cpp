#include "base/build_speed.h"

namespace {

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

// Measured on the SWF engine's pages: AddressSanitizer at -O1 four to five
// times slower (font pages), no optimisation two to four (shape and glyph
// pages), ThreadSanitizer far more and unevenly.
constexpr double k_sanitizer_slowdown = k_build_instrumentation == build_instrumentation::thread    ? 20
                                        : k_build_instrumentation == build_instrumentation::address ? 5
                                                                                                    : 1;
constexpr double k_build_slowdown = k_sanitizer_slowdown * (k_build_optimized ? 1 : 5);

}  // namespace

build_instrumentation BuildInstrumentation()
{
    return k_build_instrumentation;
}

double BuildSlowdown()
{
    return k_build_slowdown;
}
