#include "VuzOrev/bitmap_tag_loader.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bmp_image.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/jpeg_image.h"
#include "VuzOrev/jpeg_picture.h"
#include "VuzOrev/lossless_picture.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_jpeg.h"
#include "VuzOrev/vz_log.h"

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

// A character for the picture, which is decoded when it is shown, its data
// charged to the page; for none (dropped, the reason noted), a character
// without a bitmap, so that its frames show nothing rather than an earlier
// picture of the id.
void define_picture(movie_definition_sub* m, int id, int tag_type, std::unique_ptr<picture_source> picture)
{
    bitmap_info* bi = nullptr;
    if (picture && current_page_budget().take(picture->get_coded_bytes()))
        bi = create_bitmap_info_picture(std::move(picture));
    define_bitmap_character(m, id, tag_type, bi);
}

// The data a picture keeps: the tag's bytes from the stream's position to
// `end` (its tag's end at most).
std::string kept_bytes(swf_stream* in, int end)
{
    const int size = std::min(end, in->get_tag_end_position()) - in->get_position();
    if (size <= 0 || !current_work().charge(size / k_read_bulk_bytes_per_turn))
        return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    vz_file* file = in->get_underlying_stream();
    if (file->read_bytes(&bytes[0], size) != size)
        return std::string();
    return bytes;
}

// The host's JPEG picture, its scans counted before any is decoded; a photo
// larger than a texture is decoded at the texture's size, the size it
// declares given back. Null when it is refused.
std::unique_ptr<image_rgb> read_host_jpeg(const uint8_t* picture, int len, int* width, int* height)
{
    if (!current_work().charge(len / k_read_bulk_bytes_per_turn))
        return nullptr;
    if (jpeg_input::count_scans(picture, static_cast<size_t>(len)) > jpeg_input::k_max_scans) {
        current_page_budget().note(jpeg_input::k_too_many_scans);
        return nullptr;
    }
    vz_file file(vz_file::memory_buffer, len, const_cast<uint8_t*>(picture));
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create(&file));
    if (!decoder)
        return nullptr;
    *width = decoder->get_width();
    *height = decoder->get_height();
    decoder->scale_to_fit(texture_side(*width), texture_side(*height));
    return std::unique_ptr<image_rgb>(image_read_swf_jpeg2_with_tables(decoder.get()));
}

}  // namespace

void jpeg_tables_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 8);
    (void)tag_type;
    m->set_jpeg_tables(kept_bytes(in, in->get_tag_end_position()));
}

void define_bits_jpeg_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 6);
    const int id = in->read_u16();
    const std::string* tables = m->get_jpeg_tables();
    if (tables == nullptr)
        return;
    const std::string image = kept_bytes(in, in->get_tag_end_position());
    define_picture(m, id, tag_type, image.empty() ? nullptr : jpeg_picture::read(*tables + image, std::string()));
}

void define_bits_jpeg2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 21);
    const int id = in->read_u16();
    log_msg("define_bits_jpeg2_loader: charid = %d pos = 0x%x\n", id, in->get_position());
    std::string jpeg = kept_bytes(in, in->get_tag_end_position());
    define_picture(m, id, tag_type, jpeg.empty() ? nullptr : jpeg_picture::read(std::move(jpeg), std::string()));
}

void define_bits_jpeg3_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 35);
    const int id = in->read_u16();
    log_msg("define_bits_jpeg3_loader: charid = %d pos = 0x%x\n", id, in->get_position());
    const uint32_t jpeg_size = in->read_u32();
    const int64_t alpha_at = static_cast<int64_t>(in->get_position()) + jpeg_size;
    std::unique_ptr<picture_source> picture;
    if (alpha_at < in->get_tag_end_position()) {
        std::string jpeg = kept_bytes(in, static_cast<int>(alpha_at));
        std::string alpha = kept_bytes(in, in->get_tag_end_position());
        if (!jpeg.empty() && !alpha.empty())
            picture = jpeg_picture::read(std::move(jpeg), std::move(alpha));
    }
    if (!picture)
        current_page_budget().note(k_short_picture);
    define_picture(m, id, tag_type, std::move(picture));
}

void define_bits_lossless_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 20 || tag_type == 36);
    const int id = in->read_u16();
    const int format = in->read_u8();
    const int width = in->read_u16();
    const int height = in->read_u16();
    log_msg("dbl2l: tag_type = %d, id = %d, fmt = %d, w = %d, h = %d\n", tag_type, id, format, width, height);
    const int colors = format == 3 ? in->read_u8() + 1 : 0;
    std::string zlib = kept_bytes(in, in->get_tag_end_position());
    define_picture(m, id, tag_type,
                   lossless_picture::read(format, width, height, colors, tag_type == 36, std::move(zlib)));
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
            image = read_host_jpeg(picture, len, &width, &height);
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
