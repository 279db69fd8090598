/*
 * Answers what is known about an effect from its name alone, by looking it up in one constant
 * table of names and flag bits. The five predicates share FlagsOf, which finds the row, and each
 * then tests a single bit; begin and end expose the same rows to callers that need the whole list
 * or the bits without a predicate. Nothing is built at run time and nothing changes, so calls may
 * come in any order. The clip player's choice of a builder depends on these answers, so changing a
 * row's flags can change how that effect is shown.
 */
#include "docplayer/effect_vocabulary.h"

#include <cstring>
#include <iterator>

namespace {

// Repeats the class's flags at namespace scope so that the rows below can name them without the
// class prefix. Each value is taken from the class, so the two sets cannot drift apart, but a flag
// added there needs a line here before a row can use it in this short form. With unsigned as the
// underlying type, OR-ing two of them gives an unsigned, the type of Entry::flags.
enum : unsigned
{
    // Transition and clip effect are separate bits because a name can be both: "Wedge" has 1 | 2 |
    // 4 = 7.
    kRootType = EffectVocabulary::kRootType,
    kClipType = EffectVocabulary::kClipType,
    kEntrance = EffectVocabulary::kEntrance,
    kEmphasis = EffectVocabulary::kEmphasis,
    // The next two bits refine this one and stand only in rows that also have it, so a test for
    // either implies a motion path.
    kPath = EffectVocabulary::kPath,
    kArc = EffectVocabulary::kArc,
    kAlreadyBSpline = EffectVocabulary::kAlreadyBSpline,
};

// Every effect name the player knows of: the slide transitions it plays, the
// clip effects it plays, the family each name falls into, and for motion
// paths whether they have curved parts and whether the description already
// gives their points in B-spline form. Some family names are never played
// (they are only measured as their family).
const EffectVocabulary::Entry kEffects[] = {
    {"Random", kRootType},
    {"BlindsHorizontal", kRootType},
    {"BlindsVertical", kRootType},
    {"CheckerboardAcross", kRootType},
    {"CheckerboardDown", kRootType},
    {"CoverDown", kRootType},
    {"CoverUp", kRootType},
    {"CoverLeft", kRootType},
    {"CoverRight", kRootType},
    {"CoverLeftUp", kRootType},
    {"CoverLeftDown", kRootType},
    {"CoverRightUp", kRootType},
    {"CoverRightDown", kRootType},
    {"BoxOut", kRootType},
    {"BoxIn", kRootType},
    {"SplitHorizontalIn", kRootType},
    {"SplitHorizontalOut", kRootType},
    {"SplitVerticalIn", kRootType},
    {"SplitVerticalOut", kRootType},
    {"Wedge", kRootType | kClipType | kEntrance},
    {"CombHorizontal", kRootType},
    {"CombVertical", kRootType},
    {"Dissolve", kRootType | kClipType | kEntrance},
    {"RandomBarsHorizontal", kRootType},
    {"RandomBarsVertical", kRootType},
    {"StripsLeftDown", kRootType},
    {"StripsLeftUp", kRootType},
    {"StripsRightDown", kRootType},
    {"StripsRightUp", kRootType},
    {"Wheel1Spoke", kRootType},
    {"Wheel2Spokes", kRootType},
    {"CrawlFromDown", kRootType},
    {"CrawlFromLeft", kRootType},
    {"CrawlFromRight", kRootType},
    {"CrawlFromUp", kRootType},
    {"FlyFromBottom", kRootType},
    {"FlyFromBottomLeft", kRootType},
    {"FlyFromBottomRight", kRootType},
    {"FlyFromLeft", kRootType},
    {"FlyFromRight", kRootType},
    {"FlyFromTop", kRootType},
    {"FlyFromTopLeft", kRootType},
    {"FlyFromTopRight", kRootType},
    {"PeekFromDown", kRootType},
    {"PeekFromLeft", kRootType},
    {"PeekFromRight", kRootType},
    {"PeekFromUp", kRootType},
    {"PushDown", kRootType},
    {"PushLeft", kRootType},
    {"PushRight", kRootType},
    {"PushUp", kRootType},
    {"UncoverDown", kRootType},
    {"UncoverLeft", kRootType},
    {"UncoverLeftDown", kRootType},
    {"UncoverLeftUp", kRootType},
    {"UncoverRight", kRootType},
    {"UncoverRightDown", kRootType},
    {"UncoverRightUp", kRootType},
    {"UncoverUp", kRootType},
    {"WipeDown", kRootType},
    {"WipeLeft", kRootType},
    {"WipeRight", kRootType},
    {"WipeUp", kRootType},
    {"Appear", kClipType | kEntrance},
    {"Box", kClipType | kEntrance},
    {"Blinds", kClipType | kEntrance},
    {"Split", kClipType | kEntrance},
    {"Checkerboard", kClipType | kEntrance},
    {"Strips", kClipType | kEntrance},
    {"Plus", kClipType | kEntrance},
    {"RandomBars", kClipType | kEntrance},
    {"Fly", kClipType | kEntrance},
    {"Fade", kClipType | kEntrance},
    {"Wipe", kClipType | kEntrance},
    {"Diamond", kClipType | kEntrance},
    {"Circle", kClipType | kEntrance},
    {"Wheel", kClipType | kEntrance},
    {"Peek", kClipType | kEntrance},
    {"FadedZoom", kClipType | kEntrance},
    {"Zoom", kClipType | kEntrance},
    {"Swivel", kClipType | kEntrance},
    {"FadedSwivel", kClipType | kEntrance},
    {"Ascend", kClipType | kEntrance},
    {"Descend", kClipType | kEntrance},
    {"Spinner", kClipType | kEntrance},
    {"Expand", kClipType | kEntrance},
    {"GrowAndTurn", kClipType | kEntrance},
    {"Stretch", kClipType | kEntrance},
    {"RiseUp", kClipType | kEntrance},
    {"Stretchy", kClipType | kEntrance},
    {"CenterRevolve", kClipType | kEntrance},
    {"ArcUp", kClipType | kEntrance},
    {"Pinwheel", kClipType | kEntrance},
    {"Flash", kClipType | kEmphasis},
    {"Lighten", kClipType | kEmphasis},
    {"Darken", kClipType | kEmphasis},
    {"PathOctagon", kClipType | kPath},
    {"Path8PointStar", kClipType | kPath},
    {"PathEqualTriangle", kClipType | kPath},
    {"PathFootball", kClipType | kPath | kArc},
    {"PathTeardrop", kClipType | kPath | kArc},
    {"PathDiamond", kClipType | kPath},
    {"PathHexagon", kClipType | kPath},
    {"Path6PointStar", kClipType | kPath},
    {"PathParallelogram", kClipType | kPath},
    {"Path4PointStar", kClipType | kPath},
    {"PathTrapezoid", kClipType | kPath},
    {"PathPentagon", kClipType | kPath},
    {"Path5PointStar", kClipType | kPath},
    {"PathHeart", kClipType | kPath | kArc},
    {"PathCrescentMoon", kClipType | kPath | kArc},
    {"PathCircle", kClipType | kPath | kArc},
    {"PathSquare", kClipType | kPath},
    {"PathRightTriangle", kClipType | kPath},
    {"PathSCurve1", kClipType | kPath | kArc},
    {"PathSCurve2", kClipType | kPath | kArc},
    {"PathWave", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathSpring", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathDiagonalUpRight", kClipType | kPath},
    {"PathDiagonalDownRight", kClipType | kPath},
    {"PathFunnel", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathSpiralRight", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathSpiralLeft", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathDecayingWave", kClipType | kPath | kArc},
    {"PathZigzag", kClipType | kPath},
    {"PathUp", kClipType | kPath},
    {"PathArcUp", kClipType | kPath | kArc},
    {"PathTurnUp", kClipType | kPath | kArc},
    {"PathDown", kClipType | kPath},
    {"PathArcDown", kClipType | kPath | kArc},
    {"PathStairsDown", kClipType | kPath},
    {"PathTurnDown", kClipType | kPath | kArc},
    {"PathRight", kClipType | kPath},
    {"PathBounceRight", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathArcRight", kClipType | kPath | kArc},
    {"PathTurnUpRight", kClipType | kPath | kArc},
    {"PathCurvyRight", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathTurnRight", kClipType | kPath | kArc},
    {"PathLeft", kClipType | kPath},
    {"PathBounceLeft", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathArcLeft", kClipType | kPath | kArc},
    {"PathCurvyLeft", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathHeartbeat", kClipType | kPath},
    {"PathSineWave", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathVerticalFigure8", kClipType | kPath | kArc},
    {"PathBean", kClipType | kPath | kArc},
    {"PathPeanut", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathPointyStar", kClipType | kPath | kArc},
    {"PathLoopdeLoop", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathSwoosh", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathInvertedTriangle", kClipType | kPath | kAlreadyBSpline},
    {"PathPlus", kClipType | kPath | kArc},
    {"PathFigure8Four", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathHorizontalFigure8", kClipType | kPath | kArc},
    {"PathCurvedX", kClipType | kPath | kArc | kAlreadyBSpline},
    {"PathCurvyStar", kClipType | kPath | kArc},
    {"PathCurvedSquare", kClipType | kPath | kArc},
    {"PathInvertedSquare", kClipType | kPath | kAlreadyBSpline},
    {"PathNeutron", kClipType | kPath | kArc | kAlreadyBSpline},
    {"Custom", kClipType | kPath | kArc | kAlreadyBSpline},
    {"GrowShrink", kClipType | kEmphasis},
    {"Spin", kClipType | kEmphasis},
    {"Transparency", kClipType | kEmphasis},
    {"Flicker", kClipType | kEmphasis},
    {"ComplementaryColor", kClipType | kEmphasis},
    {"ComplementaryColor2", kClipType | kEmphasis},
    {"Desaturate", kClipType | kEmphasis},
    {"ContrastingColor", kClipType | kEmphasis},
    {"FlashBulb", kClipType | kEmphasis},
    {"BrushOnUnderline", kClipType | kEmphasis},
    {"Crawl", kEntrance},
    {"FlashOnce", kEntrance},
    {"Spiral", kEntrance},
    {"RandomEffects", kEntrance},
    {"Boomerang", kEntrance},
    {"Bounce", kEntrance},
    {"ColorReveal", kEntrance},
    {"Credits", kEntrance},
    {"EaseIn", kEntrance},
    {"Float", kEntrance},
    {"LightSpeed", kEntrance},
    {"Swish", kEntrance},
    {"ThinLine", kEntrance},
    {"Unfold", kEntrance},
    {"Whip", kEntrance},
    {"Sling", kEntrance},
    {"Zip", kEntrance},
    {"Glide", kEntrance},
    {"Flip", kEntrance},
    {"Shimmer", kEmphasis},
    {"Fold", kEmphasis},
    {"ChangeFillColor", kEmphasis},
    {"ChangeFont", kEmphasis},
    {"ChangeFontColor", kEmphasis},
    {"ChangeFontSize", kEmphasis},
    {"ChangeFontStyle", kEmphasis},
    {"ChangeLineColor", kEmphasis},
    {"BoldFlash", kEmphasis},
    {"Blast", kEmphasis},
    {"BoldReveal", kEmphasis},
    {"BrushOnColor", kEmphasis},
    {"ColorBlend", kEmphasis},
    {"ColorWave", kEmphasis},
    {"GrowWithColor", kEmphasis},
    {"StyleEmphasis", kEmphasis},
    {"Teeter", kEmphasis},
    {"VerticalGrow", kEmphasis},
    {"Wave", kEmphasis},
    {"MediaPlay", kEmphasis},
    {"MediaPause", kEmphasis},
    {"MediaStop", kEmphasis},
    {"PathBuzzsaw", kPath | kArc},
};

// Returns the flags of the first row whose name matches, or 0. Since the search stops there, a
// second row with the same name would never be seen: a name with several roles needs all its bits
// in one row. The walk is linear and repeated by each predicate call, and an unknown name costs
// the full table. For example "Spin" gives 2 | 8 = 10 and "PathWave" gives 2 | 16 | 32 | 64 = 114.
unsigned FlagsOf(const char* name)
{
    // strcmp must not be given a null pointer, so a missing name is treated like an unknown one.
    if (name == nullptr)
        return 0;
    for (const EffectVocabulary::Entry& entry : kEffects) {
        // The whole name has to match: "Path" does not find "PathUp", and "fade" does not find
        // "Fade".
        if (strcmp(entry.name, name) == 0)
            return entry.flags;
    }
    // With no bit set, every predicate below answers false for an unknown name. They answer the
    // same for a name that is only a transition, such as "PushLeft", so telling the two apart
    // takes a walk over the rows.
    return 0;
}

}  // namespace

// First row of the table, in the order written above. The rows have static storage, so the
// pointers stay valid while the program runs and nobody frees them.
const EffectVocabulary::Entry* EffectVocabulary::begin()
{
    return std::begin(kEffects);
}

// One past the last row, so it ends a loop but must not be read. It follows the array's size, and
// a new row needs no count changed elsewhere.
const EffectVocabulary::Entry* EffectVocabulary::end()
{
    return std::end(kEffects);
}

// True also for entrance names without the clip bit, such as "Crawl". SelectClipBuilder relies on
// this: an entrance that has no builder of its own is shown through BuildClip_Appear.
bool IsEntranceAnim(const char* type)
{
    return (FlagsOf(type) & kEntrance) != 0;
}

// SelectClipBuilder asks this before it considers "GrowShrink", "Spin", "Transparency" or
// "FlashBulb". Without the bit in their rows these effects would lose their own builders there. No
// row has both this bit and the entrance bit.
bool IsEmphasisAnim(const char* type)
{
    return (FlagsOf(type) & kEmphasis) != 0;
}

// Covers straight and curved paths alike, and "Custom", whose name lacks the usual prefix.
// "PathBuzzsaw" counts too, although its flags, 16 | 32 = 48, have no clip bit.
bool IsPathAnim(const char* type)
{
    return (FlagsOf(type) & kPath) != 0;
}

// Says nothing about the form of the points: "PathHeart" has curved parts but is not marked as
// B-spline.
bool IsPathAnimWithArc(const char* type)
{
    return (FlagsOf(type) & kArc) != 0;
}

// Independent of the curved flag: "PathInvertedTriangle", with 2 | 16 | 64 = 82, is true here and
// false for IsPathAnimWithArc.
bool IsPathAnimAlreadyBSpline(const char* type)
{
    return (FlagsOf(type) & kAlreadyBSpline) != 0;
}
