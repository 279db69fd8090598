// JPEG decoding and encoding over the engine stream.
//
// A decoder is closed, reads the header of its next image
// (read_image_header(): the image's size is known, nothing is decoded yet),
// is opened by start_image() (decompression starts) and closed again by
// finish_image(); the tables any datastream loaded stay for later images.
// What a decoder and its decoding take is charged to the page's memory
// account while they hold it, and libjpeg may take no more; data past
// k_max_scans scans is no real image and is refused. Every libjpeg failure
// ends only the image at hand: the operation reports false, the decoder is
// closed again (its tables kept) and the reason is noted where the
// operation under way keeps it (page_budget::note_now). One thread.
#pragma once

#include <cstddef>
#include <cstdint>

class vz_file;

class jpeg_input
{
public:
    // What a decoder's record and tables take; charged while one lives.
    static constexpr int64_t k_decoder_bytes = 64 << 10;
    // Real encoders write a few tens of scans at most; each scan walks every
    // block of the image again.
    static constexpr int k_max_scans = 100;
    static constexpr const char* k_too_many_scans = "a JPEG of more scans than a real image has";

    // A decoder over in (not owned) with its first image's header read, so
    // that its size is known; null when there is no acceptable image.
    static jpeg_input* create(vz_file* in);
    // A decoder that has read one datastream header without requiring an
    // image: a tables-only datastream loads its tables. Null on failure.
    static jpeg_input* create_swf_jpeg2_header_only(vz_file* in);
    // The scans the data begins (its start-of-scan markers), without
    // decoding anything.
    static int count_scans(const uint8_t* data, size_t size);

    virtual ~jpeg_input() = default;

    // Forgets read-ahead bytes, so decoding resumes at the stream's position.
    virtual void discard_partial_buffer() = 0;
    // Reads headers up to the next image (tables-only datastreams load their
    // tables on the way); false when the data holds no acceptable image.
    virtual bool read_image_header() = 0;
    // What decompressing the image whose header was read takes beyond the
    // decoder: its rows and, for progressive or multi-scan data, the
    // coefficients of the whole image.
    virtual int64_t get_buffer_bytes() const = 0;
    // What decoding the image whose header was read charges the work meter
    // at the scale chosen, for `bytes` of data in `scans` scans; and of it,
    // what starting it charges before its first row (progressive and
    // multi-scan data is read whole then).
    virtual int64_t get_decoding_turns(int64_t bytes, int scans) const = 0;
    virtual int64_t get_start_turns(int64_t bytes, int scans) const = 0;
    // Reads the header when not yet read, takes the buffer bytes from the
    // page's memory account (given back when the image ends) and starts
    // decompressing; false when the account cannot hold them or the data is
    // broken.
    virtual bool start_image() = 0;
    // Ends the image, opened or only its header read; one whose rows were
    // not all read is given up.
    virtual void finish_image() = 0;
    // Decodes the image whose header was read at the largest of libjpeg's
    // scales of n/8 (n up to 8) whose rows fit that size: a picture larger
    // than a texture comes out at the texture's size, for less work and
    // memory than decoding it whole and stretching it down.
    virtual void scale_to_fit(int max_width, int max_height) = 0;
    // The image's size as its header declares it, once read; once decoding
    // started, the size of the rows it gives.
    virtual int get_height() const = 0;
    virtual int get_width() const = 0;
    // The size of the rows decoding gives at the scale chosen, once the
    // header was read.
    virtual int get_output_height() const = 0;
    virtual int get_output_width() const = 0;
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
