/*
 * Computes an object's position, size, angle and colour at one instant of an animation effect and
 * writes them into the display_info passed in. The BuildClip methods turn p into an offset, a
 * factor or an angle, and the small helpers compose that onto the matrix already there. Nothing is
 * remembered between calls, so each needs the object's resting matrix, not the result of the step
 * before. Effects that fade or flash also replace the colour transform. An unknown direction word
 * leaves the object as it was.
 */
#include <cmath>

#include "docplayer/clip_end_state.h"
#include "docplayer/swf_player_impl.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Moves the object's image by (dx, dy) on the stage, whatever its matrix.
void MoveBy(swf_matrix* m, float dx, float dy)
{
    // The translation is concatenated on the object's side of the matrix, so a stage offset must
    // first be turned into the object's own units. Under a matrix that doubles everything, a stage
    // move of 10 becomes a local move of 5.
    swf_matrix inverse;
    inverse.set_inverse(*m);
    // An offset has no position, so only the linear part of the inverse may act on it; otherwise
    // the object's own placement would be mixed into the move.
    inverse.m_[0][2] = inverse.m_[1][2] = 0;
    swf_point q(dx, dy);
    q.concatenate(inverse);
    m->concatenate_translation(q.m_x, q.m_y);
}

// Multiplies only a and d, keeping the stage point (px, py) in place.
void DiagonalScaleAbout(swf_matrix* m, float s, float px, float py)
{
    // The inverse is taken before scaling, so `local` is the object's point that now lies at (px,
    // py). After scaling, the same point is mapped again and the translation corrected by its
    // drift. This way s = 0 needs no inverse of a collapsed matrix.
    swf_matrix inverse;
    inverse.set_inverse(*m);
    swf_point local(px, py);
    local.concatenate(inverse);
    m->m_[0][0] *= s;
    m->m_[1][1] *= s;
    local.concatenate(*m);
    m->m_[0][2] -= local.m_x - px;
    m->m_[1][2] -= local.m_y - py;
}

// S(sx, sy) x R(theta) about the object's centre.
void ScaleTurnAboutCentre(display_info* info, const SwfEffectArgs& a, float s, double theta)
{
    swf_matrix local = ScaleMatrix(s, s);
    swf_matrix turn;
    // With these signs (1, 0) goes to (cos, -sin). As y grows downwards, a positive theta turns
    // the object counterclockwise.
    turn.m_[0][0] = static_cast<float>(cos(theta));
    turn.m_[0][1] = static_cast<float>(sin(theta));
    turn.m_[1][0] = static_cast<float>(-sin(theta));
    turn.m_[1][1] = static_cast<float>(cos(theta));
    local.concatenate(turn);
    TransformAboutCentre(&info->m_matrix, local, swf_point(a.cx(), a.cy()));
}

void ScaleAbout(display_info* info, float sx, float sy, float px, float py)
{
    TransformAboutCentre(&info->m_matrix, ScaleMatrix(sx, sy), swf_point(px, py));
}

}  // namespace

// The single words name the direction of travel, so "Down" comes from the top. The two-part words
// name the corner the object comes from: "UpRight" starts beyond the right and top edges.
void SwfPlayerImpl::BuildClip_Fly(display_info* info, const SwfEffectArgs& a)
{
    const float rest = 1 - a.p;
    // At p = 0 the box lies just outside: with x0 = 100, x1 = 300 and W = 720, fromLeft is -300
    // and fromRight is 620. At p = 0.5 they are -150 and 310.
    const float fromLeft = -a.x1 * rest, fromRight = (a.W - a.x0) * rest;
    const float fromTop = -a.y1 * rest, fromBottom = (a.H - a.y0) * rest;
    float dx = 0, dy = 0;
    if (a.Is("Down"))
        dy = fromTop;
    else if (a.Is("Up"))
        dy = fromBottom;
    else if (a.Is("Right"))
        dx = fromLeft;
    else if (a.Is("Left"))
        dx = fromRight;
    else if (a.Is("UpRight"))
        dx = fromRight, dy = fromTop;
    else if (a.Is("DownLeft"))
        dx = fromLeft, dy = fromBottom;
    else if (a.Is("DownRight"))
        dx = fromRight, dy = fromBottom;
    else if (a.Is("UpLeft"))
        dx = fromLeft, dy = fromTop;
    else
        return;
    MoveBy(&info->m_matrix, dx, dy);
}

void SwfPlayerImpl::BuildClip_Ascend(display_info* info, const SwfEffectArgs& a)
{
    MoveBy(&info->m_matrix, 0, (a.h() / 3) * (1 - a.p));
    info->m_cxform = OpacityCxform(a.p);
}

