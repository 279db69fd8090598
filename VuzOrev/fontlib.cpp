#include "VuzOrev/fontlib.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/shape_mesh.h"
#include "VuzOrev/tesselate.h"
#include "VuzOrev/texture_glyph.h"
#include "VuzOrev/vz_image.h"
#include "VuzOrev/vz_math.h"

namespace {

constexpr int k_nominal_glyph_size = 96;
constexpr int k_oversampling = 4;
constexpr int k_render_size = k_nominal_glyph_size * k_oversampling;
// Outline units across the render buffer: the em square and headroom.
constexpr float k_rendering_box = 1536.0f;
constexpr int k_padding = 3;

struct rendered_glyph_info
{
    font_def* m_source_font = nullptr;
    int m_glyph_index = 0;
    // Shared by the glyphs of one outline.
    std::shared_ptr<const image_alpha> m_image;
    uint32_t m_image_hash = 0;
    float m_offset_x = 0;
    float m_offset_y = 0;
};

struct pending_glyph_info
{
    font_def* m_source_font;
    int m_glyph_index;
    texture_glyph m_texture_glyph;
};

// The first glyph placed with an image, and where it waits among the pending
// glyphs while its texture is in progress.
struct placed_image
{
    const rendered_glyph_info* m_glyph;
    size_t m_pending;
};
using placed_images = std::unordered_map<uint32_t, placed_image>;

struct font_rect
{
    int m_x_min, m_x_max, m_y_min, m_y_max;

    bool intersects(const font_rect& r) const
    {
        return m_x_min < r.m_x_max && r.m_x_min < m_x_max && m_y_min < r.m_y_max && r.m_y_min < m_y_max;
    }
    bool contains(int x, int y) const { return m_x_min <= x && x < m_x_max && m_y_min <= y && y < m_y_max; }
};

struct font_point
{
    int m_x, m_y;
    // Anchors of a texture are numbered as they are added.
    int m_serial;
    // Anchors are tried by their smaller coordinate.
    bool operator<(const font_point& p) const { return std::min(m_x, m_y) < std::min(p.m_x, p.m_y); }
};

// Rasterises the tessellator's trapezoids into the oversampled buffer, and
// notes the box of the bytes it set, so that only that box is read and
// cleared again: a glyph costs what it covers, not the whole buffer.
class font_software_accepter : public trapezoid_accepter
{
public:
    font_software_accepter(uint8_t* buffer, const swf_matrix& m) : m_buffer(buffer), m_matrix(m) {}

    void accept_trapezoid(int, const trapezoid& tr) override
    {
        const float (&m)[2][3] = m_matrix.m_;
        const float y0 = m[1][1] * tr.m_y0 + m[1][2];
        const float y1 = m[1][1] * tr.m_y1 + m[1][2];
        const float lx0 = m[0][0] * tr.m_lx0 + m[0][2];
        const float lx1 = m[0][0] * tr.m_lx1 + m[0][2];
        const float rx0 = m[0][0] * tr.m_rx0 + m[0][2];
        const float rx1 = m[0][0] * tr.m_rx1 + m[0][2];
        // Only the rows inside the buffer are walked, however far the
        // trapezoid reaches.
        const int first = static_cast<int>(std::max(std::ceil(y0), 0.0f));
        const int last = static_cast<int>(std::min(std::ceil(y1), static_cast<float>(k_render_size)));
        if (first >= last || !current_work().charge((last - first) * k_read_raster_row_turns))
            return;
        for (int y = first; y < last; ++y) {
            const float f = (y - y0) / (y1 - y0);
            const int left = iclamp(static_cast<int>(std::ceil(flerp(lx0, lx1, f))), 0, k_render_size - 1);
            const int right = iclamp(static_cast<int>(std::ceil(flerp(rx0, rx1, f))), 0, k_render_size - 1);
            if (left < right) {
                std::memset(m_buffer + y * k_render_size + left, 255, static_cast<size_t>(right - left));
                m_set = font_rect{std::min(m_set.m_x_min, left), std::max(m_set.m_x_max, right),
                                  std::min(m_set.m_y_min, y), std::max(m_set.m_y_max, y + 1)};
            }
        }
    }

