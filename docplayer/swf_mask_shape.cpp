/*
 * Builds either kind of mask shape, keeping corners unsorted and holding a count of zero or less
 * as empty.
 */
#include "docplayer/swf_mask_shape.h"

SwfMaskShape::SwfMaskShape(float x1_, float y1_, float x2_, float y2_)
    : x1(x1_), y1(y1_), x2(x2_), y2(y2_), kind(kRectangle)
{
}

SwfMaskShape::SwfMaskShape(const float* src, int components_, int count_)
    : components(components_), count(count_ > 0 ? count_ : 0), kind(kPolygon)
{
    if (count > 0)
        data.assign(src, src + count);
}
