// The fill styles of a shape's FILLSTYLEARRAY: a solid colour, a linear or
// radial gradient baked once into a small RGBA bitmap (which the page's
// gradients that bake alike share), or a bitmap with its texture matrix.
// At draw time a style hands itself to the render handler.
// Held by value in their shape's lists; the bitmaps they point to belong to
// the engine context. One thread.
//
//   FILLSTYLEARRAY = count:u8 [count:u16 when count is 0xFF and code > 2]
//                    *FILLSTYLE
//   FILLSTYLE      = type:u8 ( color:RGB|RGBA                      ; 0x00
//                            | matrix:MATRIX count:u8 *GRADRECORD  ; 0x10 0x12
//                            | bitmap_id:u16 matrix:MATRIX )       ; 0x40-0x43
//   GRADRECORD     = ratio:u8 color:RGB|RGBA
//   colours carry alpha for codes above 22
#pragma once

#include <array>
#include <vector>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_matrix.h"

class bitmap_character_def;
class bitmap_info;
class movie_definition_sub;
class swf_stream;

class base_fill_style
{
public:
    virtual ~base_fill_style() = default;
    virtual void apply(int fill_side, float ratio) const = 0;
};

class gradient_record
{
public:
    void read(swf_stream* in, int tag_type);

    uint8_t m_ratio = 0;
    swf_color m_color;
};

class fill_style : public base_fill_style
{
public:
    enum
    {
        FILL_SOLID = 0x00,
        FILL_LINEAR_GRADIENT = 0x10,
        FILL_RADIAL_GRADIENT = 0x12,
        FILL_FOCAL_GRADIENT = 0x13,
        FILL_TILED_BITMAP = 0x40,
        FILL_CLIPPED_BITMAP = 0x41,
        FILL_TILED_BITMAP_HARD = 0x42,
        FILL_CLIPPED_BITMAP_HARD = 0x43,
    };

    void read(swf_stream* in, int tag_type, movie_definition_sub* m);
    void apply(int fill_side, float ratio) const override;

    // The colours at ratios 0 to 255 along the stops, in one walk of them.
    std::array<swf_color, 256> gradient_colors() const;

    int get_type() const { return m_type; }
    const swf_color& get_color() const { return m_color; }
    void set_color(const swf_color& color) { m_color = color; }
    const swf_matrix& get_gradient_matrix() const { return m_gradient_matrix; }
    const swf_matrix& get_bitmap_matrix() const { return m_bitmap_matrix; }
    int get_color_stop_count() const { return static_cast<int>(m_gradients.size()); }
    const gradient_record& get_color_stop(int index) const { return m_gradients[static_cast<size_t>(index)]; }
    // The bitmap a bitmap fill draws; null for other fills.
    bitmap_info* get_bitmap_info() const;

private:
    int m_type = FILL_SOLID;
    swf_color m_color;
    swf_matrix m_gradient_matrix;
    std::vector<gradient_record> m_gradients;
    bitmap_info* m_gradient_bitmap_info = nullptr;
    bitmap_character_def* m_bitmap_character = nullptr;
    swf_matrix m_bitmap_matrix;

    bool is_gradient() const { return m_type == FILL_LINEAR_GRADIENT || m_type == FILL_RADIAL_GRADIENT; }
    // The baked gradient, shared with the page's gradients that bake alike;
    // null when the operation cannot afford it.
    bitmap_info* gradient_bitmap(movie_definition_sub* m) const;
    bool is_bitmap() const { return m_type >= FILL_TILED_BITMAP && m_type <= FILL_CLIPPED_BITMAP_HARD; }
};

// Appends the styles of one FILLSTYLEARRAY.
void read_fill_styles(std::vector<fill_style>* styles, swf_stream* in, int tag_type, movie_definition_sub* m);
