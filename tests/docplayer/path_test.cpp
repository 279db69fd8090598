// Motion paths: B-spline smoothing, fitting paths to the effect's length,
// preparation at open, and a clip on a path read back from the surface.
#include <gtest/gtest.h>

#include <cmath>

#include "docplayer/b_spline.h"
#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// Checks motion paths at four levels: the B-spline arithmetic, the fitting of a path to an
// effect's length, the preparation done at open, and a moving clip found again in drawn pixels.
// Path points are pixel offsets from the object's place, and the builders turn them into twips at
// 20 a pixel. The expected order is parsing, CalcClipStep, BsplinePaths, then playback, which
// picks a point by the elapsed step. Fitting rewrites the path it is given, so a test that needs
// the points as they were keeps a copy.
std::vector<PathPoint> Line(int count)
{
    std::vector<PathPoint> path;
    for (int i = 0; i < count; ++i)
        path.push_back(PathPoint{static_cast<float>(10 * i), static_cast<float>(-5 * i)});
    return path;
}

TEST(BSplineTest, CubicKeepsLinesAndEnds)
{
    const CBSpline spline;
    std::vector<tagPosition> line = {{0, 0}, {1, 2}, {2, 4}, {3, 6}};
    spline.ThreeOrderBSplineSmooth(line);
    // On evenly spaced points of a line the cubic weights 1, 4, 1 over 6 change nothing: (0 + 4 *
    // 2 + 4) / 6 = 2.
    EXPECT_DOUBLE_EQ(2, line[1].y);
    EXPECT_DOUBLE_EQ(6, line[3].y);

    std::vector<tagPosition> two = {{0, 0}, {3, 3}};
    // The list holds one count of added points per segment: two points have one segment, and 2 + 2
    // = 4.
    spline.ThreeOrderBSplineInterpolatePt(two, {2});
    ASSERT_EQ(4u, two.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(static_cast<double>(i), two[i].x, 1e-12);

    std::vector<tagPosition> bent = {{0, 0}, {1, 6}, {2, 0}};
    spline.ThreeOrderBSplineInterpolatePt(bent, {0, 0});
    ASSERT_EQ(3u, bent.size());
    // Zero counts add no points but still smooth: (0 + 4 * 6 + 0) / 6 = 4, while the ends stay.
    EXPECT_NEAR(4, bent[1].y, 1e-12);
    EXPECT_NEAR(2, bent[2].x, 1e-12);

    // Counts that do not fit the segments change nothing.
    spline.ThreeOrderBSplineInterpolatePt(bent, {1});
    EXPECT_EQ(3u, bent.size());
}

TEST(BSplineTest, Quadratic)
{
    const CBSpline spline;
    std::vector<tagPosition> three = {{0, 0}, {1, 1}, {2, 0}};
    spline.TwoOrderBSplineSmooth(three);
    // The middle of a quadratic piece weighs its controls 1/4, 1/2, 1/4, so a peak of 1 becomes
    // 0.5.
    EXPECT_DOUBLE_EQ(0.5, three[1].y);
    EXPECT_DOUBLE_EQ(2, three[2].x);

    std::vector<tagPosition> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    spline.TwoOrderBSplineSmooth(line);
    // The first piece runs from 0 to 1.5, the midpoint of the next two points, with control 1: 0.5
    // * 1 + 0.25 * 1.5 = 0.875. The last piece mirrors it, giving 4 - 0.875 = 3.125.
    EXPECT_DOUBLE_EQ(0.875, line[1].x);
    EXPECT_DOUBLE_EQ(2, line[2].x);
    EXPECT_DOUBLE_EQ(3.125, line[3].x);

    std::vector<tagPosition> dense = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    spline.TwoOrderBSplineInterpolatePt(dense, {1, 2, 3});
    // Four given points plus 1 + 2 + 3 added ones.
    EXPECT_EQ(10u, dense.size());
}

TEST(PathPlaybackTest, FittingToTheEffectLength)
{
    struct Case {
        int length;
        std::vector<float> xs;  // x of each point after fitting
    };
    // A length of n steps has n + 1 positions. Five points already fit a length of 4. For 10 they
    // grow to 9 by midpoints, as another halving would give 17, above 11. For 3 every second point
    // is kept.
    const Case cases[] = {
        {10, {0, 5, 10, 15, 20, 25, 30, 35, 40}},
        {3, {0, 20, 40}},
        {4, {0, 10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SwfPlayerImpl player;
        std::vector<PathPoint> path = Line(5);
        player.Calc_PathStraight(nullptr, path, c.length);
        ASSERT_EQ(c.xs.size(), path.size()) << c.length;
        for (size_t i = 0; i < path.size(); ++i)
            EXPECT_FLOAT_EQ(c.xs[i], path[i].x) << c.length;
    }

    SwfPlayerImpl player;
    std::vector<PathPoint> path = Line(5);
    display_info at;
    player.BuildClip_Path(&at, path, 6, 16, "PathDown");
    ASSERT_EQ(17u, path.size());
    // Fitted to 17 points, the path has one every 2.5 pixels, so step 6 is at x = 15, which is 300
    // twips.
    EXPECT_FLOAT_EQ(20 * 15, at.m_matrix.m_[0][2]);
    // Past the end, or before the start, the clip stays on the last point.
    for (int elapsed : {16, 40, -1}) {
        display_info end;
        player.BuildClip_Path(&end, path, elapsed, 16, "PathDown");
        EXPECT_FLOAT_EQ(20 * 40, end.m_matrix.m_[0][2]);
    }
    // An effect of length 0 has no position to pick, and the clip is not moved.
    display_info still;
    player.BuildClip_Path(&still, path, 3, 0, "PathDown");
    EXPECT_EQ(0, still.m_matrix.m_[0][2]);
    // The offset passes through the object's own scale.
    display_info scaled;
    scaled.m_matrix.m_[0][0] = 2;
    player.BuildClip_PathCommon(&scaled, path, 4);
    // Point 4 of the fitted path is at x = 10: 200 twips, doubled by the scale to 400.
    EXPECT_FLOAT_EQ(2 * 20 * 10, scaled.m_matrix.m_[0][2]);
}

TEST(PathPlaybackTest, SpringAndHeartbeatKeepTheirPoints)
{
    SwfPlayerImpl player;
    std::vector<PathPoint> spring = Line(33);
    player.BuildClip_PathSpring(nullptr, spring, 16);
    ASSERT_EQ(17u, spring.size());
    // The points are not picked evenly: every second one would give 20 here and 300 at index 15.
    EXPECT_FLOAT_EQ(10, spring[1].x);
    EXPECT_FLOAT_EQ(290, spring[15].x);
    EXPECT_FLOAT_EQ(320, spring[16].x);

    std::vector<PathPoint> heartbeat = Line(29);
    player.BuildClip_PathHeartbeat(nullptr, heartbeat, 8);
    std::vector<float> xs;
    for (const PathPoint& p : heartbeat)
        xs.push_back(p.x / 10);
    // Line puts point i at x = 10 * i, so dividing by 10 gives the index each kept point had among
    // the 29.
    EXPECT_EQ((std::vector<float>{0, 5, 8, 10, 11, 12, 19, 25, 28}), xs);
}

// The path text of a circle of radius 50 that starts at the offset (0, 0) and comes back to it.
// The division by points - 1 makes the last point repeat the first, so 13 points are 12 arcs of 30
// degrees; it needs at least two points.
std::string CirclePoints(int points)
{
    std::string text;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * 3.141592653589793 * i / (points - 1);
        text += "<point>" + std::to_string(50 * cos(a) - 50) + "," + std::to_string(50 * sin(a)) + "</point>";
    }
    return text;
}

// One clip of `type` and `speed` on a circle of `points` points, prepared as
// at open.
const SwfPlayerClip& Prepared(SwfPlayerImpl& player, const char* type, const char* speed, int points)
{
    player.ParseMovieXml(SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"Type", type}, {"Speed", speed},
                                                  {"path", CirclePoints(points)}})}));
    player.CalcClipStep();
    player.BsplinePaths();
    // The clip belongs to the player, so the reference is good while the caller's player lives.
    return *player.Clips().back();
}

