#include "VuzOrev/bitmap_info.h"

bitmap_info::~bitmap_info()
{
    delete[] m_pixels;
}
