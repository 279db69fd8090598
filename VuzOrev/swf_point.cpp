/*
 * Transforms a point in place by passing it through the matrix.
 */
#include "VuzOrev/swf_point.h"

#include "VuzOrev/swf_matrix.h"

void swf_point::concatenate(const swf_matrix& m)
{
    // Source and result are the same point, so transform must read both coordinates before it
    // writes either.
    m.transform(this, *this);
}
