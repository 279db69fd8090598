// JPEG decoding and encoding over the engine stream.
//
// A decoder is closed, reads the header of its next image
// (read_image_header(): the image's size is known, nothing is decoded yet),
// is opened by start_image() (decompression starts) and closed again by
// finish_image(); the tables any datastream loaded stay for later images, so
// one header-only decoder made from a JPEGTables tag serves every later
// DefineBits image. What decoding takes is charged to the page's pictures
// before it starts, and libjpeg may take no more; data past k_max_scans
// scans is no real image and is refused. Every libjpeg failure ends only the
// image at hand: the operation reports false and the decoder is closed again
// (its tables kept). One thread.
#pragma once

#include <cstdint>

class vz_file;

class jpeg_input
{
public:
    // What a decoder's record and tables take; charged when one is made.
    static constexpr int64_t k_decoder_bytes = 64 << 10;
    // Real encoders write a few tens of scans at most; each scan walks every
    // block of the image again.
    static constexpr int k_max_scans = 100;

    // A decoder over in (not owned) with its first image's header read, so
    // that its size is known; null when there is no acceptable image.
    static jpeg_input* create(vz_file* in);
    // A decoder that has read one datastream header without requiring an
    // image: a tables-only datastream loads its tables. Null on failure.
    static jpeg_input* create_swf_jpeg2_header_only(vz_file* in);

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
    // Reads the header when not yet read, takes the buffer bytes from the
    // page's pictures' account (given back when the image ends) and starts
    // decompressing; false when the account cannot hold them or the data is
    // broken.
    virtual bool start_image() = 0;
    // Ends the image, opened or only its header read.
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
