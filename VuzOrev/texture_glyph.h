// Where a glyph's image lies in a glyph texture: the texture's bitmap (null:
// not renderable), the glyph's box and its origin in texture coordinates
// (0 to 1). Copyable plain data; the bitmap belongs to the engine context.
#pragma once

#include "VuzOrev/swf_point.h"
#include "VuzOrev/swf_rect.h"

class bitmap_info;

class texture_glyph
{
public:
    virtual ~texture_glyph() = default;

    bool is_renderable() const { return m_bitmap_info != nullptr; }
    void set_bitmap_info(bitmap_info* bi) { m_bitmap_info = bi; }

    bitmap_info* m_bitmap_info = nullptr;
    swf_rect m_uv_bounds;
    swf_point m_uv_origin;
};
