// The OpenGL ES kind of bitmap: RGB and RGBA images become textures of
// their own size (OpenGL ES 3 takes any size), so a picture is held once, as
// it was decoded; only an image wider or taller than the largest texture
// side is stretched down to it. Coverage bitmaps keep their size and get a
// full mip chain. The texture is made on first use, on the drawing thread
// with the context current; its name is registered with the render
// handler's texture generations, which delete it (the destructor frees only
// the pixels).
//
// A bitmap made from pixels keeps them for a context made later. One made
// from a picture kept coded (a JPEG or lossless bitmap of the page) holds
// nothing but its texture, decoded into it row by row when it is made, and
// charged to the page's memory account meanwhile: the account may release
// it (the texture is freed and made again when it is next shown), and a
// picture that cannot be decoded is not tried again. A texture released to
// make room for a picture of its size and kind is handed to that picture
// as it is, not freed: a slideshow's pictures go on in the same textures.
//
// Making a texture is the work of the frame that first uses it: charged to
// its meter as it is made (the picture decoded, the texture's storage when
// it is new, the texels put into it), which it may lift as far as a frame
// making textures may go (frame_budget.h). A texture the frame has no room
// left for waits, drawn as nothing and charged nothing, and the next frame
// makes it first (the host is asked for it). A picture takes the room it
// holds until it is made (its decoder's among it) before anything of it
// is made, and is made a piece at a time: one the frame has no room to
// finish is drawn as nothing until it is, the next frame going on with it
// first, within the room it holds, so that what waits never takes the room
// of a picture a frame shows. A picture that does not decode leaves its
// texture to the next picture of its size and kind.
#pragma once

#include <cstdint>
#include <memory>

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/picture_store.h"

class image_base;
class image_rgb;
class image_rgba;
class page_budget;
class picture_source;

class ogl_bitmap_info : public bitmap_info, private picture_store::picture
{
public:
    ogl_bitmap_info();
    // Gives back what its picture's texture held.
    ~ogl_bitmap_info() override;
    // Coverage, one byte a pixel; the data is copied.
    ogl_bitmap_info(int width, int height, const uint8_t* data);
    // The image's pixels are taken over (its m_data left null) when they are
    // the texture's, else stretched into a copy; the caller still deletes
    // the image.
    explicit ogl_bitmap_info(image_rgb* im);
    explicit ogl_bitmap_info(image_rgba* im);

    void build_texture() override;
    bool use_texture() override;
    void forget_texture() override;

private:
    class texture_handover;
    struct making;

    // The account holding its picture's texture, and how much.
    page_budget* m_account = nullptr;
    int64_t m_held = 0;
    // Its picture could not be decoded.
    bool m_broken = false;
    // Its picture's texture while it is being made.
    std::unique_ptr<making> m_making;

    // Sets the sizes, then takes the image's pixels or stretches them into
    // a buffer of the texture's size.
    void take_pixels(image_base* im, int bytes_per_pixel);
    void generate_texture();
    // Whether the frame has room to make the texture at that many turns;
    // when it has not, the texture waits for the next frame.
    bool frame_has_room(int64_t turns);
    // What making the texture of a bitmap made from pixels charges.
    int64_t pixels_making_turns() const;
    void make() override;
    int64_t get_held() const override;
    // The texture of the picture, decoded into it; nothing when the page's
    // memory cannot hold it or decoding fails (the reason noted).
    void build_picture_texture();
    // The room the picture's making holds until it is done, taken whole,
    // with the texture handed over by a picture released for it if any;
    // false, nothing taken, when the page's memory cannot hold it.
    bool take_room();
    // Its decoder takes the room the picture keeps for it while it runs,
    // and gives it back as it ends.
    void lend_decoding_room();
    void keep_decoding_room();
    // The making goes on a piece at a time while the frame has room for
    // the next (false when decoding fails or the frame stops); a stretched
    // picture is made whole.
    bool go_on_making();
    bool make_stretched();
    // Whether the frame has room for the next piece of making, granting
    // it; else it goes on in the next frame.
    bool room_to_go_on(int64_t turns);
    // What decoding and uploading a row of the picture charges.
    int64_t row_turns() const;
    // Done: the account keeps the texture alone; or given up: a frame that
    // stopped leaves its making, room and all, to the next to go on with,
    // while data that does not decode is not tried again.
    void finish_making();
    void give_up_making();
    // Into a new colour texture, or the one handed over (reused, when not
    // 0), which is m_texture_id after, whole or not.
    bool upload_pixels(uint32_t reused = 0);
    bool upload_coverage();
    // What the driver keeps of its texture.
    int64_t texture_bytes() const;
    // A new colour texture of the texture's size, its texels undefined, or
    // the one handed over (reused, when not 0); and rows put into it from
    // row y, m_pitch bytes apart: as many as a strip holds at a time. Each
    // charges the frame first: false, nothing done, when it stops.
    bool start_colour_texture(uint32_t reused);
    bool put_rows(int y, int count, const uint8_t* rows);
    int strip_rows() const;
    void delete_texture();
    void release() override;
};

// The side of the texture an image side becomes.
int texture_side(int size);
// What a bitmap made of an RGB or RGBA image of that size keeps while its
// page is open, its pixels and the driver's texture of four bytes a texel,
// and, when the image is stretched, the image until it is: a picture's
// charge.
int64_t bitmap_bytes(int width, int height, int bytes_per_pixel);
// What the driver keeps of a coverage texture of that size with its mip
// levels.
int64_t coverage_texture_bytes(int width, int height);
// What showing a picture kept coded holds at once: its texture, the
// buffers decoding it, and when it is stretched the image before and after.
int64_t picture_bytes(const picture_source& picture);
// What a frame must have room for to make a picture's texture a piece at a
// time: for a stretched picture all of it (decoding, stretching, a new
// texture, its texels uploaded), for any other its largest piece (starting
// to decode it, a new texture, a strip of rows).
int64_t picture_making_turns(const picture_source& picture);
