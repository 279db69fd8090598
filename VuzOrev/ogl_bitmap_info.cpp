#include "VuzOrev/ogl_bitmap_info.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/image_stretch.h"
#include "VuzOrev/ogl_render_handler.h"
#include "VuzOrev/picture_source.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/vz_image.h"

namespace {

constexpr int k_max_texture_side = 4096;
// However the data is given, the driver keeps RGB texels as four bytes.
constexpr int64_t k_driver_bytes_per_texel = 4;
// A coverage texture with its mip levels, in what the driver keeps for
// every two texels of its first level (llvmpipe: 156 KB for a 256 x 256
// glyph texture).
constexpr int64_t k_driver_bytes_per_two_coverage_texels = 5;
// Colour textures take their rows this many bytes at a time: a software
// driver converts RGB rows to its four-byte texels in small pieces far
// faster than in one whole image (llvmpipe: a full-HD picture in 3 ms, not
// 62), and a picture is decoded into such a strip, not whole.
constexpr int64_t k_strip_bytes = 256 << 10;

int64_t row_pitch(int width, int bytes_per_pixel)
{
    // Rows padded to 4 bytes: the unpack alignment stays at its default.
    return (int64_t(width) * bytes_per_pixel + 3) & ~int64_t(3);
}

// The rows of that pitch a strip holds, of a texture that many rows high.
int rows_a_strip(int64_t pitch, int height)
{
    return static_cast<int>(std::clamp<int64_t>(k_strip_bytes / pitch, 1, height));
}

// What making a texture charges a frame: the texture, and its storage of
// that many bytes when it is new.
int64_t new_texture_turns(int64_t storage_bytes)
{
    return static_cast<int64_t>(k_texture_turns + static_cast<double>(storage_bytes) * k_texture_byte_turns);
}

int64_t texel_turns(int64_t texels, double turns_a_texel)
{
    return static_cast<int64_t>(static_cast<double>(texels) * turns_a_texel);
}

// Textures made in a frame are given CPU time as the frame's own turns
// are.
void grant_making(int64_t turns)
{
    current_work().grant(turns, static_cast<double>(turns) * work_meter::k_max_cpu_seconds / work_meter::k_max_turns);
}

}  // namespace

int texture_side(int size)
{
    return std::clamp(size, 1, k_max_texture_side);
}

int64_t bitmap_bytes(int width, int height, int bytes_per_pixel)
{
    const int texture_width = texture_side(width);
    const int texture_height = texture_side(height);
    const int64_t texels = int64_t(texture_width) * texture_height;
    const int64_t kept = row_pitch(texture_width, bytes_per_pixel) * texture_height + texels * k_driver_bytes_per_texel;
    const bool stretched = texture_width != width || texture_height != height;
    return kept + (stretched ? row_pitch(width, bytes_per_pixel) * height : 0);
}

int64_t coverage_texture_bytes(int width, int height)
{
    return int64_t(width) * height * k_driver_bytes_per_two_coverage_texels / 2;
}

namespace {

bool stretched(const picture_source& picture)
{
    const int width = picture.get_rows_width();
    const int height = picture.get_rows_height();
    return texture_side(width) != width || texture_side(height) != height;
}

// What decoding a row of a picture and uploading it charges.
int64_t picture_row_turns(const picture_source& picture)
{
    const int64_t height = picture.get_rows_height();
    const int64_t decoding = picture.get_decoding_turns() - picture.get_start_turns();
    return (decoding + height - 1) / height + texel_turns(picture.get_rows_width(), k_texel_turns);
}

}  // namespace

