// Chains the trapezoids of one fill style into triangle strips: a trapezoid
// whose top edge is the bottom edge of a strip continues that strip, and at
// the end all strips are joined into one through degenerate triangles, so a
// whole style draws with one call. Lives for one mesh set's construction;
// one thread.
#pragma once

#include <vector>

#include "VuzOrev/swf_point.h"

class shape_mesh_set;

class shape_tri_stripper
{
public:
    // Corners top-left, top-right, bottom-left, bottom-right.
    void add_trapezoid(const swf_point& l0, const swf_point& r0, const swf_point& l1, const swf_point& r1);
    // Hands the joined strip to m as the mesh of style.
    void flush(shape_mesh_set* m, int style) const;

private:
    std::vector<std::vector<swf_point>> m_strips;
    // Where the search for a continuing strip starts (after this one).
    int m_last_strip_used = -1;
};
