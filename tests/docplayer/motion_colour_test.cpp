// Motion, scale, colour and opacity effects on a display-state copy.
#include <gtest/gtest.h>

#include <cmath>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// Calls the player's clip builders directly on a display_info, with no page opened, and checks the
// matrix and colour transform they leave in it. The builders edit that state in place, so a test
// reads the matrix or maps a point of the object through it. The worked numbers take the object as
// 1000 to 1100 by 2000 to 2050 twips, centre (1050, 2025), on a stage 6000 high. In the colour
// transform, rows 0 to 3 are red, green, blue and alpha; column 0 multiplies and column 1 adds.
swf_point Through(const display_info& info, float x, float y)
{
    swf_point p(x, y);
    p.concatenate(info.m_matrix);
    return p;
}

using Build = void (SwfPlayerImpl::*)(display_info*, const SwfEffectArgs&);

TEST(MotionTest, EveryEntranceEndsAtItsPlace)
{
    const std::pair<Build, const char*> entrances[] = {
        {&SwfPlayerImpl::BuildClip_Fly, "UpLeft"},       {&SwfPlayerImpl::BuildClip_Ascend, ""},
        {&SwfPlayerImpl::BuildClip_RiseUp, ""},          {&SwfPlayerImpl::BuildClip_CenterRevolve, ""},
        {&SwfPlayerImpl::BuildClip_ArcUp, ""},           {&SwfPlayerImpl::BuildClip_Zoom, "OutBottom"},
        {&SwfPlayerImpl::BuildClip_Swivel, "Vertical"},  {&SwfPlayerImpl::BuildClip_Expand, ""},
        {&SwfPlayerImpl::BuildClip_Stretch, "Up"},       {&SwfPlayerImpl::BuildClip_Stretchy, ""},
        {&SwfPlayerImpl::BuildClip_Spinner, ""},         {&SwfPlayerImpl::BuildClip_GrowAndTurn, ""},
        {&SwfPlayerImpl::BuildClip_Pinwheel, ""},
    };
    for (const auto& entrance : entrances) {
        SCOPED_TRACE(&entrance - entrances);
        SwfPlayerImpl player;
        display_info info;
        // The object starts with an offset of its own, so a builder that overwrote the matrix
        // instead of building on it would fail: corner x must end at 1000 + 300 = 1300.
        info.m_matrix.m_[0][2] = 300;
        (player.*entrance.first)(&info, EffectArgs(entrance.second, 1));
        const swf_point corner = Through(info, 1000, 2000);
        EXPECT_NEAR(1300, corner.m_x, 0.05);
        EXPECT_NEAR(2000, corner.m_y, 0.05);
        // One corner can land in the right place with a scale or turn left over, so both are
        // checked as well.
        EXPECT_NEAR(1, info.m_matrix.m_[0][0], 1e-5);
        EXPECT_NEAR(0, info.m_matrix.m_[0][1], 1e-5);
    }
}

TEST(MotionTest, WorkedPositions)
{
    SwfPlayerImpl player;
    display_info fly;
    // The direction is that of travel: "Right" starts with the right edge, 1100, on the stage's
    // left edge, an offset of -1100.
    player.BuildClip_Fly(&fly, EffectArgs("Right", 0));
    EXPECT_FLOAT_EQ(0, Through(fly, 1100, 2000).m_x);
    display_info up;
    player.BuildClip_Fly(&up, EffectArgs("Up", 0));
    // The top edge, 2000, starts on the stage's bottom edge, 6000, so the offset is 4000 down.
    EXPECT_FLOAT_EQ(6000, Through(up, 1000, 2000).m_y);
    display_info still;
    // An empty direction moves nothing, even at progress 0.
    player.BuildClip_Fly(&still, EffectArgs("", 0));
    EXPECT_FLOAT_EQ(0, still.m_matrix.m_[0][2]);

    display_info zoom;
    player.BuildClip_Zoom(&zoom, EffectArgs("In", 0.5f));
    EXPECT_FLOAT_EQ(0.5f, zoom.m_matrix.m_[0][0]);
    // The scale is about the centre: 0.5 * 1050 plus an offset of 525 gives 1050 again.
    EXPECT_NEAR(1050, Through(zoom, 1050, 2025).m_x, 1e-3);

    display_info swivel;
    player.BuildClip_Swivel(&swivel, EffectArgs("Horizontal", 0.6f));
    EXPECT_NEAR(-1, swivel.m_matrix.m_[0][0], 1e-5);

    display_info arc;
    player.BuildClip_ArcUp(&arc, EffectArgs("", 0));
    EXPECT_FLOAT_EQ(4, arc.m_matrix.m_[0][0]);
    // 50 is the object's height and 2050 its bottom edge: 2 * (5 + 3950) = 7910.
    EXPECT_NEAR(2 * (0.1 * 50 + 6000 - 2050), arc.m_matrix.m_[1][2], 0.01);

    display_info ascend;
    player.BuildClip_Ascend(&ascend, EffectArgs("", 0.25f));
    EXPECT_FLOAT_EQ(0.25f, ascend.m_cxform.m_[3][0]);
    // This is not height times progress, though 50 * 0.25 gives the same 12.5: the offset must be
    // gone by progress 1, as the entrance table checks.
    EXPECT_NEAR(50.0 / 4, ascend.m_matrix.m_[1][2], 1e-4);

    // Spin 90 at 0.5: 45 degrees clockwise about the centre.
    display_info spin;
    player.BuildClip_Spin(&spin, 1000, 2000, 1100, 2050, 0, 360, 90, 0.5f);
    EXPECT_NEAR(std::sqrt(0.5), spin.m_matrix.m_[0][0], 1e-6);
    // With y pointing down, a negative sine here is a clockwise turn.
    EXPECT_NEAR(-std::sqrt(0.5), spin.m_matrix.m_[0][1], 1e-6);
    EXPECT_NEAR(1050, Through(spin, 1050, 2025).m_x, 1e-2);
    EXPECT_NEAR(2025, Through(spin, 1050, 2025).m_y, 1e-2);

    display_info grow;
    player.BuildClip_GrowShrink(&grow, 1000, 2000, 1100, 2050, 0, 0, 100, 100, 200, 50, 0.5f);
    // Percentages run linearly from 100 to 200 across and 100 to 50 down, so halfway they are 150
    // and 75.
    EXPECT_FLOAT_EQ(1.5f, grow.m_matrix.m_[0][0]);
    EXPECT_FLOAT_EQ(0.75f, grow.m_matrix.m_[1][1]);
}

