// The engine's pseudo-random numbers: a lag-8 complement-multiply-with-carry
// generator with a fixed seed, so a page animates the same way every time.
// Process-wide and unguarded; not for anything a peer must not predict.
#pragma once

#include <cstdint>

uint32_t create_random();
