/*
 * Sets the colour transform of a clip's display info for the effects that change only opacity or
 * colour. SelectClipBuilder calls one of these per step with the progress p, and each works out
 * its result from p alone, without memory of earlier steps. The tint effects leave the transform
 * alone for a black or white colour.
 */
#include "docplayer/clip_end_state.h"
#include "docplayer/swf_player_impl.h"

void SwfPlayerImpl::BuildClip_Flash(display_info* info, const SwfEffectArgs& a)
{
    // Hidden in the first half, shown from the middle on (and for NaN).
    info->m_cxform = OpacityCxform(a.p < 0.5f ? 0.0f : 1.0f);
}

void SwfPlayerImpl::BuildClip_Appear(display_info* info, const SwfEffectArgs& a)
{
    // Starts almost opaque: p = 0 gives 0.9, p = 0.5 gives 0.95.
    info->m_cxform = OpacityCxform(static_cast<float>(0.9 + 0.1 * a.p));
}

void SwfPlayerImpl::BuildClip_Fade(display_info* info, const SwfEffectArgs& a)
{
    info->m_cxform = OpacityCxform(a.p);
}

void SwfPlayerImpl::BuildClip_Transparency(display_info* info, float opacity, float, float, float, float)
{
    // The opacity holds from the first step on; progress plays no part.
    info->m_cxform = OpacityCxform(opacity);
}

namespace {

bool TintsNothing(float r, float g, float b)
{
    return (r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255);
}

// Multiply 1 on every channel and the given red, green and blue add terms.
void SetTint(display_info* info, double red, double green, double blue)
{
    const double add[4] = {red, green, blue, 0};
    // Overwrites all four rows, so an opacity or tint already in the transform is replaced, not
    // combined.
    for (int i = 0; i < 4; ++i) {
        info->m_cxform.m_[i][0] = 1;
        info->m_cxform.m_[i][1] = static_cast<float>(add[i]);
    }
}

}  // namespace

void SwfPlayerImpl::BuildClip_Lighten(display_info* info, float r, float g, float b, float p)
{
    if (!TintsNothing(r, g, b))
        SetTint(info, (255 - r) * 0.5f * p, (255 - g) * 0.5f * p, (255 - b) * 0.5f * p);
}

void SwfPlayerImpl::BuildClip_Darken(display_info* info, float r, float g, float b, float p)
{
    if (TintsNothing(r, g, b))
        return;
    // Multiplies by 0.75 at p = 0.5 and by 0.5 at p = 1; alpha stays at 1. The colour matters only
    // for the black or white test.
    const float mult[4] = {1 - 0.5f * p, 1 - 0.5f * p, 1 - 0.5f * p, 1};
    for (int i = 0; i < 4; ++i) {
        info->m_cxform.m_[i][0] = mult[i];
        info->m_cxform.m_[i][1] = 0;
    }
}

void SwfPlayerImpl::BuildClip_ComplementaryColor(display_info* info, float r, float g, float b, float p)
{
    // At p = 1 these are the add terms ColourEndState gives, so the finished clip does not jump.
    if (!TintsNothing(r, g, b))
        SetTint(info, (b - r) * p, (r - g) * p, (g - b) * p);
}

void SwfPlayerImpl::BuildClip_Desaturate(display_info* info, float r, float g, float b, float p)
{
    const float m = (r + g + b) / 3;
    if (!TintsNothing(r, g, b))
        SetTint(info, (m - r) * p, (m - g) * p, (m - b) * p);
}

namespace {

// The first half rotates the colour's channels; the second half moves on
// towards `last` (add terms reached at p = 1).
void SetTwoPhaseTint(display_info* info, float r, float g, float b, float p, const double (&last)[3])
{
    if (TintsNothing(r, g, b))
        return;
    // Both formulas give the full rotation at p = 0.5, so the halves join. With r = 200, g = 100,
    // b = 50 and ComplementaryColor2, red's add term is -75 at p = 0.25, -150 at 0.5, -125 at 0.75
    // and -100 at 1.
    if (p <= 0.5f) {
        SetTint(info, (b - r) * 2 * p, (r - g) * 2 * p, (g - b) * 2 * p);
        return;
    }
    const double late = 2 * (p - 0.5);
    const double half[3] = {b - r, r - g, g - b};
    SetTint(info, half[0] + (last[0] - half[0]) * late, half[1] + (last[1] - half[1]) * late,
            half[2] + (last[2] - half[2]) * late);
}

}  // namespace

void SwfPlayerImpl::BuildClip_ComplementaryColor2(display_info* info, float r, float g, float b, float p)
{
    const double last[3] = {g - r, b - g, r - b};
    SetTwoPhaseTint(info, r, g, b, p, last);
}

void SwfPlayerImpl::BuildClip_ContrastingColor(display_info* info, float r, float g, float b, float p)
{
    const double last[3] = {255.0 - 2 * r, 255.0 - 2 * g, 255.0 - 2 * b};
    SetTwoPhaseTint(info, r, g, b, p, last);
}
