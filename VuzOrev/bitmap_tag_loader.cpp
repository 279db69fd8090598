#include "VuzOrev/bitmap_tag_loader.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <memory>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bmp_image.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/jpeg_image.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_jpeg.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_zlib.h"

namespace {

// A bitmap character over bi (which may be null: a picture that could not
// be used), entered into the context and handed to the definition.
void define_bitmap_character(movie_definition_sub* m, int id, int tag_type, bitmap_info* bi)
{
    current_page_budget().take_object(sizeof(bitmap_character));
    bitmap_character* ch = new bitmap_character(bi);
    get_engine_context()->m_all_bitmap_character.insert(ch);
    ch->set_ch_id(id);
    ch->set_ch_type(tag_type);
    m->add_bitmap_character(id, ch);
}

// Deflate packs at most 1032 bytes into one.
constexpr int64_t k_max_deflate_ratio = 1032;

// Why a lossless bitmap cannot be made, checked before any pixel is
// allocated (whether the rest of the tag could inflate to its pixel bytes);
// null when it can.
const char* lossless_refusal(swf_stream* in, int format, int width, int height)
{
    int64_t row = 0;
    if (format == 3)
        row = (int64_t(width) + 3) & ~int64_t(3);
    else if (format == 4)
        row = (2 * int64_t(width) + 3) & ~int64_t(3);
    else if (format == 5)
        row = 4 * int64_t(width);
    else
        return "a lossless picture of a format the engine does not draw";
    if (width == 0 || height == 0)
        return "a picture without pixels";
    const int64_t left = in->get_tag_end_position() - in->get_position();
    if (row * height > left * k_max_deflate_ratio) {
        log_msg("error: lossless format %d of %d x %d from %d bytes\n", format, width, height,
                static_cast<int>(left));
        return "a lossless picture larger than its tag holds";
    }
    return nullptr;
}

// For a picture whose zlib data does not fill its pixels or alpha.
constexpr const char* k_short_picture = "a picture whose data ends before its pixels do";

// Inflates the zlib block of `size` bytes at the stream's position into a
// new buffer, charged to the page first; null when the budget cannot hold
// it or the block does not fill it. Inflating writes every byte, so the
// buffer is not cleared first.
std::unique_ptr<uint8_t[]> inflate_block(swf_stream* in, size_t size)
{
    if (!current_page_budget().take(static_cast<int64_t>(size)))
        return nullptr;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    if (!inflate_wrapper(in, block.get(), static_cast<int>(size)))
        return nullptr;
    return block;
}

// Pitch of a lossless row of `bytes`, padded to 4.
int padded(int bytes)
{
    return (bytes + 3) & ~3;
}

// Each row of the pixel loops below is charged to the operation's work
// meter before it is converted.
bool charge_row(const image_base* image)
{
    return current_work().charge(image->m_width * k_read_pixel_turns);
}

// Colour-mapped pixels: the table, then one index a pixel; indices past the
// table give transparent black. False where the meter stopped.
bool fill_mapped(image_base* image, const uint8_t* block, int colors, int entry_size, int table_at,
                 int pixels_at)
{
    const int pitch = padded(image->m_width);
    const int channels = entry_size;
    for (int y = 0; y < image->m_height; ++y) {
        if (!charge_row(image))
            return false;
        uint8_t* row = image_scanline(image, y);
        const uint8_t* indices = &block[static_cast<size_t>(pixels_at + y * pitch)];
        for (int x = 0; x < image->m_width; ++x) {
            uint8_t* out = row + x * channels;
            if (indices[x] >= colors) {
                std::fill(out, out + channels, 0);
                continue;
            }
            const uint8_t* entry = &block[static_cast<size_t>(table_at + indices[x] * entry_size)];
            std::copy(entry, entry + channels, out);
        }
    }
    return true;
}

// 16-bit pixels, little-endian, 5-6-5 bits. False where the meter stopped.
bool fill_565(image_base* image, const uint8_t* block, int channels)
{
    const int pitch = padded(2 * image->m_width);
    for (int y = 0; y < image->m_height; ++y) {
        if (!charge_row(image))
            return false;
        uint8_t* row = image_scanline(image, y);
        const uint8_t* src = &block[static_cast<size_t>(y * pitch)];
        for (int x = 0; x < image->m_width; ++x) {
            const int v = src[2 * x] | (src[2 * x + 1] << 8);
            uint8_t* out = row + x * channels;
            out[0] = static_cast<uint8_t>((v >> 8) & 0xF8);
            out[1] = static_cast<uint8_t>((v >> 3) & 0xFC);
            out[2] = static_cast<uint8_t>((v << 3) & 0xFF);
            if (channels == 4)
                out[3] = 255;
        }
    }
    return true;
}

// Reads the pixels of a lossless tag (format 3, 4 or 5) into image; false
// (nothing defined) when a block could not be inflated or the meter stopped.
bool read_lossless(swf_stream* in, int format, image_base* image, bool alpha)
{
    const int w = image->m_width;
    const int h = image->m_height;
    if (format == 3) {
        const int colors = in->read_u8() + 1;
        const int entry = alpha ? 4 : 3;
        const int table = colors * entry;
        const std::unique_ptr<uint8_t[]> block =
            inflate_block(in, static_cast<size_t>(table) + static_cast<size_t>(padded(w)) * h);
        if (!block)
            return false;
        return fill_mapped(image, block.get(), colors, entry, 0, table);
    }
    if (format == 4) {
        const std::unique_ptr<uint8_t[]> block = inflate_block(in, static_cast<size_t>(padded(2 * w)) * h);
        if (!block)
            return false;
        return fill_565(image, block.get(), alpha ? 4 : 3);
    }
    if (alpha) {
        // ARGB straight into the image, then reordered in place.
        if (!inflate_wrapper(in, image->m_data, 4 * w * h))
            return false;
        for (int y = 0; y < h; ++y) {
            if (!charge_row(image))
                return false;
            uint8_t* row = image_scanline(image, y);
            for (int x = 0; x < w; ++x) {
                uint8_t* p = row + 4 * x;
                const uint8_t a = p[0];
                p[0] = p[1];
                p[1] = p[2];
                p[2] = p[3];
                p[3] = a;
            }
        }
        return true;
    }
    const std::unique_ptr<uint8_t[]> block = inflate_block(in, static_cast<size_t>(4) * w * h);
    if (!block)
        return false;
    for (int y = 0; y < h; ++y) {
        if (!charge_row(image))
            return false;
        uint8_t* row = image_scanline(image, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* src = &block[static_cast<size_t>(4 * (y * w + x))];
            row[3 * x] = src[1];
            row[3 * x + 1] = src[2];
            row[3 * x + 2] = src[3];
        }
    }
    return true;
}

}  // namespace