TEST(ColourTest, TintsAndOpacities)
{
    struct Case {
        const char* name;
        void (SwfPlayerImpl::*build)(display_info*, float, float, float, float);
        float r, g, b, p;
        float mult[4];
        float add[4];
    };
    // The adds carry the given colour to its target. Lighten goes half the way to white: (255 -
    // 55) / 2 = 100. Contrasting turns 200, 100, 0 into its inverse 55, 155, 255, and at progress
    // 0.5 into 0, 200, 100. Desaturate brings the three channels to 100. Darken halves by the
    // multiplier, so its 10, 20, 30 show nowhere in the result.
    const Case cases[] = {
        {"lighten", &SwfPlayerImpl::BuildClip_Lighten, 55, 155, 255, 1, {1, 1, 1, 1}, {100, 50, 0, 0}},
        {"lighten white", &SwfPlayerImpl::BuildClip_Lighten, 255, 255, 255, 1, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"complementary", &SwfPlayerImpl::BuildClip_ComplementaryColor, 200, 100, 0, 1, {1, 1, 1, 1}, {-200, 100, 100, 0}},
        {"contrasting", &SwfPlayerImpl::BuildClip_ContrastingColor, 200, 100, 0, 1, {1, 1, 1, 1}, {-145, 55, 255, 0}},
        {"contrasting half", &SwfPlayerImpl::BuildClip_ContrastingColor, 200, 100, 0, 0.5f, {1, 1, 1, 1}, {-200, 100, 100, 0}},
        {"complementary2", &SwfPlayerImpl::BuildClip_ComplementaryColor2, 200, 100, 0, 1, {1, 1, 1, 1}, {-100, -100, 200, 0}},
        {"desaturate", &SwfPlayerImpl::BuildClip_Desaturate, 200, 100, 0, 1, {1, 1, 1, 1}, {-100, 0, 100, 0}},
        {"darken", &SwfPlayerImpl::BuildClip_Darken, 10, 20, 30, 1, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfPlayerImpl player;
        display_info info;
        (player.*c.build)(&info, c.r, c.g, c.b, c.p);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(c.mult[i], info.m_cxform.m_[i][0]) << i;
            EXPECT_FLOAT_EQ(c.add[i], info.m_cxform.m_[i][1]) << i;
        }
    }
    SwfPlayerImpl player;
    display_info flash;
    player.BuildClip_Flash(&flash, EffectArgs("", 0.5f));
    EXPECT_EQ(1, flash.m_cxform.m_[3][0]);
    player.BuildClip_Fade(&flash, EffectArgs("", 0.3f));
    EXPECT_FLOAT_EQ(0.3f, flash.m_cxform.m_[3][0]);
    // Alpha is replaced, not multiplied: 0.3 from the fade before would otherwise give 0.18.
    player.BuildClip_Transparency(&flash, 0.6f, 0, 0, 0, 0.9f);
    EXPECT_FLOAT_EQ(0.6f, flash.m_cxform.m_[3][0]);
    display_info bulb;
    player.BuildClip_FlashBulb(&bulb, 1000, 2000, 1100, 2050, 0, 0, 100, 100, 150, 150, 55, 155, 255, 0.25f);
    // At a quarter of the time both parts are at half strength: 0.25 of the 0.5 growth, and 50 of
    // the 100 that Lighten adds to a red of 55.
    EXPECT_FLOAT_EQ(1.25f, bulb.m_matrix.m_[0][0]);
    EXPECT_FLOAT_EQ(50, bulb.m_cxform.m_[0][1]);
}

}  // namespace
