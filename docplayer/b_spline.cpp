/*
 * Replaces a polyline by points on its B-spline curve, either one new point for each old one or a
 * denser run. The public methods check the sizes, have Extended build a separate control polygon,
 * and evaluate it span by span through S2 or S3. Since that polygon is a copy, results can go back
 * into points while later spans are still being computed.
 */
#include "docplayer/b_spline.h"

namespace {

// Mirrors next through end, so end is the midpoint of next and the result: end (0, 0) with next
// (2, 3) gives (-2, -3).
tagPosition Reflect(const tagPosition& end, const tagPosition& next)
{
    return tagPosition(2 * end.x - next.x, 2 * end.y - next.y);
}

}  // namespace

std::vector<tagPosition> CBSpline::Extended(const std::vector<tagPosition>& points, bool cubic)
{
    const size_t n = points.size();
    if (!cubic) {
        std::vector<tagPosition> c = points;
        // The quadratic curve starts at (c[0] + c[1]) / 2, which is now (2 * P0 - P1 + P1) / 2 =
        // P0. Callers pass at least three points; with two, the next line would read the end just
        // replaced.
        c[0] = Reflect(c[0], c[1]);
        c[n - 1] = Reflect(c[n - 1], c[n - 2]);
        return c;
    }
    std::vector<tagPosition> c(n + 2);
    for (size_t i = 0; i < n; ++i)
        c[i + 1] = points[i];
    // The cubic keeps both ends and adds a point beyond each, so that (c[0] + 4 * c[1] + c[2]) / 6
    // comes to P0.
    c[0] = Reflect(c[1], c[2]);
    c[n + 1] = Reflect(c[n], c[n - 1]);
    return c;
}

tagPosition CBSpline::S2(const std::vector<tagPosition>& c, size_t s, double t) const
{
    const double a = F02(t), b = F12(t), d = F22(t);
    return tagPosition(a * c[s].x + b * c[s + 1].x + d * c[s + 2].x, a * c[s].y + b * c[s + 1].y + d * c[s + 2].y);
}

tagPosition CBSpline::S3(const std::vector<tagPosition>& c, size_t s, double t) const
{
    const double a = F03(t), b = F13(t), d = F23(t), e = F33(t);
    return tagPosition(a * c[s].x + b * c[s + 1].x + d * c[s + 2].x + e * c[s + 3].x,
                       a * c[s].y + b * c[s + 1].y + d * c[s + 2].y + e * c[s + 3].y);
}

bool CBSpline::CountsFit(const std::vector<tagPosition>& points, const std::vector<int>& counts, size_t* total)
{
    if (counts.size() + 1 != points.size())
        return false;
    *total = 0;
    for (int count : counts) {
        // On failure total may hold a partial sum or be untouched, so callers use it only after
        // true.
        if (count < 0)
            return false;
        *total += static_cast<size_t>(count);
    }
    return true;
}

void CBSpline::ThreeOrderBSplineSmooth(std::vector<tagPosition>& points) const
{
    // Two points are their own curve: the reflection needs a neighbour.
    if (points.size() < 2)
        return;
    const std::vector<tagPosition> c = Extended(points, true);
    // An inner point becomes (previous + 4 * own + next) / 6: heights 0, 6, 0 give 4 in the
    // middle. The last point is not written, as the curve ends on it.
    for (size_t s = 0; s + 1 < points.size(); ++s)
        points[s] = S3(c, s, 0);
}

void CBSpline::ThreeOrderBSplineInterpolatePt(std::vector<tagPosition>& points, const std::vector<int>& counts) const
{
    size_t total = 0;
    if (points.size() < 2 || !CountsFit(points, counts, &total))
        return;
    const std::vector<tagPosition> c = Extended(points, true);
    const size_t n = points.size();
    std::vector<tagPosition> dense;
    dense.reserve(n + total);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double h = 1.0 / (counts[i] + 1);
        // Stops short of t = 1, which is t = 0 of the next span and would be a duplicate. A count
        // of 1 gives t = 0 and 0.5.
        for (int j = 0; j <= counts[i]; ++j)
            dense.push_back(S3(c, i, j * h));
    }
    dense.push_back(S3(c, n - 2, 1));
    points.swap(dense);
}

void CBSpline::TwoOrderBSplineSmooth(std::vector<tagPosition>& points) const
{
    const size_t n = points.size();
    if (n < 3)
        return;
    const std::vector<tagPosition> c = Extended(points, false);
    for (size_t s = 0; s + 2 < n; ++s) {
        // With three points the only span comes here, and the last point keeps its value, which is
        // already the curve's end.
        if (s == 0) {
            points[0] = S2(c, 0, 0);
            points[1] = S2(c, 0, 0.5);
        } else if (s == n - 3) {
            points[s + 1] = S2(c, s, 0.5);
            points[s + 2] = S2(c, s, 1);
        } else {
            points[s + 1] = S2(c, s, 0.5);
        }
    }
}

void CBSpline::TwoOrderBSplineInterpolatePt(std::vector<tagPosition>& points, const std::vector<int>& counts) const
{
    size_t total = 0;
    if (points.size() < 3 || !CountsFit(points, counts, &total))
        return;
    const size_t n = points.size();
    const std::vector<tagPosition> ctrl = Extended(points, false);
    std::vector<tagPosition> dense;
    dense.reserve(n + total);
    for (size_t i = 0; i + 1 < n; ++i) {
        const int c = counts[i];
        if (i == 0) {
            for (int j = 0; j <= c; ++j)
                dense.push_back(S2(ctrl, 0, j * 0.5 / (c + 1)));
        } else if (i == n - 2) {
            // Runs to c + 1 to include t = 1, the end of the curve.
            for (int j = 0; j <= c + 1; ++j)
                dense.push_back(S2(ctrl, n - 3, 0.5 + j * 0.5 / (c + 1)));
        } else if (c == 0) {
            dense.push_back(S2(ctrl, i - 1, 0.5));
        } else {
            // From the middle of span i - 1 to the middle of span i.
            const int a = c / 2;
            // The joint between spans is a sample only for odd counts. For c = 3, t is 0.5, 0.75,
            // 1, then 0.25 in the next span; for c = 2 it is 0.5, 0.833, then 0.167.
            const double step = c % 2 == 1 ? 0.5 / (a + 1) : 0.5 / (a + 0.5);
            const int firstRun = c % 2 == 1 ? a + 1 : a;
            for (int j = 0; j <= firstRun; ++j)
                dense.push_back(S2(ctrl, i - 1, 0.5 + j * step));
            const double offset = c % 2 == 1 ? step : step / 2;
            for (int j = 0; j < a; ++j)
                dense.push_back(S2(ctrl, i, offset + j * step));
        }
    }
    points.swap(dense);
}
