// One mask shape in stage twips: an axis-aligned rectangle (a transition
// cover) or a triangle strip of `components` floats a vertex (a cover or a
// clip mask piece). A list of shapes owns them; shapes move into it.
#pragma once

#include <vector>

class SwfMaskShape
{
public:
    enum Kind
    {
        kPolygon = 0,
        kRectangle = 1,
    };

    // Corners in either order.
    SwfMaskShape(float x1, float y1, float x2, float y2);
    // Copies the first count floats of src.
    SwfMaskShape(const float* src, int components, int count);

    SwfMaskShape(SwfMaskShape&&) = default;
    SwfMaskShape& operator=(SwfMaskShape&&) = default;
    SwfMaskShape(const SwfMaskShape&) = delete;
    SwfMaskShape& operator=(const SwfMaskShape&) = delete;

    std::vector<float> data;
    int components = 0;
    int count = 0;
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    int kind = kPolygon;
};
