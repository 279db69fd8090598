/*
 * Decodes a stored picture into a whole image, and answers two questions about showing it: whether
 * the page's memory account has room for it, and whether one frame's work covers making it.
 * Neither check starts a decoding here.
 */
#include "VuzOrev/picture_source.h"

#include "VuzOrev/engine_context.h"
#include "VuzOrev/frame_budget.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/work_meter.h"

std::unique_ptr<image_base> picture_source::decode_image() const
{
    std::unique_ptr<image_base> image;
    if (m_bytes_per_pixel == 4)
        image.reset(create_rgba(m_rows_width, m_rows_height));
    else
        image.reset(create_rgb(m_rows_width, m_rows_height));
    // Without an image there is nothing to fill, so no decoding is started.
    std::unique_ptr<picture_rows> rows = image ? decode() : nullptr;
    if (!rows)
        return nullptr;
    for (int y = 0; y < m_rows_height; ++y) {
        // One failed row drops the whole image, so a caller gets a complete picture or null.
        if (!rows->read(image_scanline(image.get(), y)))
            return nullptr;
    }
    return image;
}

bool page_can_hold(const picture_source& picture)
{
    // Checked, not kept: the picture takes its room when it is shown.
    return current_page_budget().has_room_for_picture(picture_bytes(picture));
}

bool frame_can_make(const picture_source& picture)
{
    // No frame would have room for it, ever.
    const int64_t turns = picture_making_turns(picture);
    // A cost equal to the limit still passes.
    if (turns <= frame_budget::k_max_making_piece_turns)
        return true;
    log_msg("error: a picture of %d x %d takes %lld turns to make\n", picture.get_width(), picture.get_height(),
            static_cast<long long>(turns));
    current_page_budget().note("a picture that takes more work to make than a frame draws");
    return false;
}