int64_t picture_making_turns(const picture_source& picture)
{
    const int width = picture.get_rows_width();
    const int height = picture.get_rows_height();
    if (stretched(picture)) {
        // The stretch walks every pixel decoded.
        const int64_t texels = int64_t(texture_side(width)) * texture_side(height);
        return picture.get_decoding_turns() + int64_t(width) * height * k_read_pixel_turns +
               new_texture_turns(texels * k_driver_bytes_per_texel) + texel_turns(texels, k_texel_turns);
    }
    const int64_t texture = new_texture_turns(int64_t(width) * height * k_driver_bytes_per_texel);
    const int64_t rows = rows_a_strip(row_pitch(width, picture.get_bytes_per_pixel()), height);
    return std::max({picture.get_start_turns(), texture, rows * picture_row_turns(picture)});
}

int64_t picture_bytes(const picture_source& picture)
{
    const int width = picture.get_rows_width();
    const int height = picture.get_rows_height();
    const int texture_width = texture_side(width);
    const int texture_height = texture_side(height);
    const int64_t texture = int64_t(texture_width) * texture_height * k_driver_bytes_per_texel;
    const bool stretched = texture_width != width || texture_height != height;
    const int bytes_per_pixel = picture.get_bytes_per_pixel();
    const int64_t stretching = row_pitch(width, bytes_per_pixel) * height +
                               row_pitch(texture_width, bytes_per_pixel) * texture_height;
    return texture + picture.get_decoding_bytes() + (stretched ? stretching : 0);
}

// While a picture takes the room for its texture, the texture of a picture
// released to give it, when it is of the same size and kind: taken over as
// it is. A new texture costs llvmpipe its memory cleared and faulted in (a
// 4096 x 4096 one 0.4-0.6 s of the drawing thread here), and textures of
// one size freed and made again grew the process's heap by a texture a
// picture shown. What is not taken over is freed with the handover.
class ogl_bitmap_info::texture_handover
{
public:
    texture_handover(int width, int height, int type) : m_width(width), m_height(height), m_type(type)
    {
        s_open = this;
    }
    ~texture_handover()
    {
        close();
        free_texture(m_texture, m_bytes);
    }
    texture_handover(const texture_handover&) = delete;
    texture_handover& operator=(const texture_handover&) = delete;

    // Keeps the texture for the picture taking the room when it fits; false
    // when the caller frees it.
    static bool offer(uint32_t texture, int64_t bytes, int width, int height, int type)
    {
        texture_handover* open = s_open;
        if (open == nullptr || open->m_texture != 0 || width != open->m_width || height != open->m_height ||
            type != open->m_type)
            return false;
        open->m_texture = texture;
        open->m_bytes = bytes;
        return true;
    }
    // The texture handed over, the caller's from now on; 0 for none. No
    // other is taken over after it.
    uint32_t take()
    {
        close();
        const uint32_t texture = m_texture;
        m_texture = 0;
        return texture;
    }

private:
    void close()
    {
        if (s_open == this)
            s_open = nullptr;
    }

    static texture_handover* s_open;
    int m_width;
    int m_height;
    int m_type;
    uint32_t m_texture = 0;
    int64_t m_bytes = 0;
};

ogl_bitmap_info::texture_handover* ogl_bitmap_info::texture_handover::s_open = nullptr;

// A picture's texture being made, from frame to frame, in the room its
// picture took: its decoding, the texture, the next row put into it and
// the strip rows pass through.
struct ogl_bitmap_info::making
{
    std::unique_ptr<picture_rows> rows;
    uint32_t texture = 0;
    int next_row = 0;
    std::vector<uint8_t> strip;
};

ogl_bitmap_info::ogl_bitmap_info() = default;

ogl_bitmap_info::ogl_bitmap_info(int width, int height, const uint8_t* data)
{
    assert(width > 0 && height > 0 && data != nullptr);
    m_type = BITMAP_ALPHA;
    m_width = m_texture_width = width;
    m_height = m_texture_height = height;
    m_pitch = width;
    m_pixels = allocate_pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (m_pixels == nullptr)
        return;
    std::memcpy(m_pixels, data, static_cast<size_t>(width) * static_cast<size_t>(height));
}

ogl_bitmap_info::ogl_bitmap_info(image_rgb* im)
{
    assert(im != nullptr);
    m_type = BITMAP_RGB;
    take_pixels(im, 3);
}

