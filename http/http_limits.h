// Caps on what a peer may make an HTTP parser hold. A message beyond one of
// them fails like a malformed one, before anything grows without bound.
#pragma once

#include <cstddef>

// One head line, chunk-size line or trailer line, line end included.
constexpr size_t kHttpMaxLineLength = 16 * 1024;
// Lines of one head (first line and blank line included), or trailer lines.
constexpr size_t kHttpMaxHeadLines = 256;
// Bytes of one head.
constexpr size_t kHttpMaxHeadSize = 64 * 1024;
