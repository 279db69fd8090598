#include "VuzOrev/bitmap_info.h"

#include "VuzOrev/vz_image.h"

bitmap_info::~bitmap_info()
{
    free_pixels(m_pixels);
}