    void accept_line_strip(int, const swf_point*, int) override { assert(!"glyphs are never stroked"); }

    // The bytes set, in buffer pixels; empty (x max below x min) when none.
    const font_rect& set_box() const { return m_set; }

private:
    uint8_t* m_buffer;
    swf_matrix m_matrix;
    font_rect m_set{k_render_size, 0, k_render_size, 0};
};

// The outlines rendered so far, each with the glyph (an index into the
// rendered list) that holds its image, or -1 for an outline without one.
struct rendered_outline
{
    const shape_character_def* m_shape;
    float m_em_scale;
    int m_glyph;
};

class rendered_outlines
{
public:
    // False when the operation's work meter stopped the search.
    bool find(const shape_character_def& shape, float em_scale, const rendered_outline** found) const
    {
        *found = nullptr;
        work_meter& work = current_work();
        // A compare may walk every edge: outlines that differ in a control
        // point alone share their hash.
        int64_t edges = 1;
        for (const shape_path& path : shape.get_paths())
            edges += 1 + static_cast<int64_t>(path.m_edges.size());
        const auto range = m_outlines.equal_range(shape.outline_hash());
        for (auto at = range.first; at != range.second; ++at) {
            if (!work.charge(k_read_outline_compare_turns * edges))
                return false;
            const rendered_outline& outline = at->second;
            if (outline.m_em_scale == em_scale && outline.m_shape->has_same_outline(shape)) {
                *found = &outline;
                return true;
            }
        }
        return true;
    }

    void add(const shape_character_def& shape, float em_scale, int glyph)
    {
        m_outlines.emplace(shape.outline_hash(), rendered_outline{&shape, em_scale, glyph});
    }

private:
    std::unordered_multimap<uint32_t, rendered_outline> m_outlines;
};

// The working state of one generation: the render buffer, the texture being
// filled, its covered rectangles and anchors, and the glyphs placed in it.
class glyph_texture_builder
{
public:
    explicit glyph_texture_builder(movie_definition_sub* owner)
        : m_owner(owner), m_render_buffer(static_cast<size_t>(k_render_size) * k_render_size)
    {
    }

    bool render_glyph(rendered_glyph_info* rgi, const shape_character_def* shape);
    void pack_and_assign(std::vector<rendered_glyph_info>& glyphs);
    void finish_current_texture();

private:
    movie_definition_sub* m_owner;
    std::vector<uint8_t> m_render_buffer;
    std::vector<uint8_t> m_cache_image;
    std::vector<font_rect> m_covered_rects;
    std::vector<font_point> m_anchor_points;
    int m_next_anchor_serial = 0;
    // Textures started so far.
    int m_textures = 0;
    std::vector<pending_glyph_info> m_pending_glyphs;
    // The page's memory could not hold the last texture finished.
    bool m_out_of_memory = false;

