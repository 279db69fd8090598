// Placeable bitmap definitions: bitmap fills find their bitmaps through
// these, in the movie's bitmap dictionary.
#pragma once

#include "VuzOrev/character_def.h"

class bitmap_info;

class bitmap_character_def : public character_def
{
public:
    virtual bitmap_info* get_bitmap_info() = 0;
    // Whether its id was defined by a tag read (whose picture may have been
    // dropped, and the reason given, when the page was read).
    virtual bool is_defined() const = 0;
};

// Holds one bitmap_info, which it does not own (the render handler's set
// does). The character bitmap fills draw through changes its bitmap as the
// frames that define it play.
class bitmap_character : public bitmap_character_def
{
public:
    // A definition's bitmap, null when its picture was dropped.
    explicit bitmap_character(bitmap_info* bi) : m_bitmap_info(bi), m_defined(true) {}
    // The character of fills whose id is not defined yet.
    bitmap_character() = default;

    bitmap_info* get_bitmap_info() override { return m_bitmap_info; }
    bool is_defined() const override { return m_defined; }
    // A definition of its id is shown.
    void set_bitmap_info(bitmap_info* bi)
    {
        m_bitmap_info = bi;
        m_defined = true;
    }
    const char* get_tag_name() override { return "bitmap_character"; }

private:
    bitmap_info* m_bitmap_info = nullptr;
    bool m_defined = false;
};
