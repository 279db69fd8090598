/*
 * Builds the clip pieces for effects that uncover an object through bars, cells, frames and moving
 * edges. The methods compute the visible area for the given p from scratch and hand it over as
 * pieces, mostly rectangles given as an x range followed by a y range. Peek is the exception in
 * that it also shifts the object's matrix, using the same rectangle as Wipe. Dissolve and Strips
 * round p down to whole steps and so may have nothing to show early on; they then add a zero
 * piece.
 */
#include <algorithm>
#include <iterator>

#include "docplayer/dissolve_cells.h"
#include "docplayer/swf_player_impl.h"

namespace {

constexpr int kRandomBars = 48;
constexpr int kStripsGrid = 16;
constexpr int kCheckerGrid = 10;
constexpr int kBlinds = 10;

}  // namespace

void SwfPlayerImpl::BuildClip_RandomBars(display_info*, const SwfEffectArgs& a)
{
    const bool horizontal = a.Is("Horizontal");
    if (!horizontal && !a.Is("Vertical"))
        return;
    // With a height of 480 the pitch is 10. At p = 0.8 a plain bar is 8 thick and a marked one 12;
    // marked bars overlap from p = 2/3 on. The last bar, 47, is not marked, so none runs past the
    // object's edge.
    const double pitch = (horizontal ? a.h() : a.w()) / double(kRandomBars);
    for (int i = 0; i < kRandomBars; ++i) {
        // The marked bars grow faster and overlap the next one late on.
        const double extra = (i % 7 == 0 || i % 10 == 0) ? 0.5 * a.p : 0;
        const double from = (horizontal ? a.y0 : a.x0) + i * pitch;
        const double to = from + pitch * (a.p + extra);
        if (horizontal)
            AddPieceZ(a.x0, a.x1, from, to);
        else
            AddPieceZ(from, to, a.y0, a.y1);
    }
}

void SwfPlayerImpl::BuildClip_Plus(display_info*, const SwfEffectArgs& a)
{
    // "In" grows four corner blocks until they meet, leaving a shrinking cross uncovered; "Out"
    // grows the two bars of the cross itself. Half the size is enough because growth comes from
    // two sides.
    const double hx = a.p * double(a.w()) / 2, hy = a.p * double(a.h()) / 2;
    if (a.Is("In")) {
        AddPieceZ(a.x0, a.x0 + hx, a.y0, a.y0 + hy);
        AddPieceZ(a.x1 - hx, a.x1, a.y0, a.y0 + hy);
        AddPieceZ(a.x0, a.x0 + hx, a.y1 - hy, a.y1);
        AddPieceZ(a.x1 - hx, a.x1, a.y1 - hy, a.y1);
    } else if (a.Is("Out")) {
        AddPieceZ(a.cx() - hx, a.cx() + hx, a.y0, a.y1);
        AddPieceZ(a.x0, a.x1, a.cy() - hy, a.cy() + hy);
    }
}

void SwfPlayerImpl::BuildClip_Dissolve(display_info*, const SwfEffectArgs& a)
{
    const double cw = a.w() / double(kDissolveGroupSize), ch = a.h() / double(kDissolveGroupSize);
    // The limit keeps i + 1 within the table, whose entry 0 is not read. All passes so far are
    // added again, so the result depends on p alone.
    const int passes = std::min(static_cast<int>(16 * a.p), kDissolveGroups - 1);
    for (int i = 0; i < passes; ++i) {
        for (int v : kDissolveCells[i + 1]) {
            // Cells are numbered row by row, so the quotient is the row and the remainder the
            // column.
            const int row = v / kDissolveGroupSize, column = v % kDissolveGroupSize;
            if (column % 2 == row % 2)
                AddPieceZ(a.x0 + column * cw, a.x0 + column * cw + cw, a.y0 + row * ch, a.y0 + row * ch + ch);
        }
    }
    if (m_clipMasks.empty())
        AddZeroPiece(a.x0, a.y0);
}

