#include "VuzOrev/tesselate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/shape_mesh.h"
#include "VuzOrev/shape_tri_stripper.h"

namespace {

class RecordingAccepter : public trapezoid_accepter
{
public:
    void accept_trapezoid(int style, const trapezoid& tr) override
    {
        styles.push_back(style);
        trapezoids.push_back(tr);
    }
    void accept_line_strip(int style, const swf_point* points, int count) override
    {
        line_style = style;
        line.assign(points, points + count);
    }

    std::vector<int> styles;
    std::vector<trapezoid> trapezoids;
    int line_style = -1;
    std::vector<swf_point> line;
};

class NothingToTesselate : public shape_tesselating
{
public:
    void tesselate(float tolerance, trapezoid_accepter* accepter) const override
    {
        tesselate_begin_shape(accepter, tolerance);
        tesselate_end_shape();
    }
};

// A closed square path from (0, 0) to (size, size).
void Square(int left, int right, int line, float size)
{
    tesselate_begin_path(left, right, line, 0, 0);
    tesselate_add_line_segment(size, 0);
    tesselate_add_line_segment(size, size);
    tesselate_add_line_segment(0, size);
    tesselate_add_line_segment(0, 0);
    tesselate_end_path();
}

}  // namespace

TEST(TesselateTest, ASquareIsOneTrapezoidAndOneStrip)
{
    RecordingAccepter accepter;
    tesselate_begin_shape(&accepter, 1);
    Square(0, -1, -1, 100);
    tesselate_end_shape();
    ASSERT_EQ(1u, accepter.trapezoids.size());
    const trapezoid& tr = accepter.trapezoids[0];
    EXPECT_EQ(0, accepter.styles[0]);
    EXPECT_FLOAT_EQ(0, tr.m_y0);
    EXPECT_FLOAT_EQ(100, tr.m_y1);
    EXPECT_FLOAT_EQ(0, tr.m_lx0);
    EXPECT_FLOAT_EQ(0, tr.m_lx1);
    EXPECT_FLOAT_EQ(100, tr.m_rx0);
    EXPECT_FLOAT_EQ(100, tr.m_rx1);
    EXPECT_TRUE(accepter.line.empty());

    // A stroked path without fill gives its polyline and no area.
    RecordingAccepter lines;
    tesselate_begin_shape(&lines, 1);
    Square(-1, -1, 3, 100);
    tesselate_end_shape();
    EXPECT_TRUE(lines.trapezoids.empty());
    EXPECT_EQ(3, lines.line_style);
    EXPECT_EQ(5u, lines.line.size());
}

TEST(TesselateTest, CurvesSplitUntilWithinTolerance)
{
    RecordingAccepter accepter;
    tesselate_begin_shape(&accepter, 1);
    tesselate_begin_path(-1, -1, 0, 0, 0);
    tesselate_add_curve_segment(100, 100, 200, 0);
    tesselate_end_path();
    // A straight edge stored with its midpoint as control stays one segment.
    tesselate_begin_path(-1, -1, 1, 0, 0);
    tesselate_add_curve_segment(50, 0, 100, 0);
    tesselate_end_path();
    const std::vector<swf_point> straight = accepter.line;
    tesselate_end_shape();

    EXPECT_EQ(2u, straight.size());
    // y = x (1 - x / 200) on the curve; (100, 50) is its middle.
    RecordingAccepter curve;
    tesselate_begin_shape(&curve, 1);
    tesselate_begin_path(-1, -1, 0, 0, 0);
    tesselate_add_curve_segment(100, 100, 200, 0);
    tesselate_end_path();
    tesselate_end_shape();
    ASSERT_GT(curve.line.size(), 8u);
    bool has_middle = false;
    for (const swf_point& p : curve.line) {
        EXPECT_NEAR(p.m_x * (1 - p.m_x / 200), p.m_y, 1e-3) << p.m_x;
        has_middle = has_middle || (p.m_x == 100 && p.m_y == 50);
    }
    EXPECT_TRUE(has_middle);
    for (size_t i = 1; i < curve.line.size(); ++i) {
        // Each chord stays within the tolerance of the curve at its middle.
        const float x = (curve.line[i - 1].m_x + curve.line[i].m_x) / 2;
        const float chord_y = (curve.line[i - 1].m_y + curve.line[i].m_y) / 2;
        EXPECT_LT(std::fabs(x * (1 - x / 200) - chord_y), 1.0f);
    }
}

TEST(TesselateTest, StripsAreChainedAndJoined)
{
    // Two trapezoids stacked make one strip of six points; a third, apart,
    // is joined through a repeated last point and first point.
    shape_tri_stripper stripper;
    stripper.add_trapezoid({0, 0}, {10, 0}, {0, 10}, {10, 10});
    stripper.add_trapezoid({0, 10}, {10, 10}, {0, 20}, {10, 20});
    stripper.add_trapezoid({50, 0}, {60, 0}, {50, 10}, {60, 10});
    NothingToTesselate nothing;
    shape_mesh_set set(&nothing, 1);
    stripper.flush(&set, 2);
    ASSERT_EQ(3u, set.get_meshes().size());
    const std::vector<float> expected = {0,  0,  10, 0,  0,  10, 10, 10, 0,  20, 10, 20,
                                         10, 20, 50, 0,  50, 0,  60, 0,  50, 10, 60, 10};
    EXPECT_EQ(expected, set.get_meshes()[2].get_triangle_strip());
}

// What the working lists grow by is counted in the memory of the page whose
// outlines grew them until a page is freed, another player's as well, which
// gives the lists' room back: then it is given back to that page's memory,
// and counted anew for the page that grows them next.
namespace {

// A comb of 100,000 edges between two scan lines, tessellated whole for
// the context's page.
void TesselateComb(engine_context& context)
{
    engine_scope scope(&context);
    RecordingAccepter accepter;
    tesselate_begin_shape(&accepter, 1);
    tesselate_begin_path(0, -1, -1, 0, 0);
    for (int i = 1; i <= 100000; ++i)
        tesselate_add_line_segment(static_cast<float>(i), i % 2 == 0 ? 0.0f : 1000.0f);
    tesselate_add_line_segment(0, 0);
    tesselate_end_path();
    tesselate_end_shape();
    EXPECT_FALSE(accepter.trapezoids.empty());
}

void FreePage(engine_context& context)
{
    engine_scope scope(&context);
    free_all_resource();
}

}  // namespace

TEST(TesselateTest, WhatOutlinesHoldIsCountedUntilAPageIsFreed)
{
    const int64_t comb =
        100000 * static_cast<int64_t>(sizeof(fill_segment)) - static_cast<int64_t>(k_tesselate_kept_bytes);
    engine_context player;
    engine_context other_player;
    const page_budget& account = player.m_page_budget;
    for (engine_context* freeing : {&player, &other_player}) {
        TesselateComb(player);
        EXPECT_GE(account.get_memory_taken(), comb);
        FreePage(*freeing);
        EXPECT_EQ(0, account.get_memory_taken());
        EXPECT_LE(tesselate_working_bytes(), k_tesselate_kept_bytes);
    }
    TesselateComb(player);
    EXPECT_GE(account.get_memory_taken(), comb);
}