ogl_bitmap_info::ogl_bitmap_info(image_rgba* im)
{
    assert(im != nullptr);
    m_type = BITMAP_RGBA;
    take_pixels(im, 4);
}

void ogl_bitmap_info::take_pixels(image_base* im, int bytes_per_pixel)
{
    m_width = im->m_width;
    m_height = im->m_height;
    m_texture_width = texture_side(m_width);
    m_texture_height = texture_side(m_height);
    m_pitch = static_cast<int>(row_pitch(m_texture_width, bytes_per_pixel));
    if (m_texture_width == m_width && m_texture_height == m_height && im->m_pitch == m_pitch) {
        m_pixels = im->m_data;
        im->m_data = nullptr;
        return;
    }
    // The stretch writes every pixel; the row padding, which the upload
    // skips, stays unwritten.
    m_pixels = allocate_pixels(static_cast<size_t>(m_texture_height) * static_cast<size_t>(m_pitch));
    if (m_pixels == nullptr)
        return;
    if (bytes_per_pixel == 3)
        image_ImageStretch24(m_texture_width, m_texture_height, m_pixels, m_width, m_height, im->m_data);
    else
        image_ImageStretch32(m_texture_width, m_texture_height, m_pixels, m_width, m_height, im->m_data);
}

void ogl_bitmap_info::generate_texture()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    m_texture_id = id;
    mark_one_texture(static_cast<int>(id));
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

ogl_bitmap_info::~ogl_bitmap_info()
{
    if (m_account != nullptr)
        m_account->give_back_memory(m_held);
}

void ogl_bitmap_info::forget_texture()
{
    // Nothing is deleted: the names died with the context. A picture gives
    // back its room, to take it anew when it is next shown.
    m_texture_id = 0;
    if (m_making)
        m_making->texture = 0;
    if (m_account != nullptr)
        release();
}

bool ogl_bitmap_info::use_texture()
{
    if (m_texture_id == 0)
        build_texture();
    // Made or being made, what it holds is the frame's: nothing the frame
    // makes after it takes that room.
    if (m_account != nullptr && !m_broken)
        m_account->pictures().shown(this, m_account->get_frame());
    return m_texture_id != 0;
}

void ogl_bitmap_info::release()
{
    m_account->pictures().forget(this);
    // Half made or made, its texture is of its size.
    if (m_making) {
        m_texture_id = m_making->texture;
        m_making.reset();
    }
    if (m_texture_id != 0 &&
        texture_handover::offer(m_texture_id, texture_bytes(), m_texture_width, m_texture_height, m_type))
        m_texture_id = 0;
    else
        delete_texture();
    m_account->give_back_memory(m_held);
    m_account = nullptr;
    m_held = 0;
}

int64_t ogl_bitmap_info::get_held() const
{
    // A decoder under way holds its room itself, and gives it back with
    // the picture.
    const bool decoding = m_making && m_making->rows;
    return m_held + (decoding ? m_picture->get_decoding_bytes() : 0);
}

void ogl_bitmap_info::delete_texture()
{
    free_texture(m_texture_id, texture_bytes());
    m_texture_id = 0;
}

int64_t ogl_bitmap_info::texture_bytes() const
{
    if (m_type == BITMAP_ALPHA)
        return coverage_texture_bytes(m_texture_width, m_texture_height);
    return int64_t(m_texture_width) * m_texture_height * k_driver_bytes_per_texel;
}

void ogl_bitmap_info::build_picture_texture()
{
    if (m_broken || (!m_making && !take_room()))
        return;
    const picture_store::pin making_it(this);
    if (!go_on_making())
        give_up_making();
}