    // The buffer is clear again for the next glyph.
    void clear_render_buffer(const font_rect& set);
    bool try_to_reuse_previous_image(const rendered_glyph_info& rgi, const placed_images& images);
    // Writes the glyph's image at (x, y) and makes its texture glyph,
    // pending until the texture is finished.
    void place(const rendered_glyph_info& rgi, int x, int y, int width, int height, placed_images& images);
    // Places a rectangle at the first anchor (in their order) where it is
    // available, slid left; anchors numbered below first_serial are known
    // to be covered for it. False when none is available.
    bool pack_rectangle(int* x, int* y, int width, int height, int first_serial);
    bool is_rect_available(const font_rect& r) const;
    void add_cover_rect(const font_rect& r);
    void add_anchor_point(int x, int y);
    void start_texture();
};

bool glyph_texture_builder::render_glyph(rendered_glyph_info* rgi, const shape_character_def* shape)
{
    swf_rect bounds;
    shape->compute_bound(&bounds);
    if (bounds.is_null())
        return false;
    // The box in the font's own outline units (DefineFont3 draws finer).
    const float box = k_rendering_box * rgi->m_source_font->get_em_scale();
    // The origin sits at the box's left and bottom edges, unless the glyph
    // reaches left of it or below the baseline.
    float offset_x = 0;
    float offset_y = box;
    if (bounds.get_x_min() < 0)
        offset_x = -bounds.get_x_min();
    if (bounds.get_y_max() > 0)
        offset_y = box - bounds.get_y_max();
    swf_matrix m;
    m.concatenate_scale(k_render_size / box);
    m.concatenate_translation(offset_x, offset_y);
    font_software_accepter accepter(m_render_buffer.data(), m);
    // A glyph's tessellation is bounded as a shape's is: an outline that
    // needs more keeps the image of what was made.
    tesselate_limit_work(shape_mesh_set::k_max_tesselation_work);
    shape->tesselate(box / k_render_size * 0.5f, &accepter);
    if (tesselate_work_left() <= 0)
        current_page_budget().note("more edges than an outline tessellates");
    tesselate_limit_work(std::numeric_limits<int64_t>::max());
    const font_rect& set = accepter.set_box();
    if (set.m_x_max <= set.m_x_min)
        return false;

    // Box-filter down to the nominal size. Every block holding a set byte
    // is covered, so the covered window is the set box's blocks; its pixels
    // are charged for the filter, the clearing and the hash.
    const int min_x = set.m_x_min / k_oversampling;
    const int max_x = (set.m_x_max - 1) / k_oversampling;
    const int min_y = set.m_y_min / k_oversampling;
    const int max_y = (set.m_y_max - 1) / k_oversampling;
    const int64_t pixels = int64_t(max_x - min_x + 1) * (max_y - min_y + 1);
    if (!current_work().charge(pixels * k_read_glyph_pixel_turns)) {
        clear_render_buffer(set);
        return false;
    }
    std::shared_ptr<image_alpha> image(create_alpha(max_x - min_x + 1, max_y - min_y + 1));
    for (int r = min_y; r <= max_y; ++r) {
        uint8_t* out = image_scanline(image.get(), r - min_y);
        for (int c = min_x; c <= max_x; ++c) {
            int sum = 0;
            for (int dy = 0; dy < k_oversampling; ++dy) {
                const uint8_t* row = &m_render_buffer[static_cast<size_t>((r * k_oversampling + dy) * k_render_size +
                                                                          c * k_oversampling)];
                for (int dx = 0; dx < k_oversampling; ++dx)
                    sum += row[dx];
            }
            out[c - min_x] = static_cast<uint8_t>(sum >> 4);
        }
    }
    clear_render_buffer(set);
    rgi->m_image = std::move(image);
    rgi->m_offset_x = offset_x / box * k_nominal_glyph_size - min_x;
    rgi->m_offset_y = offset_y / box * k_nominal_glyph_size - min_y;
    rgi->m_image_hash = rgi->m_image->compute_hash();
    return true;
}

void glyph_texture_builder::clear_render_buffer(const font_rect& set)
{
    for (int y = set.m_y_min; y < set.m_y_max; ++y)
        std::memset(&m_render_buffer[static_cast<size_t>(y * k_render_size + set.m_x_min)], 0,
                    static_cast<size_t>(set.m_x_max - set.m_x_min));
}

void glyph_texture_builder::start_texture()
{
    // A texture the meter cannot afford is still started: packing into it
    // stops at once.
    current_work().charge(GLYPH_CACHE_TEXTURE_SIZE * GLYPH_CACHE_TEXTURE_SIZE / k_read_bulk_bytes_per_turn);
    current_page_budget().take(GLYPH_CACHE_TEXTURE_SIZE * GLYPH_CACHE_TEXTURE_SIZE);
    m_cache_image.assign(static_cast<size_t>(GLYPH_CACHE_TEXTURE_SIZE) * GLYPH_CACHE_TEXTURE_SIZE, 0);
    m_covered_rects.clear();
    m_anchor_points.clear();
    m_next_anchor_serial = 0;
    add_anchor_point(0, 0);
    ++m_textures;
}

void glyph_texture_builder::pack_and_assign(std::vector<rendered_glyph_info>& glyphs)
{
    std::sort(glyphs.begin(), glyphs.end(), [](const rendered_glyph_info& a, const rendered_glyph_info& b) {
        return a.m_image->m_width + a.m_image->m_height > b.m_image->m_width + b.m_image->m_height;
    });
    const size_t n = glyphs.size();
    std::vector<bool> packed(n, false);
    // For each glyph, the anchors of a texture that had no room for it.
    struct no_room_before
    {
        int texture = 0;
        int serial = 0;
    };
    std::vector<no_room_before> tried_anchors(n);
    placed_images images;
    work_meter& work = current_work();
    // The glyphs walked past are turns too.
    const auto next_unpacked = [&](size_t after) {
        size_t i = after + 1;
        while (i < n && packed[i])
            ++i;
        work.charge(static_cast<int64_t>(i - after) * k_read_packing_check_turns);
        return i;
    };

    // Past the page's budget or its memory no texture is started: the
    // glyphs left are drawn from their outlines; past the operation's work
    // nothing more is packed.
    size_t j = 0;
    while (j < n && !current_page_budget().is_spent() && !m_out_of_memory && !work.is_stopped()) {
        size_t k = j;
        for (;;) {
            rendered_glyph_info& rgi = glyphs[k];
            if (try_to_reuse_previous_image(rgi, images))
                break;
            const int width = rgi.m_image->m_width + 2 * k_padding;
            const int height = rgi.m_image->m_height + 2 * k_padding;
            assert(width < GLYPH_CACHE_TEXTURE_SIZE && height < GLYPH_CACHE_TEXTURE_SIZE);
            if (m_pending_glyphs.empty())
                start_texture();
            // Covered rectangles are only ever added: anchors that had no
            // room for the glyph in this texture have none later either.
            no_room_before& tried = tried_anchors[k];
            const int first_serial = tried.texture == m_textures ? tried.serial : 0;
            int x = 0;
            int y = 0;
            if (pack_rectangle(&x, &y, width, height, first_serial)) {
                place(rgi, x, y, width, height, images);
                break;
            }
            if (work.is_stopped())
                return;
            tried = no_room_before{m_textures, m_next_anchor_serial};
            // This texture is full for k: try the smaller ones, then a new texture.
            k = next_unpacked(k);
            if (k >= n) {
                finish_current_texture();
                k = j;
            }
        }
        packed[k] = true;
        while (j < n && packed[j])
            ++j;
    }
}

void glyph_texture_builder::place(const rendered_glyph_info& rgi, int x, int y, int width, int height,
                                  placed_images& images)
{
    for (int r = 0; r < rgi.m_image->m_height; ++r)
        std::memcpy(&m_cache_image[static_cast<size_t>((y + k_padding + r) * GLYPH_CACHE_TEXTURE_SIZE + x + k_padding)],
                    image_scanline(rgi.m_image.get(), r), static_cast<size_t>(rgi.m_image->m_width));
    const float size = GLYPH_CACHE_TEXTURE_SIZE;
    texture_glyph tg;
    tg.m_uv_bounds = swf_rect(x / size, y / size, (x + width) / size, (y + height) / size);
    // The origin where the image was written, inside the padding.
    tg.m_uv_origin = swf_point((x + k_padding + rgi.m_offset_x) / size, (y + k_padding + rgi.m_offset_y) / size);
    images.emplace(rgi.m_image_hash, placed_image{&rgi, m_pending_glyphs.size()});
    m_pending_glyphs.push_back({rgi.m_source_font, rgi.m_glyph_index, tg});
}

bool glyph_texture_builder::try_to_reuse_previous_image(const rendered_glyph_info& rgi, const placed_images& images)
{
    const auto at = images.find(rgi.m_image_hash);
    if (at == images.end())
        return false;
    const image_alpha& image = *rgi.m_image;
    if (!current_work().charge(int64_t(image.m_width) * image.m_height / k_read_bulk_bytes_per_turn + 1) ||
        !(*at->second.m_glyph->m_image == image))
        return false;
    const rendered_glyph_info& first = *at->second.m_glyph;
    texture_glyph tg = first.m_source_font->get_texture_glyph(first.m_glyph_index);
    // Not finished: the first glyph still waits for its texture's bitmap.
    const bool finished = tg.is_renderable();
    if (!finished)
        tg = m_pending_glyphs[at->second.m_pending].m_texture_glyph;
    const float size = GLYPH_CACHE_TEXTURE_SIZE;
    tg.m_uv_origin = swf_point(tg.m_uv_bounds.get_x_min() + (k_padding + rgi.m_offset_x) / size,
                               tg.m_uv_bounds.get_y_min() + (k_padding + rgi.m_offset_y) / size);
    if (finished)
        rgi.m_source_font->add_texture_glyph(rgi.m_glyph_index, tg);
    else
        m_pending_glyphs.push_back({rgi.m_source_font, rgi.m_glyph_index, tg});
    return true;
}

bool glyph_texture_builder::pack_rectangle(int* x, int* y, int width, int height, int first_serial)
{
    for (const font_point& anchor : m_anchor_points) {
        font_rect r{anchor.m_x, anchor.m_x + width, anchor.m_y, anchor.m_y + height};
        if (anchor.m_serial < first_serial || !is_rect_available(r))
            continue;
        // Slide left while the pixels there are free: up to the nearest
        // covered rectangle on the left that shares a row, or the edge.
        int left = 0;
        for (const font_rect& covered : m_covered_rects) {
            if (covered.m_y_min < r.m_y_max && r.m_y_min < covered.m_y_max && covered.m_x_max <= r.m_x_min)
                left = std::max(left, covered.m_x_max);
        }
        r.m_x_max -= r.m_x_min - left;
        r.m_x_min = left;
        // Sliding walked the covered rectangles; covering walks the
        // anchors, and so do the two new ones.
        current_work().charge((static_cast<int64_t>(m_covered_rects.size()) + 3 * m_anchor_points.size()) *
                              k_read_packing_check_turns);
        add_cover_rect(r);
        add_anchor_point(r.m_x_min, r.m_y_max);
        add_anchor_point(r.m_x_max, r.m_y_min);
        *x = r.m_x_min;
        *y = r.m_y_min;
        return true;
    }
    return false;
}

bool glyph_texture_builder::is_rect_available(const font_rect& r) const
{
    assert(r.m_x_min >= 0 && r.m_y_min >= 0 && r.m_x_max >= r.m_x_min && r.m_y_max >= r.m_y_min);
    bool available = r.m_x_max <= GLYPH_CACHE_TEXTURE_SIZE && r.m_y_max <= GLYPH_CACHE_TEXTURE_SIZE;
    // A turn for the bounds and one for each covered rectangle checked;
    // nothing is available once the operation's work meter stopped.
    int64_t checked = 1;
    for (size_t i = 0; available && i < m_covered_rects.size(); ++i, ++checked)
        available = !m_covered_rects[i].intersects(r);
    return current_work().charge(checked * k_read_packing_check_turns) && available;
}

void glyph_texture_builder::add_cover_rect(const font_rect& r)
{
    m_covered_rects.push_back(r);
    m_anchor_points.erase(std::remove_if(m_anchor_points.begin(), m_anchor_points.end(),
                                         [&r](const font_point& p) { return r.contains(p.m_x, p.m_y); }),
                          m_anchor_points.end());
}

void glyph_texture_builder::add_anchor_point(int x, int y)
{
    const font_point p{x, y, m_next_anchor_serial++};
    m_anchor_points.push_back(p);
    for (size_t i = m_anchor_points.size() - 1; i > 0 && p < m_anchor_points[i - 1]; --i)
        std::swap(m_anchor_points[i], m_anchor_points[i - 1]);
}

void glyph_texture_builder::finish_current_texture()
{
    if (m_pending_glyphs.empty())
        return;
    // The driver's texture with its levels, made when the texture is first
    // drawn: the glyphs of a texture the page cannot hold stay outlines.
    m_out_of_memory = !current_page_budget().take_memory(coverage_texture_bytes(GLYPH_CACHE_TEXTURE_SIZE,
                                                                                GLYPH_CACHE_TEXTURE_SIZE));
    if (m_out_of_memory) {
        m_pending_glyphs.clear();
        return;
    }
    bitmap_info* bi = create_bitmap_info_alpha(GLYPH_CACHE_TEXTURE_SIZE, GLYPH_CACHE_TEXTURE_SIZE,
                                               m_cache_image.data());
    m_owner->add_bitmap_info(bi);
    for (pending_glyph_info& pending : m_pending_glyphs) {
        assert(pending.m_source_font != nullptr && pending.m_glyph_index != -1);
        pending.m_texture_glyph.set_bitmap_info(bi);
        pending.m_source_font->add_texture_glyph(pending.m_glyph_index, pending.m_texture_glyph);
    }
    m_pending_glyphs.clear();
}

}  // namespace