bool inflate_wrapper(swf_stream* in, void* buffer, int size)
{
    assert(in != nullptr && buffer != nullptr);
    if (size < 1)
        return false;
    vz_file* file = in->get_underlying_stream();
    const int end = in->get_tag_end_position();
    z_stream z = {};
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(size);
    int err = inflateInit(&z);
    if (err != Z_OK) {
        log_msg("error: inflate_wrapper() inflateInit() returned %d\n", err);
        return false;
    }
    Bytef input[4096];
    bool past_tag = false;
    work_meter& work = current_work();
    for (;;) {
        int read = 0;
        if (z.avail_in == 0) {
            const int wanted = std::min(static_cast<int>(sizeof(input)), end - file->get_position());
            if (wanted <= 0) {
                log_msg("error: inflate_wrapper() zlib data runs past its tag\n");
                past_tag = true;
                break;
            }
            read = std::max(file->read_bytes(input, wanted), 0);
            z.next_in = input;
            z.avail_in = static_cast<uInt>(read);
        }
        // Inflating costs time by the bytes it reads, also when blocks that
        // yield nothing make up the data.
        const uInt room = z.avail_out;
        err = inflate(&z, Z_SYNC_FLUSH);
        if (!work.charge(inflate_turns(read, room - z.avail_out)))
            break;
        if (err == Z_STREAM_END)
            break;
        if (err != Z_OK) {
            log_msg("error: inflate_wrapper() inflate() returned %d\n", err);
            break;
        }
    }
    // What was read past the zlib data is given back.
    file->set_position(file->get_position() - static_cast<int>(z.avail_in));
    const bool filled = z.avail_out == 0 && !past_tag;
    err = inflateEnd(&z);
    if (err != Z_OK) {
        log_msg("error: inflate_wrapper() inflateEnd() return %d\n", err);
        return false;
    }
    if (!filled)
        log_msg("error: inflate_wrapper() block short of %d bytes\n", size);
    return filled;
}

void jpeg_tables_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 8);
    (void)tag_type;
    jpeg_input* decoder = jpeg_input::create_swf_jpeg2_header_only(in->get_underlying_stream());
    if (decoder == nullptr) {
        log_msg("error: JPEG tables cannot be read\n");
        return;
    }
    m->set_jpeg_loader(decoder);
}

void define_bits_jpeg_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 6);
    const int id = in->read_u16();
    jpeg_input* decoder = m->get_jpeg_loader();
    if (decoder == nullptr)
        return;
    decoder->discard_partial_buffer();
    std::unique_ptr<image_rgb> image(image_read_swf_jpeg2_with_tables(decoder));
    if (image)
        define_bitmap_character(m, id, tag_type, create_bitmap_info_rgb(image.get()));
}

