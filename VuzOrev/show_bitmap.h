// The control tag a bitmap definition adds to its frame: from that frame on,
// the bitmap fills of its id draw its bitmap. So a page that defines one id
// again frame after frame (a video written as one picture a frame) shows
// each frame's own picture, playing forward or seeking back, while the file
// is read whole at load.
#pragma once

#include "VuzOrev/execute_tag.h"

class bitmap_character;
class bitmap_info;

class show_bitmap : public execute_tag
{
public:
    // Neither is owned: both belong to the engine context's sets.
    show_bitmap(bitmap_character* fill_character, bitmap_info* bi)
        : m_fill_character(fill_character), m_bitmap_info(bi)
    {
    }

    void execute(movie* m) override;
    void execute_state(movie* m) override { execute(m); }
    const char* get_tag_name() override { return "show_bitmap"; }

private:
    bitmap_character* m_fill_character;
    bitmap_info* m_bitmap_info;
};
