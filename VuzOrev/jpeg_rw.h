// libjpeg glue over the engine stream: a source manager and a destination
// manager that read and write a vz_file in blocks of 4096 bytes, the error
// manager shared by the decoder and the encoder, and the decoder's limit on
// scans.
//
// libjpeg must not go on after a fatal error, and must never exit the
// process: jpeg_error_exit leaves the library through longjmp to the
// jump buffer that the current decoder or encoder operation set with setjmp.
// Messages go to the engine log instead of stderr.
#pragma once

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>

class vz_file;

// Must be the error manager (cinfo->err) of every record the engine makes.
struct jpeg_error_jump
{
    jpeg_error_mgr m_pub;
    jmp_buf m_jump;
};

// libjpeg's standard manager with the engine's fatal-error and message
// output; returns the manager to store in cinfo->err.
jpeg_error_mgr* jpeg_setup_error_jump(jpeg_error_jump* err);
// Fatal-error handler: logs the message and jumps out of the library.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo);

// Source manager over a vz_file (not owned). Each buffer it fills is
// charged to the operation's work meter, m_buffer_turns, which its decoder
// sets by what it does with the bytes.
struct jpeg_rw_source
{
    explicit jpeg_rw_source(vz_file* in);

    jpeg_source_mgr m_pub;
    vz_file* m_in;
    // True until the first fill after each init_source.
    bool m_start_of_file = true;
    JOCTET m_buffer[4096];
    int64_t m_buffer_turns;

    // Drops the buffered bytes, so that the next read starts at the stream's
    // current position.
    void discard_partial_buffer();
};

// Destination manager over a vz_file (not owned).
struct jpeg_rw_dest
{
    explicit jpeg_rw_dest(vz_file* out);

    jpeg_destination_mgr m_pub;
    vz_file* m_out;
    JOCTET m_buffer[4096];
};

// Progress monitor that ends decoding with a fatal error once the data has
// begun more than m_max_scans scans, or once the work meter of the
// operation under way (engine_context.h) stops: each row of blocks read and
// each row put out is charged to it, m_column_turns for each column of the
// image, which the decoder sets by the pass. Must be the record's progress
// manager.
struct jpeg_scan_limit
{
    jpeg_progress_mgr m_pub;
    int m_max_scans;
    int64_t m_column_turns;
};

void jpeg_setup_scan_limit(jpeg_decompress_struct* cinfo, jpeg_scan_limit* limit, int max_scans);

// Install a new manager as cinfo's source / destination and return it; the
// caller owns it and deletes it after destroying the record.
jpeg_rw_source* jpeg_setup_rw_source(jpeg_decompress_struct* cinfo, vz_file* in);
jpeg_rw_dest* jpeg_setup_rw_dest(jpeg_compress_struct* cinfo, vz_file* out);
