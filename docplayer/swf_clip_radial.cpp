/*
 * Builds the clip pieces for effects that open around the object's centre: a pair of hands
 * sweeping down both sides, a diamond, an ellipse and a spoked wheel. The methods turn p into
 * outline points and pass them to AddPiece, leaving the object's matrix alone. Points are listed
 * in strip order, where three consecutive ones form a triangle, so their order matters as much as
 * their values.
 */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "docplayer/swf_player_impl.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kWedgeGroups = 16;
constexpr int kCircleSteps = 36;
constexpr int kWheelSlices = 48;
constexpr int kMaxSpokes = 8;

void AddGroup(std::vector<float>* fan, float cx, float cy, float ax, float ay, float bx, float by)
{
    fan->insert(fan->end(), {cx, cy, ax, ay, bx, by, cx, cy});
}

}  // namespace

void SwfPlayerImpl::BuildClip_Wedge(display_info*, const SwfEffectArgs& a)
{
    // An exit sweeps from the bottom edge.
    const float y0 = a.isExit ? a.y1 : a.y0;
    // Swapping the edges makes dy negative on an exit, so the same loops run upwards.
    const float y1 = a.isExit ? a.y0 : a.y1;
    const float dx = static_cast<float>(a.w() / 8.0), dy = static_cast<float>((y1 - y0) / 8.0);
    const float cx = a.cx(), cy = a.cy();
    const int m = static_cast<int>(32 * a.p);
    if (m <= 0) {
        AddZeroPiece(a.x0, a.y0);
        return;
    }
    // Both hands follow the outline in 16 groups: 4 along the starting edge, 8 along the side and
    // 4 back to the middle of the far edge.
    std::vector<float> left, right;
    for (int k = 1; k <= 4; ++k) {
        AddGroup(&left, cx, cy, cx, y0, cx - k * dx, y0);
        AddGroup(&right, cx, cy, cx, y0, cx + k * dx, y0);
    }
    for (int k = 1; k <= 8; ++k) {
        AddGroup(&left, cx, cy, a.x0, y0, a.x0, y0 + k * dy);
        AddGroup(&right, cx, cy, a.x1, y0, a.x1, y0 + k * dy);
    }
    for (int k = 1; k <= 4; ++k) {
        AddGroup(&left, cx, cy, a.x0, y1, a.x0 + k * dx, y1);
        AddGroup(&right, cx, cy, a.x1, y1, a.x1 - k * dx, y1);
    }
    // Four numbers are two points, or half a group, so 32 steps use up all 16 * 8 numbers. At p =
    // 0.5, m is 16 and 64 numbers stay: the starting edge and half of the side.
    const size_t kept = static_cast<size_t>(std::min(4 * m, kWedgeGroups * 8));
    left.resize(kept);
    right.resize(kept);
    AddPiece(left);
    AddPiece(right);
}

void SwfPlayerImpl::BuildClip_Diamond(display_info*, const SwfEffectArgs& a)
{
    const double w = a.w(), h = a.h(), cx = a.cx(), cy = a.cy();
    if (a.Is("In")) {
        // A frame between the doubled rectangle and a shrinking diamond.
        const double X0 = a.x0 - w / 2, X1 = a.x1 + w / 2, Y0 = a.y0 - h / 2, Y1 = a.y1 + h / 2;
        // Doubling the rectangle makes the diamond hole pass through the object's corners at p =
        // 0, so nothing shows yet. At p = 1 its four vertices meet in the centre.
        const double l = X0 + a.p * w, r = X1 - a.p * w, t = Y0 + a.p * h, b = Y1 - a.p * h;
        const double strip[] = {X0, Y0, l, cy, X0, Y1, cx, b, X1, Y1, r, cy, X1, Y0, cx, t, X0, Y0, l, cy};
        AddPiece(std::vector<float>(std::begin(strip), std::end(strip)));
    } else if (a.Is("Out")) {
        // The half axes equal w and h at p = 0.5, which is already enough to reach the object's
        // corners.
        const double rx = 2 * w * a.p, ry = 2 * h * a.p;
        const double strip[] = {cx - rx, cy, cx, cy - ry, cx + rx, cy, cx, cy + ry, cx - rx, cy};
        AddPiece(std::vector<float>(std::begin(strip), std::end(strip)));
    }
}

void SwfPlayerImpl::BuildClip_Circle(display_info*, const SwfEffectArgs& a)
{
    const bool in = a.Is("In");
    if (!in && !a.Is("Out"))
        return;
    const double w = a.w(), h = a.h(), cx = a.cx(), cy = a.cy();
    const double X0 = a.x0 - w / 2, X1 = a.x1 + w / 2, Y0 = a.y0 - h / 2, Y1 = a.y1 + h / 2;
    // For "In" this is the size of the hole, so it shrinks; for "Out" it is the size of the
    // visible ellipse.
    const double scale = in ? 1.0 - a.p : a.p;
    const double rx = scale * w, ry = scale * h;
    std::vector<float> strip;
    // The last step repeats the direction of the first to close the ring.
    for (int j = 0; j <= kCircleSteps; ++j) {
        const double theta = 2 * kPi * j / kCircleSteps;
        double ox = cx, oy = cy;
        if (in) {
            // The corner of the doubled rectangle in the angle's quadrant.
            if (j <= 9 || j == kCircleSteps)
                ox = X1, oy = Y0;
            else if (j <= 17)
                ox = X0, oy = Y0;
            else if (j <= 26)
                ox = X0, oy = Y1;
            else
                ox = X1, oy = Y1;
        }
        strip.push_back(static_cast<float>(ox));
        strip.push_back(static_cast<float>(oy));
        strip.push_back(static_cast<float>(cx + rx * cos(theta)));
        strip.push_back(static_cast<float>(cy - ry * sin(theta)));
    }
    AddPiece(strip);
}

void SwfPlayerImpl::BuildClip_Wheel(display_info*, const SwfEffectArgs& a)
{
    // Spoke counts from the description are kept to 1 ... 8.
    const int n = std::max(1, std::min(a.spokes, kMaxSpokes));
    const float radius = std::sqrt(a.w() * a.w() + a.h() * a.h()) / 2;
    const float cx = a.cx(), cy = a.cy();
    const float sector = static_cast<float>(2 * kPi / n);
    // Integer division: 5 spokes get 9 slices each. `step` divides the sector by the same count,
    // so the slices still fill it.
    const int slices = kWheelSlices / n;
    const int shown = static_cast<int>(a.p * slices);
    const float step = (sector / slices) * (a.isExit ? -1.0f : 1.0f);
    auto at = [&](float phi, std::vector<float>* piece) {
        piece->push_back(cx + radius * std::cos(phi));
        piece->push_back(cy + radius * std::sin(phi));
    };
    for (int i = 0; i < n; ++i) {
        // With y growing downwards, -pi/2 makes the first spoke point straight up.
        const float start = sector * i - static_cast<float>(kPi / 2);
        for (int j = 0; j < shown && j < slices; ++j) {
            const float theta = start + step * j;
            std::vector<float> piece;
            // Rim, middle of the rim, centre, rim: read as a strip, this gives two triangles
            // sharing the edge between middle and centre.
            at(theta, &piece);
            at(theta + step / 2, &piece);
            piece.insert(piece.end(), {cx, cy});
            at(theta + step, &piece);
            AddPiece(piece);
        }
    }
    if (m_clipMasks.empty())
        AddZeroPiece(a.x0, a.y0);
}