TEST(PathPreparationTest, PointCountsByPreset)
{
    struct Case {
        const char* type;
        const char* speed;
        int points;
        size_t prepared;
    };
    // The result depends on preset, speed and count together. A very slow circle of 13 gains one
    // point in each of its 12 segments, 25 in all, while a heart of 13 or a circle of 20 keeps
    // what it was given.
    const Case cases[] = {
        {"PathCircle", "VerySlow", 13, 25},   {"PathHeart", "VerySlow", 13, 13}, {"PathHeart", "Normal", 13, 13},
        {"PathTurnUp", "Normal", 6, 16},      {"PathTurnUp", "Slow", 7, 24},     {"PathArcUp", "Normal", 4, 15},
        {"PathSCurve1", "VerySlow", 8, 28},   {"PathCircle", "Normal", 20, 20},  {"PathSineWave", "VerySlow", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.speed);
        SwfPlayerImpl player;
        EXPECT_EQ(c.prepared, Prepared(player, c.type, c.speed, c.points).path.size());
    }
}

TEST(PathPreparationTest, CircleKeepsItsEndsAndWindowEnds)
{
    SwfPlayerImpl reader;
    // This reader parses without the preparation steps, so its path is the original to compare
    // with.
    reader.ParseMovieXml(SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"path", CirclePoints(13)}})}));
    const std::vector<PathPoint> original = reader.Clips()[0]->path;
    SwfPlayerImpl player;
    const SwfPlayerClip& clip = Prepared(player, "PathCircle", "VerySlow", 13);
    ASSERT_EQ(25u, clip.path.size());
    for (size_t w = 0; w <= 4; ++w) {
        // One added point per segment doubles the indices, so original point 3 * w is now 6 * w.
        // The tolerance covers the rounding of the coordinates in the text.
        EXPECT_NEAR(original[3 * w].x, clip.path[6 * w].x, 1e-3) << w;
        EXPECT_NEAR(original[3 * w].y, clip.path[6 * w].y, 1e-3) << w;
    }
}