void SwfPlayerImpl::BuildClip_Strips(display_info*, const SwfEffectArgs& a)
{
    const double cw = a.w() / double(kStripsGrid), ch = a.h() / double(kStripsGrid);
    // d runs from 0 to 30, so the 32 reached at p = 1 takes in every cell. At p = 0.25, t is 8 and
    // the diagonals with d from 0 to 7 show.
    const int t = 2 * static_cast<int>(16 * a.p);
    const int last = kStripsGrid - 1;
    for (int i = 0; i < kStripsGrid; ++i) {
        for (int j = 0; j < kStripsGrid; ++j) {
            // d is the cell's distance from the corner where the sweep starts. As i counts rows
            // from the bottom, "UpRight" has d = 0 at the bottom left and "DownLeft" at the top
            // right.
            int d = 0;
            if (a.Is("DownLeft"))
                d = 2 * last - j - i;
            else if (a.Is("DownRight"))
                d = j + last - i;
            else if (a.Is("UpLeft"))
                d = last - j + i;
            else if (a.Is("UpRight"))
                d = j + i;
            else
                continue;
            // last - i turns the row counted from the bottom into a distance from the top edge.
            if (d < t)
                AddPieceZ(a.x0 + j * cw, a.x0 + j * cw + cw, a.y0 + (last - i) * ch, a.y0 + (kStripsGrid - i) * ch);
        }
    }
    if (m_clipMasks.empty())
        AddZeroPiece(a.x0, a.y0);
}

void SwfPlayerImpl::BuildClip_Checkerboard(display_info*, const SwfEffectArgs& a)
{
    const bool horizontal = a.Is("Horizontal");
    if (!horizontal && !a.Is("Vertical"))
        return;
    const double cw = a.w() / double(kCheckerGrid), ch = a.h() / double(kCheckerGrid);
    for (int i = 0; i < kCheckerGrid; ++i) {
        for (int j = 0; j < kCheckerGrid; ++j) {
            const double xa = a.x0 + j * cw, ya = a.y0 + i * ch;
            const bool growing = j % 2 == i % 2;
            const double width = growing && horizontal ? cw * a.p : cw;
            const double height = growing && !horizontal ? ch * a.p : ch;
            AddPieceZ(xa, xa + width, ya, ya + height);
        }
    }
}

void SwfPlayerImpl::BuildClip_Box(display_info*, const SwfEffectArgs& a)
{
    if (a.Is("In")) {
        // The inner rectangle closes in from all sides: with a width of 200 and p = 0.5 it is
        // inset by 50 left and right, and at p = 1 it has shrunk to the centre.
        const double xa = a.x0 + a.p * double(a.w()) / 2, xb = a.x1 - a.p * double(a.w()) / 2;
        const double ya = a.y0 + a.p * double(a.h()) / 2, yb = a.y1 - a.p * double(a.h()) / 2;
        // Outer and inner corners alternate so that the strip fills only the frame between them;
        // the first pair is repeated at the end to close it.
        const double frame[] = {a.x0, a.y0, xa, ya, a.x0, a.y1, xa, yb, a.x1, a.y1,
                                xb,   yb,   a.x1, a.y0, xb, ya, a.x0, a.y0, xa, ya};
        AddPiece(std::vector<float>(std::begin(frame), std::end(frame)));
    } else if (a.Is("Out")) {
        const double mx = (1.0 - a.p) * a.w() / 2, my = (1.0 - a.p) * a.h() / 2;
        AddPieceZ(a.x0 + mx, a.x1 - mx, a.y0 + my, a.y1 - my);
    }
}

