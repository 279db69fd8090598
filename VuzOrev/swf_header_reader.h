// Opens an SWF file for reading: the 8-byte header, and a stream over the
// body (inflated on the fly for "CWS", or at once into memory for readers
// that go back) from which the frame size, rate and count are read first.
// Positions in a compressed body count from the first byte after the
// header. The caller keeps the file; one thread.
//
//   header = ("FWS" | "CWS") version:u8 file_length:u32
//   frame  = frame_size:RECT frame_rate:u16 (8.8 fixed) frame_count:u16
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VuzOrev/swf_rect.h"
#include "VuzOrev/swf_stream.h"

class vz_file;

class swf_header_reader
{
public:
    // Reads the header at in's position; for a compressed file the body is
    // read through an inflater from then on.
    explicit swf_header_reader(vz_file* in);
    // Ends inflation, giving back what the inflater read ahead.
    ~swf_header_reader();

    swf_header_reader(const swf_header_reader&) = delete;
    swf_header_reader& operator=(const swf_header_reader&) = delete;

    bool is_swf() const { return m_is_swf; }
    // Inflates a compressed body whole before anything is read from it,
    // into memory charged to the page's budget (its memory given back when
    // the body is closed): going back in it then costs nothing, where the
    // inflater would start again from the first byte. False, nothing
    // inflated or kept, when the budget cannot hold the body. A plain body
    // is read as it is.
    bool hold_body_in_memory();
    bool is_compressed() const { return m_compressed; }
    int get_version() const { return m_version; }
    uint32_t get_file_length() const { return m_file_length; }
    // Where the body ends, in the stream's positions.
    int get_end_position() const { return m_end_position; }

    // Reads the frame size, rate and count that open the body.
    void read_frame_header();
    const swf_rect& get_frame_size() const { return m_frame_size; }
    float get_frame_rate() const { return m_frame_rate; }
    int get_frame_count() const { return m_frame_count; }

    swf_stream* stream() { return m_stream.get(); }
    // Ends inflation now; the file then stands right after the compressed
    // data zlib consumed. The stream must not be used afterwards.
    void close_body();

private:
    bool m_is_swf = false;
    bool m_compressed = false;
    int m_version = 0;
    uint32_t m_file_length = 0;
    int m_end_position = 0;
    swf_rect m_frame_size;
    float m_frame_rate = 0;
    int m_frame_count = 0;
    std::unique_ptr<vz_file> m_inflater;
    std::vector<uint8_t> m_body;
    // What holding the body was charged.
    int64_t m_charged = 0;
    std::unique_ptr<vz_file> m_body_file;
    std::unique_ptr<swf_stream> m_stream;
};
