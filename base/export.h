// Marks the few symbols that libstrovik.so exports; everything else is hidden.
#pragma once

#define STROVIK_EXPORT __attribute__((visibility("default")))
#define STROVIK_EXTERN_C extern "C" STROVIK_EXPORT
