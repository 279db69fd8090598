// What the turns of the document player's loops over a page's description
// (its effects, their motion paths, the clips sharing an object) cost
// beside the cheapest, as they charge the work meter of the host's step
// that opens the page (VuzOrev/engine_context.h): a page's XML cannot make
// opening it take longer than the step allows, and what is left out past
// that is logged once with the page's other cuts.
#pragma once

#include <cstdint>

// An effect read from its element: a dozen child lookups and numbers.
constexpr int64_t kDescriptionEffectTurns = 256;
// A point of a motion path: read, or smoothed and filled in.
constexpr int64_t kDescriptionPathPointTurns = 16;
// A clip walked to place it, group it or look its object up.
constexpr int64_t kDescriptionClipTurns = 16;
// An earlier clip of the same object found and applied to a clip's first
// state (a turn or a scale about its centre).
constexpr int64_t kDescriptionSharedClipTurns = 24;
// A line of the clip's state or place in the steps handed to the host's log.
constexpr int64_t kDescriptionLogLineTurns = 256;
