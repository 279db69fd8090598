// What a finished clip effect leaves behind on its object, shared by the
// per-step display and by the base states of later clips on one object:
// turns and scales about a region centre, and the colour effects' colour
// transforms.
#pragma once

#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/swf_point.h"

class SwfPlayerClip;

// The turn of a "Spin" by `degrees` (clockwise on the stage, y down).
swf_matrix RotationMatrix(float degrees);
swf_matrix ScaleMatrix(float sx, float sy);

// How far the point that m puts at centre moves when `by` is applied first:
// (centre through the inverse of m, then through m x by) - centre.
swf_point CentreShift(const swf_matrix& m, const swf_matrix& by, const swf_point& centre);

// m := m x by, translated back so that centre stays where it was.
void TransformAboutCentre(swf_matrix* m, const swf_matrix& by, const swf_point& centre);

// The colour transform a finished colour effect ("Lighten", "Darken",
// "ComplementaryColor", "ComplementaryColor2", "Desaturate",
// "ContrastingColor") leaves; false when its clip names no usable colour or
// the type is no colour effect.
bool ColourEndState(const SwfPlayerClip& clip, swf_cxform* cxform);

// Multiply (1, 1, 1, alpha), add nothing.
swf_cxform OpacityCxform(float alpha);
