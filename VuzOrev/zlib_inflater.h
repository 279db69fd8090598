// The state behind an inflating vz_file (zlib_make_inflater): a zlib stream
// over a compressed source read ahead in blocks of 4096 bytes. Owned by the
// vz_file it serves; the source is not owned. One thread.
//
// Once a zlib failure happened, reads deliver 0 and forward seeks do nothing
// until a backward seek restarts inflation from the first compressed byte.
// Inflating is charged to the operation's work meter (engine_context.h) as
// it goes; once the meter stops, reads deliver 0.
#pragma once

#include <zlib.h>

#include <cstdint>

class vz_file;

class zlib_inflater
{
public:
    explicit zlib_inflater(vz_file* in);
    ~zlib_inflater();

    zlib_inflater(const zlib_inflater&) = delete;
    zlib_inflater& operator=(const zlib_inflater&) = delete;

    // Inflates up to bytes into dst; the count delivered.
    int inflate_from_stream(void* dst, int bytes);
    // Moves to the inflated position pos (backwards by re-inflating); the
    // position reached, short of pos when the data ends first.
    int seek(int pos);
    int seek_to_end();
    int tell() const { return m_logical_stream_pos; }
    bool at_end() const { return m_at_end; }
    // Gives back the compressed bytes read ahead but not consumed, then ends
    // inflation; false when zlib's tear-down failed.
    bool close();

private:
    static constexpr int kBufferSize = 4096;

    vz_file* m_in;
    z_stream m_zstream;
    int m_initial_stream_pos;
    int m_logical_stream_pos = 0;
    bool m_at_end = false;
    bool m_error = false;
    bool m_initialised = false;
    uint8_t m_input[kBufferSize];

    void reset();
    void rewind_unused_bytes();
    // Inflates and drops up to bytes; the count delivered.
    int skip(int bytes);
};
