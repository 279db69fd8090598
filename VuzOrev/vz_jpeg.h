// JPEG decoding and encoding over the engine stream.
//
// A decoder is closed, opened by start_image() (the header of the next image
// is read and decompression starts), and closed again by finish_image(); the
// tables any datastream loaded stay for later images, so one header-only
// decoder made from a JPEGTables tag serves every later DefineBits image.
// Every libjpeg failure ends only the image at hand: the operation reports
// false and the decoder is closed again (its tables kept). One thread.
#pragma once

#include <cstdint>

class vz_file;

class jpeg_input
{
public:
    // A decoder over in (not owned) with its first image opened, so that its
    // size is known; null when no image could be opened.
    static jpeg_input* create(vz_file* in);
    // A decoder that has read one datastream header without requiring an
    // image: a tables-only datastream loads its tables. Null on failure.
    static jpeg_input* create_swf_jpeg2_header_only(vz_file* in);

    virtual ~jpeg_input() = default;

    // Forgets read-ahead bytes, so decoding resumes at the stream's position.
    virtual void discard_partial_buffer() = 0;
    // Reads headers up to the next image and starts decompressing it; false
    // when the data holds no acceptable image.
    virtual bool start_image() = 0;
    virtual void finish_image() = 0;
    virtual int get_height() const = 0;
    virtual int get_width() const = 0;
    // Decodes the next row as R, G, B bytes; false when decoding failed.
    virtual bool read_scanline(uint8_t* rgb_row) = 0;
};

class jpeg_output
{
public:
    // An encoder writing a baseline JPEG of that size and quality (RGB rows)
    // to out (not owned); null when the encoder could not start.
    static jpeg_output* create(vz_file* out, int width, int height, int quality);

    // Deleting the encoder finishes the file.
    virtual ~jpeg_output() = default;
    // False when the row could not be encoded or written.
    virtual bool write_scanline(const uint8_t* rgb_row) = 0;
};
