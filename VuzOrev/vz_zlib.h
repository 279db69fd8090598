// Reading a zlib stream through the engine's stream interface: the body of a
// compressed SWF file is inflated on the fly, so the SWF readers work on it
// unchanged, seeks included.
#pragma once

#include <cstdint>

class vz_file;

// A new stream whose reads deliver the inflation of the zlib data that starts
// at in's current position, and whose positions count inflated bytes from 0.
// Seeking back re-inflates from the start. Closing it sets `in` right after
// the last compressed byte zlib consumed. The caller owns the result, keeps
// `in` alive and leaves it to this stream until the stream is closed.
vz_file* zlib_make_inflater(vz_file* in);

// What a turn of an inflating loop costs the work meter (read_turns.h): the
// compressed bytes it read and the inflated bytes it delivered.
int64_t inflate_turns(int64_t bytes_read, int64_t bytes_delivered);
