#include "VuzOrev/fill_style.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_log.h"

namespace {

constexpr int k_linear_width = 256;
constexpr int k_radial_size = 64;
// A ratio and an RGB colour.
constexpr int k_min_gradient_record_bytes = 4;
// A fill style type of no known kind.
constexpr int k_min_fill_style_bytes = 1;

}  // namespace

void gradient_record::read(swf_stream* in, int tag_type)
{
    m_ratio = in->read_u8();
    m_color.read(in, tag_type);
}

void fill_style::read(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    m_type = in->read_u8();
    log_msg("fsr type = 0x%X\n", m_type);
    if (m_type == FILL_SOLID) {
        m_color.read(in, tag_type);
        log_msg("fsr color: ");
        m_color.print();
        return;
    }
    if (is_gradient() || m_type == FILL_FOCAL_GRADIENT) {
        swf_matrix input_matrix;
        input_matrix.read(in);
        // Maps the gradient square of +-16384 twips onto the baked bitmap.
        m_gradient_matrix.set_identity();
        if (m_type == FILL_LINEAR_GRADIENT) {
            m_gradient_matrix.concatenate_translation(128, 0);
            m_gradient_matrix.concatenate_scale(1.0f / 128);
        } else {
            m_gradient_matrix.concatenate_translation(32, 32);
            m_gradient_matrix.concatenate_scale(1.0f / 512);
        }
        swf_matrix inverse;
        inverse.set_inverse(input_matrix);
        m_gradient_matrix.concatenate(inverse);

        const int count = records_that_fit(in, in->read_u8(), k_min_gradient_record_bytes);
        log_msg("fsr: num_gradients = %d\n", count);
        current_page_budget().take(count * int64_t(sizeof(gradient_record)));
        m_gradients.resize(static_cast<size_t>(count));
        for (gradient_record& stop : m_gradients)
            stop.read(in, tag_type);
        if (m_type == FILL_FOCAL_GRADIENT) {
            // Read past its focal point so the records behind stay in step;
            // focal gradients are not drawn.
            in->read_s16();
            return;
        }
        if (!m_gradients.empty())
            m_color = m_gradients[0].m_color;
        if (!current_page_budget().take(m_type == FILL_LINEAR_GRADIENT ? bitmap_bytes(k_linear_width, 1, 4)
                                                                          : bitmap_bytes(k_radial_size, k_radial_size, 4)))
            return;
        m_gradient_bitmap_info = create_gradient_bitmap();
        if (m_gradient_bitmap_info != nullptr)
            m->add_bitmap_info(m_gradient_bitmap_info);
        return;
    }
    if (is_bitmap()) {
        const int bitmap_id = in->read_u16();
        log_msg("fsr: bitmap_char = %d\n", bitmap_id);
        m_bitmap_character = m->get_bitmap_fill_character(bitmap_id);
        swf_matrix input_matrix;
        input_matrix.read(in);
        m_bitmap_matrix.set_inverse(input_matrix);
    }
}

bitmap_info* fill_style::create_gradient_bitmap() const
{
    assert(is_gradient());
    std::unique_ptr<image_rgba> image;
    if (m_type == FILL_LINEAR_GRADIENT) {
        image.reset(create_rgba(k_linear_width, 1));
        for (int x = 0; x < k_linear_width; ++x) {
            const swf_color c = sample_gradient(x);
            image->set_pixel(x, 0, c.m_r, c.m_g, c.m_b, c.m_a);
        }
    } else {
        image.reset(create_rgba(k_radial_size, k_radial_size));
        const float centre = (k_radial_size - 1) / 2.0f;
        for (int y = 0; y < k_radial_size; ++y) {
            for (int x = 0; x < k_radial_size; ++x) {
                const float u = (x - centre) / centre;
                const float v = (y - centre) / centre;
                const int ratio = static_cast<int>(std::floor(255.5f * std::sqrt(u * u + v * v)));
                const swf_color c = sample_gradient(std::min(ratio, 255));
                image->set_pixel(x, y, c.m_r, c.m_g, c.m_b, c.m_a);
            }
        }
    }
    return create_bitmap_info_rgba(image.get());
}

swf_color fill_style::sample_gradient(int ratio) const
{
    // A gradient without stops has no colour: it bakes transparent.
    if (m_gradients.empty())
        return swf_color(0, 0, 0, 0);
    if (ratio < m_gradients[0].m_ratio)
        return m_gradients[0].m_color;
    for (size_t i = 1; i < m_gradients.size(); ++i) {
        const gradient_record& before = m_gradients[i - 1];
        const gradient_record& after = m_gradients[i];
        if (after.m_ratio < ratio)
            continue;
        const float span = static_cast<float>(after.m_ratio - before.m_ratio);
        const float f = span > 0 ? (ratio - before.m_ratio) / span : 0.0f;
        swf_color result;
        result.set_lerp(before.m_color, after.m_color, f);
        return result;
    }
    return m_gradients.back().m_color;
}

bitmap_info* fill_style::get_bitmap_info() const
{
    if (!is_bitmap() || m_bitmap_character == nullptr)
        return nullptr;
    return m_bitmap_character->get_bitmap_info();
}

void fill_style::apply(int fill_side, float) const
{
    if (m_type == FILL_SOLID) {
        fill_style_color(fill_side, m_color);
    } else if (is_gradient()) {
        if (m_gradient_bitmap_info != nullptr)
            fill_style_bitmap(fill_side, m_gradient_bitmap_info, m_gradient_matrix, WRAP_CLAMP);
    } else if (bitmap_info* bi = get_bitmap_info()) {
        const bool repeat = m_type == FILL_TILED_BITMAP || m_type == FILL_TILED_BITMAP_HARD;
        fill_style_bitmap(fill_side, bi, m_bitmap_matrix, repeat ? WRAP_REPEAT : WRAP_CLAMP);
    }
}

void read_fill_styles(std::vector<fill_style>* styles, swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(styles != nullptr);
    int count = in->read_u8();
    if (tag_type > 2 && count == 0xFF)
        count = in->read_u16();
    count = records_that_fit(in, count, k_min_fill_style_bytes);
    log_msg("rfs: fsc = %d\n", count);
    for (int i = 0; i < count && current_page_budget().take(sizeof(fill_style)); ++i) {
        styles->push_back(fill_style());
        styles->back().read(in, tag_type, m);
    }
}