void fontlib_generate_font_bitmaps(const std::vector<font_def*>& fonts, movie_definition_sub* owner)
{
    // Every glyph is rendered, whatever its index, as long as the page's
    // budget and the operation's work last: a glyph costs its entry and its
    // image, and its turns, skipped or not, are charged as they are made.
    constexpr int64_t k_glyph_entry_bytes = sizeof(rendered_glyph_info) + sizeof(rendered_outline);
    page_budget& budget = current_page_budget();
    work_meter& work = current_work();
    glyph_texture_builder builder(owner);
    std::vector<rendered_glyph_info> glyphs;
    rendered_outlines outlines;
    // The glyphs' images are held until they are packed.
    int64_t image_bytes = 0;
    for (font_def* font : fonts) {
        font->set_texture_glyph_nominal_size(k_nominal_glyph_size);
        for (int i = 0; i < font->get_glyph_count() && work.charge(k_read_font_glyph_turns) && !budget.is_spent();
             ++i) {
            const shape_character_def* shape = font->get_glyph(i);
            if (font->get_texture_glyph(i).is_renderable() || shape == nullptr)
                continue;
            budget.take_object(k_glyph_entry_bytes);
            rendered_glyph_info rgi;
            rgi.m_source_font = font;
            rgi.m_glyph_index = i;
            // An outline met before (in this font or another of the same
            // grid) has its image already: the same image serves.
            const rendered_outline* same = nullptr;
            if (!outlines.find(*shape, font->get_em_scale(), &same))
                break;
            if (same != nullptr) {
                if (same->m_glyph < 0)
                    continue;
                const rendered_glyph_info& first = glyphs[static_cast<size_t>(same->m_glyph)];
                rgi.m_image = first.m_image;
                rgi.m_image_hash = first.m_image_hash;
                rgi.m_offset_x = first.m_offset_x;
                rgi.m_offset_y = first.m_offset_y;
                glyphs.push_back(std::move(rgi));
                continue;
            }
            const bool has_image = builder.render_glyph(&rgi, shape);
            outlines.add(*shape, font->get_em_scale(), has_image ? static_cast<int>(glyphs.size()) : -1);
            if (has_image) {
                const int64_t bytes = int64_t(rgi.m_image->m_width) * rgi.m_image->m_height;
                budget.take(bytes);
                image_bytes += bytes;
                glyphs.push_back(std::move(rgi));
            }
        }
    }
    builder.pack_and_assign(glyphs);
    glyphs.clear();
    budget.give_back_memory(image_bytes);
    builder.finish_current_texture();
}

float fontlib_get_texture_glyph_max_height(const font_def* font)
{
    return 1024.0f / k_rendering_box * font->get_texture_glyph_nominal_size();
}

void fontlib_draw_glyph(const swf_matrix& m, const texture_glyph& tg, swf_color color, int nominal_glyph_height)
{
    assert(tg.is_renderable());
    // Texture units to outline units.
    const float scale = GLYPH_CACHE_TEXTURE_SIZE * k_rendering_box / nominal_glyph_height;
    const swf_rect& uv = tg.m_uv_bounds;
    const swf_rect quad((uv.get_x_min() - tg.m_uv_origin.m_x) * scale, (uv.get_y_min() - tg.m_uv_origin.m_y) * scale,
                        (uv.get_x_max() - tg.m_uv_origin.m_x) * scale, (uv.get_y_max() - tg.m_uv_origin.m_y) * scale);
    draw_bitmap(m, tg.m_bitmap_info, quad, uv, color);
}
