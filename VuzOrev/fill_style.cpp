#include "VuzOrev/fill_style.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <string>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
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
        if (!current_work().charge(count * k_read_gradient_record_turns))
            return;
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
        m_gradient_bitmap_info = gradient_bitmap(m);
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

namespace {

// The ratio each texel of the radial bitmap samples: its distance from the
// centre, 255 at the middle of an edge.
const std::array<uint8_t, k_radial_size * k_radial_size>& radial_ratios()
{
    static const std::array<uint8_t, k_radial_size * k_radial_size> ratios = [] {
        std::array<uint8_t, k_radial_size * k_radial_size> made{};
        const float centre = (k_radial_size - 1) / 2.0f;
        for (int y = 0; y < k_radial_size; ++y) {
            for (int x = 0; x < k_radial_size; ++x) {
                const float u = (x - centre) / centre;
                const float v = (y - centre) / centre;
                const int ratio = static_cast<int>(std::floor(255.5f * std::sqrt(u * u + v * v)));
                made[static_cast<size_t>(y * k_radial_size + x)] = static_cast<uint8_t>(std::min(ratio, 255));
            }
        }
        return made;
    }();
    return ratios;
}

}  // namespace

bitmap_info* fill_style::gradient_bitmap(movie_definition_sub* m) const
{
    assert(is_gradient());
    const bool linear = m_type == FILL_LINEAR_GRADIENT;
    const int width = linear ? k_linear_width : k_radial_size;
    const int height = linear ? 1 : k_radial_size;
    // A turn for each ratio's colour, and for each texel when baked.
    work_meter& work = current_work();
    if (!work.charge(k_linear_width * k_read_gradient_texel_turns))
        return nullptr;
    const std::array<swf_color, 256> colors = gradient_colors();
    // The texels follow from the type and the colours alone.
    std::string key(1, static_cast<char>(m_type));
    for (const swf_color& c : colors)
        key += {static_cast<char>(c.m_r), static_cast<char>(c.m_g), static_cast<char>(c.m_b), static_cast<char>(c.m_a)};
    if (bitmap_info* baked = m->get_gradient_bitmap(key))
        return baked;
    if (!work.charge(int64_t(width) * height * k_read_gradient_texel_turns) ||
        !current_page_budget().take(bitmap_bytes(width, height, 4)))
        return nullptr;
    std::unique_ptr<image_rgba> image(create_rgba(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const swf_color& c = colors[linear ? x : radial_ratios()[static_cast<size_t>(y * width + x)]];
            image->set_pixel(x, y, c.m_r, c.m_g, c.m_b, c.m_a);
        }
    }
    bitmap_info* baked = create_bitmap_info_rgba(image.get());
    if (baked != nullptr)
        m->add_gradient_bitmap(key, baked);
    return baked;
}

std::array<swf_color, 256> fill_style::gradient_colors() const
{
    std::array<swf_color, 256> colors;
    // A gradient without stops has no colour: it bakes transparent.
    if (m_gradients.empty()) {
        colors.fill(swf_color(0, 0, 0, 0));
        return colors;
    }
    // A ratio takes its colour between the first stop at or past it, from
    // the second stop on, and the stop before; that stop only moves forward
    // as the ratio grows. Before the first stop the first one's colour,
    // past the last the last one's.
    size_t after = 1;
    for (int ratio = 0; ratio < 256; ++ratio) {
        swf_color& color = colors[static_cast<size_t>(ratio)];
        if (ratio < m_gradients[0].m_ratio) {
            color = m_gradients[0].m_color;
            continue;
        }
        while (after < m_gradients.size() && m_gradients[after].m_ratio < ratio)
            ++after;
        if (after == m_gradients.size()) {
            color = m_gradients.back().m_color;
            continue;
        }
        const gradient_record& before = m_gradients[after - 1];
        const float span = static_cast<float>(m_gradients[after].m_ratio - before.m_ratio);
        const float f = span > 0 ? (ratio - before.m_ratio) / span : 0.0f;
        color.set_lerp(before.m_color, m_gradients[after].m_color, f);
    }
    return colors;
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
        return;
    }
    if (is_gradient() && m_gradient_bitmap_info != nullptr) {
        fill_style_bitmap(fill_side, m_gradient_bitmap_info, m_gradient_matrix, WRAP_CLAMP);
        return;
    }
    if (bitmap_info* bi = get_bitmap_info()) {
        const bool repeat = m_type == FILL_TILED_BITMAP || m_type == FILL_TILED_BITMAP_HARD;
        fill_style_bitmap(fill_side, bi, m_bitmap_matrix, repeat ? WRAP_REPEAT : WRAP_CLAMP);
        return;
    }
    // A picture the page does not hold: one dropped when the page was read
    // was said then; one never defined (or not yet, at this frame) now.
    if (is_bitmap() && (m_bitmap_character == nullptr || !m_bitmap_character->is_defined()))
        current_frame_budget().note("a fill of a picture the page does not hold");
    // Nothing to fill with draws nothing, whatever style was set before: a
    // gradient not baked, a focal gradient, a fill of no known kind.
    fill_style_disable(fill_side);
}

void read_fill_styles(std::vector<fill_style>* styles, swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(styles != nullptr);
    int count = in->read_u8();
    if (tag_type > 2 && count == 0xFF)
        count = in->read_u16();
    count = records_that_fit(in, count, k_min_fill_style_bytes);
    log_msg("rfs: fsc = %d\n", count);
    work_meter& work = current_work();
    for (int i = 0; i < count && work.charge(k_read_fill_style_turns) && current_page_budget().take(sizeof(fill_style));
         ++i) {
        styles->push_back(fill_style());
        styles->back().read(in, tag_type, m);
    }
}