void SwfPlayerImpl::BuildClip_Descend(display_info* info, const SwfEffectArgs& a)
{
    MoveBy(&info->m_matrix, 0, -(a.h() / 3) * (1 - a.p));
    info->m_cxform = OpacityCxform(a.p);
}

void SwfPlayerImpl::BuildClip_RiseUp(display_info* info, const SwfEffectArgs& a)
{
    MoveBy(&info->m_matrix, 0, (a.H - a.y0) * (1 - a.p));
}

void SwfPlayerImpl::BuildClip_CenterRevolve(display_info* info, const SwfEffectArgs& a)
{
    // The object follows a half circle round the right side: p = 0 gives (0, 2r), p = 0.5 gives
    // (r, r) and p = 1 gives (0, 0).
    const double r = a.H * 0.25, theta = kPi * (1 - a.p);
    MoveBy(&info->m_matrix, static_cast<float>(r * sin(theta)), static_cast<float>(r * (1 - cos(theta))));
}

void SwfPlayerImpl::BuildClip_ArcUp(display_info* info, const SwfEffectArgs& a)
{
    const double r = 0.1 * a.h() + (a.H - a.y1);
    const float theta = static_cast<float>(kPi * (1 - a.p));
    const float dx = static_cast<float>(r * std::sin(theta)), dy = static_cast<float>(r * (1 - std::cos(theta)));
    const float s = 1 + 3 * (1 - a.p);
    swf_matrix inverse;
    inverse.set_inverse(info->m_matrix);
    inverse.m_[0][2] = inverse.m_[1][2] = 0;
    swf_point q(dx, dy);
    q.concatenate(inverse);
    // Scaled about the registration point, which travels on the arc.
    swf_matrix t = ScaleMatrix(s, s);
    // The arc offset sits in the translation column beside the scale, so s does not multiply it.
    // It is already in the object's units, as in MoveBy.
    t.m_[0][2] = q.m_x;
    t.m_[1][2] = q.m_y;
    info->m_matrix.concatenate(t);
}

void SwfPlayerImpl::BuildClip_Zoom(display_info* info, const SwfEffectArgs& a)
{
    const float rest = 1 - a.p;
    float s = 0;
    float shiftX = 0, shiftY = 0;
    if (a.Is("In")) {
        s = a.p;
    } else if (a.Is("InCenter") || a.Is("OutCenter")) {
        // An exit's "OutCenter" leaves growing into the stage centre.
        s = a.Is("InCenter") ? a.p : 1 + 5 * rest;
        shiftX = (a.W / 2 - a.cx()) * rest, shiftY = (a.H / 2 - a.cy()) * rest;
    } else if (a.Is("InSlightly")) {
        s = 0.5f + 0.5f * a.p;
    } else if (a.Is("Out")) {
        s = 1 + 5 * rest;
    } else if (a.Is("OutBottom") || a.Is("InBottom")) {
        // An exit's "InBottom" shrinks into the middle of the bottom edge.
        s = a.Is("OutBottom") ? 1 + 5 * rest : a.p;
        shiftX = (a.W / 2 - a.cx()) * rest, shiftY = (a.H - a.cy()) * rest;
    } else if (a.Is("OutSlightly")) {
        s = 1 + 0.5f * rest;
    } else {
        return;
    }
    // Scaling holds the box's centre still. The shift is added afterwards, straight to the
    // translation in stage units, so s does not affect it.
    DiagonalScaleAbout(&info->m_matrix, s, a.cx(), a.cy());
    info->m_matrix.m_[0][2] += shiftX;
    info->m_matrix.m_[1][2] += shiftY;
}

void SwfPlayerImpl::BuildClip_FadedZoom(display_info* info, const SwfEffectArgs& a)
{
    BuildClip_Zoom(info, a);
}

void SwfPlayerImpl::BuildClip_Swivel(display_info* info, const SwfEffectArgs& a)
{
    // One and a quarter sine periods: k is 0 at p = 0, 0.4 and 0.8, reaches 1 at 0.2 and -1 at
    // 0.6, where the object shows mirrored, and ends on 1.
    const float k = static_cast<float>(sin(2.5 * kPi * a.p));
    if (a.Is("Horizontal"))
        ScaleAbout(info, k, 1, a.cx(), a.cy());
    else if (a.Is("Vertical"))
        ScaleAbout(info, 1, k, a.cx(), a.cy());
}

