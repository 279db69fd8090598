// Bytes from the kernel's random source, for masking keys, nonces and
// anything else a peer must not predict. Never seeded, never from rand().
#pragma once

#include <cstddef>

#include "base/types.h"

// Fills length bytes at out; FALSE (and out unusable) only when neither
// getrandom nor /dev/urandom can be read.
BOOL SystemRandomBytes(void* out, size_t length);
