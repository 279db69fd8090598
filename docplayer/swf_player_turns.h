// What the document player's loops cost beside the cheapest turn of a loop
// (the engine's play_turns.h), as they charge the work meter of the
// operation under way: measured in a Release build.
#pragma once

#include <cstdint>

// A clip of a description visited: its object's name looked up in maps or
// handed to a named-layer call.
constexpr int64_t kClipTurns = 16;
// A byte of a description parsed into elements, whatever the byte holds.
constexpr int64_t kXmlByteTurns = 8;
// A line logged: formatted and handed to the host.
constexpr int64_t kLogLineTurns = 256;