void define_bits_jpeg2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 21);
    const int id = in->read_u16();
    log_msg("define_bits_jpeg2_loader: charid = %d pos = 0x%x\n", id, in->get_position());
    std::unique_ptr<image_rgb> image(image_read_swf_jpeg2(in->get_underlying_stream()));
    if (image)
        define_bitmap_character(m, id, tag_type, create_bitmap_info_rgb(image.get()));
}

void define_bits_jpeg3_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 35);
    const int id = in->read_u16();
    log_msg("define_bits_jpeg3_loader: charid = %d pos = 0x%x\n", id, in->get_position());
    const uint32_t jpeg_size = in->read_u32();
    const int64_t alpha_at = static_cast<int64_t>(in->get_position()) + jpeg_size;
    std::unique_ptr<image_rgba> image(image_read_swf_jpeg3(in->get_underlying_stream()));
    if (!image || alpha_at > in->get_tag_end_position() || !in->set_position(static_cast<int>(alpha_at)))
        return;
    const int w = image->m_width;
    const int h = image->m_height;
    // Inflating writes every byte of the plane.
    std::unique_ptr<uint8_t[]> alpha(new uint8_t[static_cast<size_t>(w) * h]);
    if (!inflate_wrapper(in, alpha.get(), w * h)) {
        current_page_budget().note(k_short_picture);
        return;
    }
    for (int y = 0; y < h; ++y) {
        if (!charge_row(image.get()))
            return;
        uint8_t* row = image_scanline(image.get(), y);
        for (int x = 0; x < w; ++x)
            row[4 * x + 3] = alpha[static_cast<size_t>(y * w + x)];
    }
    define_bitmap_character(m, id, tag_type, create_bitmap_info_rgba(image.get()));
}

void define_bits_lossless_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 20 || tag_type == 36);
    const int id = in->read_u16();
    const int format = in->read_u8();
    const int width = in->read_u16();
    const int height = in->read_u16();
    log_msg("dbl2l: tag_type = %d, id = %d, fmt = %d, w = %d, h = %d\n", tag_type, id, format, width, height);
    // Sizes the engine does not accept (0, or too large, or more than the
    // tag can hold) define nothing.
    if (const char* refusal = lossless_refusal(in, format, width, height)) {
        current_page_budget().note(refusal);
        return;
    }
    if (!current_page_budget().take_picture(bitmap_bytes(width, height, tag_type == 36 ? 4 : 3)))
        return;
    if (tag_type == 20) {
        std::unique_ptr<image_rgb> image(create_rgb(width, height));
        if (image && read_lossless(in, format, image.get(), false))
            define_bitmap_character(m, id, tag_type, create_bitmap_info_rgb(image.get()));
        else
            current_page_budget().note(k_short_picture);
        return;
    }
    std::unique_ptr<image_rgba> image(create_rgba(width, height));
    if (image && read_lossless(in, format, image.get(), true))
        define_bitmap_character(m, id, tag_type, create_bitmap_info_rgba(image.get()));
    else
        current_page_budget().note(k_short_picture);
}

void define_replace_img_loader(swf_stream* in, int tag_type, movie_def_impl* m)
{
    const int id = in->read_u16();
    log_msg("define_replace_img_loader: charid = %d pos = 0x%x\n", id, in->get_position());
    // The tag's own picture is read past and dropped.
    delete image_read_swf_jpeg2(in->get_underlying_stream());

    const uint8_t* picture = static_cast<const uint8_t*>(get_replace_img());
    const int len = get_replace_img_len();
    bitmap_info* bi = nullptr;
    if (picture != nullptr && len > 2) {
        std::unique_ptr<image_rgb> image;
        int width = 0;
        int height = 0;
        if (is_bmp(picture, len)) {
            image.reset(read_bmp(picture, len));
            if (image) {
                width = image->m_width;
                height = image->m_height;
            }
        } else {
            // A photo larger than a texture is decoded at the texture's size;
            // the page keeps the size it declares.
            vz_file file(vz_file::memory_buffer, len, const_cast<uint8_t*>(picture));
            std::unique_ptr<jpeg_input> decoder(jpeg_input::create(&file));
            if (decoder) {
                width = decoder->get_width();
                height = decoder->get_height();
                decoder->scale_to_fit(texture_side(width), texture_side(height));
                image.reset(image_read_swf_jpeg2_with_tables(decoder.get()));
            }
        }
        if (image) {
            bi = create_bitmap_info_rgb(image.get());
            bi->m_width = width;
            bi->m_height = height;
            const double w = width * 20 / 2.5;
            const double h = height * 20 / 2.5;
            m->set_frame_size(swf_rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
            set_replace_img_size(width * 20, height * 20);
        } else {
            log_msg("error: replace picture cannot be used\n");
        }
    }
    define_bitmap_character(m, id, tag_type, bi);
}