bool ogl_bitmap_info::take_room()
{
    // What showing it holds, its decoder's buffers among it, is taken at
    // once; pictures released to give it hand it a texture of its size.
    const int width = texture_side(m_picture->get_rows_width());
    const int height = texture_side(m_picture->get_rows_height());
    page_budget& account = current_page_budget();
    texture_handover handover(width, height, m_type);
    const int64_t bytes = picture_bytes(*m_picture);
    if (!account.take_picture(bytes))
        return false;
    m_account = &account;
    m_held = bytes;
    m_making.reset(new making);
    m_making->texture = handover.take();
    m_texture_width = width;
    m_texture_height = height;
    m_pitch = static_cast<int>(row_pitch(width, m_picture->get_bytes_per_pixel()));
    return true;
}

void ogl_bitmap_info::lend_decoding_room()
{
    const int64_t decoding = m_picture->get_decoding_bytes();
    m_account->give_back_memory(decoding);
    m_held -= decoding;
}

void ogl_bitmap_info::keep_decoding_room()
{
    const int64_t decoding = m_picture->get_decoding_bytes();
    m_account->take_back_memory(decoding);
    m_held += decoding;
}

bool ogl_bitmap_info::go_on_making()
{
    if (stretched(*m_picture))
        return make_stretched();
    making& made = *m_making;
    // Each piece in turn while the frame has room for it: decoding started,
    // the texture made when none was handed over, then strips of rows.
    if (!made.rows) {
        if (!room_to_go_on(m_picture->get_start_turns()))
            return true;
        lend_decoding_room();
        made.rows = m_picture->decode();
        if (!made.rows) {
            keep_decoding_room();
            return false;
        }
        made.strip.resize(static_cast<size_t>(m_pitch) * static_cast<size_t>(strip_rows()));
    }
    if (made.texture == 0) {
        if (!room_to_go_on(new_texture_turns(texture_bytes())))
            return true;
        if (!start_colour_texture(0))
            return false;
        made.texture = m_texture_id;
        m_texture_id = 0;
    }
    glBindTexture(GL_TEXTURE_2D, made.texture);
    while (made.next_row < m_texture_height) {
        const int count = std::min(strip_rows(), m_texture_height - made.next_row);
        if (!room_to_go_on(count * row_turns()))
            return true;
        bool read = true;
        for (int row = 0; row < count && read; ++row)
            read = made.rows->read(&made.strip[static_cast<size_t>(row) * static_cast<size_t>(m_pitch)]);
        if (!read || !put_rows(made.next_row, count, made.strip.data()))
            return false;
        made.next_row += count;
    }
    finish_making();
    return true;
}

bool ogl_bitmap_info::make_stretched()
{
    if (!room_to_go_on(picture_making_turns(*m_picture)))
        return true;
    lend_decoding_room();
    std::unique_ptr<image_base> image = m_picture->decode_image();
    keep_decoding_room();
    if (!image || !current_work().charge(int64_t(image->m_width) * image->m_height * k_read_pixel_turns))
        return false;
    take_pixels(image.get(), m_picture->get_bytes_per_pixel());
    image.reset();
    if (m_pixels == nullptr)
        return false;
    const bool uploaded = upload_pixels(m_making->texture);
    free_pixels(m_pixels);
    m_pixels = nullptr;
    // Made or not, the texture is its making's until it is done.
    m_making->texture = m_texture_id;
    m_texture_id = 0;
    if (uploaded)
        finish_making();
    return uploaded;
}

bool ogl_bitmap_info::room_to_go_on(int64_t turns)
{
    if (!frame_has_room(turns))
        return false;
    grant_making(turns);
    return true;
}

int64_t ogl_bitmap_info::row_turns() const
{
    return picture_row_turns(*m_picture);
}

void ogl_bitmap_info::finish_making()
{
    m_texture_id = m_making->texture;
    // Its decoder, if any, gives its room back as it ends.
    m_making.reset();
    const int64_t texture = texture_bytes();
    m_account->give_back_memory(m_held - texture);
    m_held = texture;
}

