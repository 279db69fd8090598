// How long a test waits for what it expects before it fails: generous, since
// a busy machine may take many times longer than an idle one to get there.
#pragma once

#include <chrono>

inline constexpr std::chrono::seconds kWait(60);
