// Placeable bitmap definitions: bitmap fills find their bitmaps through
// these, in the movie's bitmap dictionary.
#pragma once

#include "VuzOrev/character_def.h"

class bitmap_info;

class bitmap_character_def : public character_def
{
public:
    virtual bitmap_info* get_bitmap_info() = 0;
};

// Holds one bitmap_info, which it does not own (the render handler's set
// does). The character bitmap fills draw through changes its bitmap as the
// frames that define it play.
class bitmap_character : public bitmap_character_def
{
public:
    explicit bitmap_character(bitmap_info* bi) : m_bitmap_info(bi) {}

    bitmap_info* get_bitmap_info() override { return m_bitmap_info; }
    void set_bitmap_info(bitmap_info* bi) { m_bitmap_info = bi; }
    const char* get_tag_name() override { return "bitmap_character"; }

private:
    bitmap_info* m_bitmap_info;
};
