// A picture as its page stores it, kept coded until it is shown, and the
// rows decoding it gives: RGB or RGBA pixels, top first. Its kinds
// (jpeg_picture, lossless_picture) check what they are made from when the
// page is read (header, size, what showing it takes); decoding may still
// fail on data past the header, and says why where the operation under way
// keeps its reasons. Decoding is charged to the operation's work meter as
// it goes. Owns its bytes; one thread.
#pragma once

#include <cstdint>
#include <memory>

class image_base;

// Why a picture whose data ends before its pixels (or its alpha) do is not
// shown.
constexpr const char* k_short_picture = "a picture whose data ends before its pixels do";

// A decoding under way.
class picture_rows
{
public:
    virtual ~picture_rows() = default;
    // The next row into row (the source's rows width times its bytes per
    // pixel); false when decoding failed.
    virtual bool read(uint8_t* row) = 0;
};

class picture_source
{
public:
    virtual ~picture_source() = default;

    picture_source(const picture_source&) = delete;
    picture_source& operator=(const picture_source&) = delete;

    // The picture's size as its tag declares it.
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    // The size of the rows decoding gives: the declared size, or a JPEG's
    // at the scale that fits it in a texture.
    int get_rows_width() const { return m_rows_width; }
    int get_rows_height() const { return m_rows_height; }
    // 3 (RGB) or 4 (RGBA).
    int get_bytes_per_pixel() const { return m_bytes_per_pixel; }
    // The coded bytes it keeps.
    virtual int64_t get_coded_bytes() const = 0;
    // What decoding holds beside the rows it gives (the decoder and its
    // buffers), and what it charges the work meter: in all, and of that,
    // before the first row (the rest is charged row by row).
    virtual int64_t get_decoding_bytes() const = 0;
    virtual int64_t get_decoding_turns() const = 0;
    virtual int64_t get_start_turns() const = 0;
    // A decoding from the first row; null when it cannot start.
    virtual std::unique_ptr<picture_rows> decode() const = 0;
    // The whole picture as a new RGB or RGBA image of the rows' size; null
    // when decoding fails.
    std::unique_ptr<image_base> decode_image() const;

protected:
    picture_source(int width, int height, int rows_width, int rows_height, int bytes_per_pixel)
        : m_width(width),
          m_height(height),
          m_rows_width(rows_width),
          m_rows_height(rows_height),
          m_bytes_per_pixel(bytes_per_pixel)
    {
    }

private:
    int m_width;
    int m_height;
    int m_rows_width;
    int m_rows_height;
    int m_bytes_per_pixel;
};

// Whether the page can ever show the picture: what showing it holds at once
// (picture_bytes) fits in what its memory account has left; and making it
// (picture_making_turns) fits in a frame's work. When it does not, the
// reason is noted and the page goes on without it.
bool page_can_hold(const picture_source& picture);
bool frame_can_make(const picture_source& picture);