void SwfPlayerImpl::BuildClip_Blinds(display_info*, const SwfEffectArgs& a)
{
    if (a.Is("Vertical")) {
        // "Vertical" puts upright slats side by side, which open from their left edges: a width of
        // 300 makes slats of 30, of which 15 show at p = 0.5. "Horizontal" slats open from the
        // top.
        const double cw = a.w() / double(kBlinds);
        for (int i = 0; i < kBlinds; ++i)
            AddPieceZ(a.x0 + i * cw, a.x0 + i * cw + cw * a.p, a.y0, a.y1);
    } else if (a.Is("Horizontal")) {
        const double ch = a.h() / double(kBlinds);
        for (int i = 0; i < kBlinds; ++i)
            AddPieceN(a.x0, a.x1, a.y0 + i * ch, a.y0 + i * ch + ch * a.p);
    }
}

void SwfPlayerImpl::BuildClip_Split(display_info*, const SwfEffectArgs& a)
{
    // Two halves move at once, so either covers at most half the object. The "In" words start at
    // the outer edges and meet in the middle, the "Out" words start in the middle.
    const double hx = a.p * double(a.w()) / 2, hy = a.p * double(a.h()) / 2;
    if (a.Is("HorizontalIn")) {
        AddPieceZ(a.x0, a.x1, a.y0, a.y0 + hy);
        AddPieceZ(a.x0, a.x1, a.y1 - hy, a.y1);
    } else if (a.Is("HorizontalOut")) {
        AddPieceZ(a.x0, a.x1, a.cy() - hy, a.cy());
        AddPieceZ(a.x0, a.x1, a.cy(), a.cy() + hy);
    } else if (a.Is("VerticalIn")) {
        AddPieceN(a.x0, a.x0 + hx, a.y0, a.y1);
        AddPieceN(a.x1 - hx, a.x1, a.y0, a.y1);
    } else if (a.Is("VerticalOut")) {
        AddPieceN(a.cx() - hx, a.cx(), a.y0, a.y1);
        AddPieceN(a.cx(), a.cx() + hx, a.y0, a.y1);
    }
}

namespace {

// The rectangle a wipe towards `direction` shows at p; false for other words.
bool WipeRect(const SwfEffectArgs& a, double* xa, double* xb, double* ya, double* yb)
{
    // The word names where the moving edge travels, so "Up" uncovers from the bottom by lowering
    // ya from y1 to y0. The outputs hold the full rectangle even when the result is false, so
    // callers have to test the result.
    const double hidden = 1.0 - a.p;
    *xa = a.x0, *xb = a.x1, *ya = a.y0, *yb = a.y1;
    if (a.Is("Up"))
        *ya = a.y0 + hidden * a.h();
    else if (a.Is("Down"))
        *yb = a.y1 - hidden * a.h();
    else if (a.Is("Left"))
        *xa = a.x0 + hidden * a.w();
    else if (a.Is("Right"))
        *xb = a.x1 - hidden * a.w();
    else
        return false;
    return true;
}

}  // namespace

void SwfPlayerImpl::BuildClip_Wipe(display_info*, const SwfEffectArgs& a)
{
    double xa, xb, ya, yb;
    if (WipeRect(a, &xa, &xb, &ya, &yb))
        AddPieceZ(xa, xb, ya, yb);
}

void SwfPlayerImpl::BuildClip_Peek(display_info* info, const SwfEffectArgs& a)
{
    double xa, xb, ya, yb;
    if (!WipeRect(a, &xa, &xb, &ya, &yb))
        return;
    AddPieceZ(xa, xb, ya, yb);
    const float hidden = 1 - a.p;
    // The picture moves along with the edge of its window. For "Left" with a width of 200 and p =
    // 0.25, the window is the rightmost 50 and the object is shifted right by 150, so its own left
    // 50 shows there. WipeRect has ruled out other words, so the final else can only be "Down".
    if (a.Is("Left"))
        info->m_matrix.m_[0][2] += a.w() * hidden;
    else if (a.Is("Right"))
        info->m_matrix.m_[0][2] -= a.w() * hidden;
    else if (a.Is("Up"))
        info->m_matrix.m_[1][2] += a.h() * hidden;
    else
        info->m_matrix.m_[1][2] -= a.h() * hidden;
}