TEST(PathPreparationTest, UnusablePointsAreRefused)
{
    SwfPlayerImpl player;
    const std::string path = "<point>nan,1</point><point>1,inf</point><point>2,2</point>";
    player.ParseMovieXml(SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"Type", "PathCircle"}, {"path", path}})}));
    // The points with nan and inf are dropped, and the one left is too few for a curve, so
    // preparation must leave it alone.
    ASSERT_EQ(1u, player.Clips()[0]->path.size());
    player.CalcClipStep();
    player.BsplinePaths();
    EXPECT_EQ(1u, player.Clips()[0]->path.size());
}

// A 20 x 20 pixel square at (100, 100) on the circle path, played in 24 steps.
TEST(PathDrawTest, ClipFollowsItsPathOnTheSurface)
{
    PageSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
    player.SetSink(&sink);
    const std::string points = CirclePoints(13);
    std::string swf = PageSwf({PageObject{"mc_1", 2000, 2000, 2400, 2400, SwfRgba{255, 0, 0}}});
    std::string xml = SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"Type", "PathCircle"}, {"Speed", "Slow"},
                                              {"path", points}})});
    ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 0));
    // Copied before playing, so the expected offsets do not depend on what playback does to the
    // clip's own path. 25 points give one for each of steps 0 to 24.
    const std::vector<PathPoint> path = player.Clips()[0]->path;
    ASSERT_EQ(25u, path.size());
    player.NextAnimation();
    for (int step : {3, 9, 15, 21}) {
        // The steps listed have to ascend, since this loop does nothing once a step has been
        // passed.
        while (player.CurrentStep() < step)
            player.CallOnTimer();
        player.Draw(nullptr);
        const OhosHost::PresentedFrame shown = surface.Presented();
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const uint8_t* p = shown.Pixel(x, y);
                // Red pixels belong to the square; the white page fails the test on green.
                if (p[0] > 200 && p[1] < 60) {
                    // Pixel centres are summed, so a square over pixels 100 to 119 averages
                    // exactly 110.
                    sx += x + 0.5, sy += y + 0.5, ++n;
                }
            }
        }
        // The whole square is 400 pixels. Most of it must be seen for the mean to be its centre,
        // and the check also keeps the divisions below from dividing by zero.
        ASSERT_GT(n, 300) << step;
        EXPECT_NEAR(110 + path[static_cast<size_t>(step)].x, sx / n, 2) << step;
        EXPECT_NEAR(110 + path[static_cast<size_t>(step)].y, sy / n, 2) << step;
    }
}

}  // namespace
