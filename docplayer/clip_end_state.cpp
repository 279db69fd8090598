/*
 * Computes the matrices and colour transforms that clip effects apply. The matrix helpers build a
 * turn or a scale and fold it into an existing matrix without moving a chosen centre.
 * ColourEndState picks a usable colour from the clip and turns it into add or multiply terms
 * according to the effect's type.
 */
#include "docplayer/clip_end_state.h"

#include <cmath>

#include "docplayer/swf_player_clip.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// ForeColor unless it is black or white; else FontColor unless it is black,
// white or unset.
bool EffectColour(const SwfPlayerClip& clip, SwfClipColor* colour)
{
    // An unset ForeColor ends the search, even if FontColor would be usable.
    if (clip.ForeColor.IsUnset())
        return false;
    if (!clip.ForeColor.IsBlack() && !clip.ForeColor.IsWhite()) {
        *colour = clip.ForeColor;
        return true;
    }
    const SwfClipColor& font = clip.FontColor;
    if (font.IsBlack() || font.IsWhite() || font.IsUnset())
        return false;
    *colour = font;
    return true;
}

void SetCxform(swf_cxform* cx, float mr, float mg, float mb, float ma, float ar, float ag, float ab)
{
    // Row order is red, green, blue, alpha; column 0 multiplies and column 1 adds. Alpha never
    // gets an add term.
    const float mult[4] = {mr, mg, mb, ma};
    const float add[4] = {ar, ag, ab, 0};
    for (int i = 0; i < 4; ++i) {
        cx->m_[i][0] = mult[i];
        cx->m_[i][1] = add[i];
    }
}

}  // namespace

swf_matrix RotationMatrix(float degrees)
{
    // The sign is turned round: 90 degrees gives m_[0][1] = -1 and m_[1][0] = 1, which takes the x
    // axis to +y, downwards on the stage.
    const double a = ((0 - degrees) / 360.0) * kTwoPi;
    swf_matrix m;
    m.m_[0][0] = static_cast<float>(cos(a));
    m.m_[0][1] = static_cast<float>(sin(a));
    m.m_[1][0] = static_cast<float>(-sin(a));
    m.m_[1][1] = static_cast<float>(cos(a));
    return m;
}

swf_matrix ScaleMatrix(float sx, float sy)
{
    swf_matrix m;
    m.m_[0][0] = sx;
    m.m_[1][1] = sy;
    return m;
}

swf_point CentreShift(const swf_matrix& m, const swf_matrix& by, const swf_point& centre)
{
    swf_matrix inverse;
    inverse.set_inverse(m);
    swf_point local = centre;
    local.concatenate(inverse);
    swf_matrix moved = m;
    moved.concatenate(by);
    local.concatenate(moved);
    return swf_point(local.m_x - centre.m_x, local.m_y - centre.m_y);
}

void TransformAboutCentre(swf_matrix* m, const swf_matrix& by, const swf_point& centre)
{
    // Must be taken before m changes. Doubling an identity matrix about (100, 50) sends the centre
    // to (200, 100), so (100, 50) is subtracted from the translation.
    const swf_point shift = CentreShift(*m, by, centre);
    m->concatenate(by);
    m->m_[0][2] -= shift.m_x;
    m->m_[1][2] -= shift.m_y;
}

bool ColourEndState(const SwfPlayerClip& clip, swf_cxform* cxform)
{
    SwfClipColor c;
    // On false cxform is left as the caller had it.
    if (!EffectColour(clip, &c))
        return false;
    const std::string& type = clip.Type;
    if (type == "Lighten") {
        SetCxform(cxform, 1, 1, 1, 1, (255 - c.r) * 0.5f, (255 - c.g) * 0.5f, (255 - c.b) * 0.5f);
    } else if (type == "ComplementaryColor") {
        // Rotates the effect colour's channels: (200, 100, 50) plus (-150, 100, 50) is (50, 200,
        // 100).
        SetCxform(cxform, 1, 1, 1, 1, c.b - c.r, c.r - c.g, c.g - c.b);
    } else if (type == "ComplementaryColor2") {
        SetCxform(cxform, 1, 1, 1, 1, c.g - c.r, c.b - c.g, c.r - c.b);
    } else if (type == "Desaturate") {
        const float m = (c.g + c.b + c.r) / 3;
        SetCxform(cxform, 1, 1, 1, 1, m - c.r, m - c.g, m - c.b);
    } else if (type == "ContrastingColor") {
        // Adding 255 - 2 * r to r gives 255 - r, the inverted channel.
        SetCxform(cxform, 1, 1, 1, 1, 255 - 2 * c.r, 255 - 2 * c.g, 255 - 2 * c.b);
    } else if (type == "Darken") {
        SetCxform(cxform, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0);
    } else {
        return false;
    }
    return true;
}

swf_cxform OpacityCxform(float alpha)
{
    swf_cxform cx;
    SetCxform(&cx, 1, 1, 1, alpha, 0, 0, 0);
    return cx;
}
