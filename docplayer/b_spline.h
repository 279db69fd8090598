// Uniform quadratic and cubic B-splines over polylines of 2-D points:
// smoothing pulls the inner points of a polyline onto the curve whose control
// polygon it is (the ends stay); interpolation makes the polyline denser along
// that curve, counts[i] extra points inside segment i. Stateless; any thread.
#pragma once

#include <cstddef>
#include <vector>

struct tagPosition {
    tagPosition() = default;
    tagPosition(double x_, double y_) : x(x_), y(y_) {}

    double x = 0;
    double y = 0;
};

class CBSpline
{
public:
    double F02(double t) const { return 0.5 * (t - 1) * (t - 1); }
    double F12(double t) const { return 0.5 * (-2 * t * t + 2 * t + 1); }
    double F22(double t) const { return 0.5 * t * t; }
    double F03(double t) const { return kSixth * (-t * t * t + 3 * t * t - 3 * t + 1); }
    double F13(double t) const { return kSixth * (3 * t * t * t - 6 * t * t + 4); }
    double F23(double t) const { return kSixth * (-3 * t * t * t + 3 * t * t + 3 * t + 1); }
    double F33(double t) const { return kSixth * t * t * t; }

    // Fewer than three points (second order) stay as they are.
    void TwoOrderBSplineSmooth(std::vector<tagPosition>& points) const;
    // counts has one entry a segment; wrong sizes or negative counts change nothing.
    void TwoOrderBSplineInterpolatePt(std::vector<tagPosition>& points, const std::vector<int>& counts) const;
    void ThreeOrderBSplineSmooth(std::vector<tagPosition>& points) const;
    // Fewer than two points stay as they are.
    void ThreeOrderBSplineInterpolatePt(std::vector<tagPosition>& points, const std::vector<int>& counts) const;

private:
    static constexpr double kSixth = 0.16666666666666666;

    // The control polygon with reflected ends.
    static std::vector<tagPosition> Extended(const std::vector<tagPosition>& points, bool cubic);
    tagPosition S2(const std::vector<tagPosition>& c, size_t s, double t) const;
    tagPosition S3(const std::vector<tagPosition>& c, size_t s, double t) const;
    static bool CountsFit(const std::vector<tagPosition>& points, const std::vector<int>& counts, size_t* total);
};