void SwfPlayerImpl::BuildClip_FadedSwivel(display_info* info, const SwfEffectArgs& a)
{
    ScaleAbout(info, static_cast<float>(sin(2.5 * kPi * a.p)), 1, a.cx(), a.cy());
    info->m_cxform = OpacityCxform(a.p);
}

void SwfPlayerImpl::BuildClip_Expand(display_info* info, const SwfEffectArgs& a)
{
    ScaleAbout(info, static_cast<float>(sin(kPi / 2 * (0.5 + 0.5 * a.p))), 1, a.cx(), a.cy());
}

void SwfPlayerImpl::BuildClip_Stretch(display_info* info, const SwfEffectArgs& a)
{
    // The fixed line is the edge the growth starts from: "Right" holds x0 and "Up" holds y1.
    const float k = static_cast<float>(sin(kPi / 2 * a.p));
    if (a.Is("Horizontal"))
        ScaleAbout(info, k, 1, a.cx(), a.cy());
    else if (a.Is("Right"))
        ScaleAbout(info, k, 1, a.x0, a.cy());
    else if (a.Is("Left"))
        ScaleAbout(info, k, 1, a.x1, a.cy());
    else if (a.Is("Down"))
        ScaleAbout(info, 1, k, a.cx(), a.y0);
    else if (a.Is("Up"))
        ScaleAbout(info, 1, k, a.cx(), a.y1);
}

void SwfPlayerImpl::BuildClip_Stretchy(display_info* info, const SwfEffectArgs& a)
{
    ScaleAbout(info, 1 + 0.5f * (1 - a.p), 1, a.cx(), a.cy());
}

void SwfPlayerImpl::BuildClip_Spinner(display_info* info, const SwfEffectArgs& a)
{
    ScaleTurnAboutCentre(info, a, a.p, kTwoPi * a.p);
}

void SwfPlayerImpl::BuildClip_GrowAndTurn(display_info* info, const SwfEffectArgs& a)
{
    ScaleTurnAboutCentre(info, a, a.p, kTwoPi * (0.75 + 0.25 * a.p));
}

void SwfPlayerImpl::BuildClip_Pinwheel(display_info* info, const SwfEffectArgs& a)
{
    ScaleTurnAboutCentre(info, a, a.p, 2 * kTwoPi * a.p);
}

void SwfPlayerImpl::BuildClip_Spin(display_info* info, float x0, float y0, float x1, float y1, float start, float,
                                   float end, float p)
{
    // The difference is start - end because positive angles turn counterclockwise here: going from
    // 0 to 90 degrees gives -0.25 turns at p = 1, a clockwise quarter.
    const float turns = ((start - end) / 360) * p;
    SwfEffectArgs a;
    a.x0 = x0, a.y0 = y0, a.x1 = x1, a.y1 = y1;
    ScaleTurnAboutCentre(info, a, 1, turns * kTwoPi);
}

namespace {

// start + (end - start) * p, computed from the larger side as the effects do.
float Towards(float start, float end, float p)
{
    return end < start ? start - (start - end) * p : start + (end - start) * p;
}

}  // namespace

void SwfPlayerImpl::BuildClip_GrowShrink(display_info* info, float x0, float y0, float x1, float y1, float, float,
                                         float startX, float startY, float endX, float endY, float p)
{
    ScaleAbout(info, Towards(startX, endX, p) / 100, Towards(startY, endY, p) / 100, (x0 + x1) / 2, (y0 + y1) / 2);
}

void SwfPlayerImpl::BuildClip_FlashBulb(display_info* info, float x0, float y0, float x1, float y1, float, float,
                                        float startX, float startY, float peakX, float peakY, float r, float g,
                                        float b, float p)
{
    // t climbs from 0 to 0.5 at the middle and falls back, so 2 * t runs 0, 1, 0 and the size
    // returns to where it began.
    const float t = p <= 0.5f ? p : 1 - p;
    const float sx = Towards(startX, peakX, 2 * t) / 100, sy = Towards(startY, peakY, 2 * t) / 100;
    swf_cxform& cx = info->m_cxform;
    // At the peak, half the distance to white is added: r = 55 gives 200 * 0.5 = 100. Alpha gets
    // nothing added.
    const float add[4] = {(255 - r) * t, (255 - g) * t, (255 - b) * t, 0};
    for (int i = 0; i < 4; ++i) {
        cx.m_[i][0] = 1;
        cx.m_[i][1] = add[i];
    }
    ScaleAbout(info, sx, sy, (x0 + x1) / 2, (y0 + y1) / 2);
}
