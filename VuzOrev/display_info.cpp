/*
 * Folds another placement into this record, composing transforms but overwriting depths and ratio.
 */
#include "VuzOrev/display_info.h"

void display_info::concatenate(const display_info& other)
{
    m_depth = other.m_depth;
    m_cxform.concatenate(other.m_cxform);
    m_matrix.concatenate(other.m_matrix);
    m_ratio = other.m_ratio;
    m_clip_depth = other.m_clip_depth;
}
