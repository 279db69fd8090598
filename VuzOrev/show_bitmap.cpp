/*
 * Executing the tag gives the fill character this tag's bitmap.
 */
#include "VuzOrev/show_bitmap.h"

#include "VuzOrev/bitmap_character.h"

void show_bitmap::execute(movie*)
{
    m_fill_character->set_bitmap_info(m_bitmap_info);
}
