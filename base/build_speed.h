// How the library was built, as far as the speed of its own code goes. A
// time bound meant for a Release build is scaled by BuildSlowdown(), so
// that an input that keeps it there keeps it in the sanitizer and
// unoptimised builds as well. The answers come from the library's own
// compilation (build_speed.cpp): tests and harnesses, compiled with other
// flags, ask for them instead of working them out from their own.
#pragma once

enum class build_instrumentation
{
    none,
    address,
    thread,
};

// The sanitizer the library was built with.
build_instrumentation BuildInstrumentation();

// How many times slower than Release the library's own code runs in this
// build.
double BuildSlowdown();
