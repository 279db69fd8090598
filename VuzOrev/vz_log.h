// The engine's one log entry point. Its lines are diagnostics of parsing and
// playback that nobody reads on a device, so it writes nothing; keeping the
// calls documents what the engine saw.
#pragma once

void log_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
