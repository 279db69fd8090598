// The progress byte of a folder download while files are pending: media
// files weigh most; a long queue of side files holds it below 100, but never
// under the band the media progress has reached (30, 50, 70, 90).
#pragma once

#include <cstddef>

#include "base/types.h"

// numMax: media files of the recording; mainPercent: the main request's
// own percentage, or -1 without one. 0..99.
BYTE RunningDownloadPercent(WORD numMax, size_t flvQueued, size_t dataQueued, int mainPercent);
