// The placement state of one named object, as the document player reads and
// writes it through the named-layer operations.
#pragma once

#include <cstdint>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"

class movie;

class display_info
{
public:
    // Takes other's depth, ratio and clip depth, and concatenates other's
    // colour transform and matrix to this record's (other's apply first);
    // owner and colour stay.
    void concatenate(const display_info& other);

    movie* m_owner = nullptr;
    int m_depth = 0;
    swf_cxform m_cxform;
    swf_matrix m_matrix;
    float m_ratio = 0;
    uint16_t m_clip_depth = 0;
    swf_color m_color;
};