void ogl_bitmap_info::give_up_making()
{
    making& made = *m_making;
    if (made.rows) {
        made.rows.reset();
        keep_decoding_room();
    }
    // A frame stopped for its work (its CPU time, on a busy machine) keeps
    // what was made and its room: the next frame decodes into its texture
    // from the start.
    if (current_work().is_stopped()) {
        made.next_row = 0;
        m_account->pictures().wait(this);
        return;
    }
    // Data that does not decode is not tried again. Its texture, which
    // may be one of its size that a picture released to give it room, is
    // left to the next picture of that size and kind: the picture holds it
    // alone, and the page releases it first.
    m_broken = true;
    if (made.texture == 0) {
        release();
        return;
    }
    std::vector<uint8_t>().swap(made.strip);
    const int64_t texture = texture_bytes();
    m_account->give_back_memory(m_held - texture);
    m_held = texture;
    m_account->pictures().spare(this);
}

bool ogl_bitmap_info::upload_pixels(uint32_t reused)
{
    if (!start_colour_texture(reused))
        return false;
    const int rows_a_strip = strip_rows();
    for (int y = 0; y < m_texture_height; y += rows_a_strip) {
        if (!put_rows(y, std::min(rows_a_strip, m_texture_height - y), m_pixels + static_cast<size_t>(y) * m_pitch))
            return false;
    }
    return true;
}

int ogl_bitmap_info::strip_rows() const
{
    return rows_a_strip(m_pitch, m_texture_height);
}

bool ogl_bitmap_info::start_colour_texture(uint32_t reused)
{
    if (reused != 0) {
        // Of this size and kind, its parameters those set below.
        m_texture_id = reused;
        glBindTexture(GL_TEXTURE_2D, reused);
        return true;
    }
    if (!current_work().charge(new_texture_turns(texture_bytes())))
        return false;
    const GLenum format = m_type == BITMAP_RGB ? GL_RGB : GL_RGBA;
    generate_texture();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), m_texture_width, m_texture_height, 0, format,
                 GL_UNSIGNED_BYTE, nullptr);
    return true;
}

bool ogl_bitmap_info::put_rows(int y, int count, const uint8_t* rows)
{
    if (!current_work().charge(texel_turns(int64_t(count) * m_texture_width, k_texel_turns)))
        return false;
    const GLenum format = m_type == BITMAP_RGB ? GL_RGB : GL_RGBA;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, m_texture_width, count, format, GL_UNSIGNED_BYTE, rows);
    return true;
}

bool ogl_bitmap_info::frame_has_room(int64_t turns)
{
    if (current_work().can_take(turns))
        return true;
    // Not a cut: it shows a frame later.
    current_page_budget().pictures().wait(this);
    return false;
}

void ogl_bitmap_info::make()
{
    // Only the frame that draws it marks it shown.
    build_texture();
}

void ogl_bitmap_info::build_texture()
{
    if (m_texture_id != 0)
        return;
    if (m_picture) {
        build_picture_texture();
        return;
    }
    // No pixels: memory ran out when the bitmap was made.
    if (m_pixels == nullptr)
        return;
    const int64_t turns = pixels_making_turns();
    if (!frame_has_room(turns))
        return;
    grant_making(turns);
    if (m_type == BITMAP_ALPHA)
        upload_coverage();
    else if (!upload_pixels())
        delete_texture();
}

int64_t ogl_bitmap_info::pixels_making_turns() const
{
    const int64_t texels = int64_t(m_texture_width) * m_texture_height;
    return new_texture_turns(texture_bytes()) +
           texel_turns(texels, m_type == BITMAP_ALPHA ? k_coverage_texel_turns : k_texel_turns);
}

bool ogl_bitmap_info::upload_coverage()
{
    if (!current_work().charge(pixels_making_turns()))
        return false;
    generate_texture();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The levels are halved in a copy: the pixels stay for an upload into
    // the next context.
    int width = m_width;
    int height = m_height;
    std::vector<uint8_t> level_pixels(m_pixels, m_pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int level = 0;; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     level_pixels.data());
        if (width <= 1 && height <= 1)
            break;
        ogl_render_handler::make_next_miplevel(&width, &height, level_pixels.data());
    }
    return true;
}
