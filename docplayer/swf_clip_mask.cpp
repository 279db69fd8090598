/*
 * Shows one clip effect at the player's current step. BuildClipMask turns the step into a progress
 * value, gathers the arguments and lets SelectClipBuilder run a single builder, chosen by the
 * clip's type and settings. The builder changes a copy of the clip's display info, and mask shapes
 * collect in m_clipMasks through the AddPiece methods. BuildClipMask then passes both to the root
 * movie under the clip's name.
 */
#include <cmath>
#include <cstring>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

namespace {

using ClipBuilder = void (SwfPlayerImpl::*)(display_info*, const SwfEffectArgs&);

struct NamedClipBuilder {
    const char* name;
    ClipBuilder build;
};

// Effects with a builder of their own, tested in this order.
const NamedClipBuilder kStandardBuilders[] = {
    {"RandomBars", &SwfPlayerImpl::BuildClip_RandomBars},
    {"Plus", &SwfPlayerImpl::BuildClip_Plus},
    {"Wedge", &SwfPlayerImpl::BuildClip_Wedge},
    {"Dissolve", &SwfPlayerImpl::BuildClip_Dissolve},
    {"Strips", &SwfPlayerImpl::BuildClip_Strips},
    {"Checkerboard", &SwfPlayerImpl::BuildClip_Checkerboard},
    {"Box", &SwfPlayerImpl::BuildClip_Box},
    {"Blinds", &SwfPlayerImpl::BuildClip_Blinds},
    {"Split", &SwfPlayerImpl::BuildClip_Split},
    {"Fly", &SwfPlayerImpl::BuildClip_Fly},
    {"Fade", &SwfPlayerImpl::BuildClip_Fade},
    {"Wipe", &SwfPlayerImpl::BuildClip_Wipe},
    {"Diamond", &SwfPlayerImpl::BuildClip_Diamond},
    {"Circle", &SwfPlayerImpl::BuildClip_Circle},
    {"Wheel", &SwfPlayerImpl::BuildClip_Wheel},
    {"Peek", &SwfPlayerImpl::BuildClip_Peek},
    {"FadedZoom", &SwfPlayerImpl::BuildClip_FadedZoom},
    {"Zoom", &SwfPlayerImpl::BuildClip_Zoom},
    {"Swivel", &SwfPlayerImpl::BuildClip_Swivel},
    {"FadedSwivel", &SwfPlayerImpl::BuildClip_FadedSwivel},
    {"Ascend", &SwfPlayerImpl::BuildClip_Ascend},
    {"Descend", &SwfPlayerImpl::BuildClip_Descend},
    {"Spinner", &SwfPlayerImpl::BuildClip_Spinner},
    {"Expand", &SwfPlayerImpl::BuildClip_Expand},
    {"GrowAndTurn", &SwfPlayerImpl::BuildClip_GrowAndTurn},
    {"Stretch", &SwfPlayerImpl::BuildClip_Stretch},
    {"RiseUp", &SwfPlayerImpl::BuildClip_RiseUp},
    {"Stretchy", &SwfPlayerImpl::BuildClip_Stretchy},
    {"CenterRevolve", &SwfPlayerImpl::BuildClip_CenterRevolve},
    {"ArcUp", &SwfPlayerImpl::BuildClip_ArcUp},
    {"Pinwheel", &SwfPlayerImpl::BuildClip_Pinwheel},
};

// Exit clips of these effects leave the way they would come in.
struct DirectionSwap {
    const char* effect;
    // Unused places are null, and the first null ends the list; the zooms fill all four.
    const char* pairs[4][2];
};

// An effect without a row keeps its direction on exit and only has its progress reversed.
const DirectionSwap kExitSwaps[] = {
    {"Wipe", {{"Left", "Right"}, {"Up", "Down"}}},
    {"Box", {{"In", "Out"}}},
    {"Circle", {{"In", "Out"}}},
    {"Diamond", {{"In", "Out"}}},
    {"Plus", {{"In", "Out"}}},
    {"Split", {{"HorizontalIn", "HorizontalOut"}, {"VerticalIn", "VerticalOut"}}},
    {"Zoom", {{"In", "Out"}, {"InCenter", "OutCenter"}, {"InSlightly", "OutSlightly"}, {"InBottom", "OutBottom"}}},
    {"FadedZoom",
     {{"In", "Out"}, {"InCenter", "OutCenter"}, {"InSlightly", "OutSlightly"}, {"InBottom", "OutBottom"}}},
};

// Wipe and Split swap one pair (the first that matches); the zooms run
// every rule in turn.
std::string SwappedDirection(const std::string& type, std::string direction)
{
    for (const DirectionSwap& swap : kExitSwaps) {
        if (type != swap.effect)
            continue;
        const bool chain = type == "Zoom" || type == "FadedZoom";
        for (const auto& pair : swap.pairs) {
            // Comparing a std::string with a null pointer is undefined, so this test has to come
            // first.
            if (pair[0] == nullptr)
                break;
            // Whole strings are compared, so "InCenter" passes over "In" and becomes "OutCenter"
            // at the second pair. No name stands in two pairs of a row, so a zoom that runs on is
            // not swapped back.
            if (direction == pair[0])
                direction = pair[1];
            else if (direction == pair[1])
                direction = pair[0];
            else
                continue;
            if (!chain)
                break;
        }
        break;
    }
    return direction;
}

// A layer colour byte: the value truncated, negative giving 0, low 8 bits.
uint8_t LayerByte(float value)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(value > 0))
        return 0;
    // The limit comes before the cast because converting a float too large for the integer type is
    // undefined. Values above 255 wrap: 300 gives 44.
    return static_cast<uint8_t>(static_cast<int64_t>(std::fmin(value, 2147483647.0f)) & 0xFF);
}

}  // namespace

// Unlike the helper of this name in clip_end_state.cpp, it returns a colour in every case, so the
// caller must test for an unset ForeColor itself. If both colours are black or white the result is
// ForeColor, which the tint builders then ignore.
SwfClipColor SwfPlayerImpl::EffectColour(const SwfPlayerClip& clip)
{
    const SwfClipColor& fore = clip.ForeColor;
    const SwfClipColor& font = clip.FontColor;
    SwfClipColor colour = fore;
    if ((fore.IsBlack() || fore.IsWhite()) && !font.IsBlack() && !font.IsWhite() && !font.IsUnset())
        colour = font;
    // Colours outside 0 ... 255 (or not numbers) from the description are clamped.
    for (float* c : {&colour.r, &colour.g, &colour.b})
        *c = *c > 0 ? std::fmin(*c, 255.0f) : 0.0f;
    return colour;
}

namespace {

using TintBuilder = void (SwfPlayerImpl::*)(display_info*, float, float, float, float);

struct NamedTintBuilder {
    const char* name;
    TintBuilder build;
    // When true, the type must also carry the emphasis flag in the vocabulary; otherwise the row
    // is passed over and the later tests decide.
    bool emphasisOnly;
};

const NamedTintBuilder kTintBuilders[] = {
    {"Lighten", &SwfPlayerImpl::BuildClip_Lighten, false},
    {"Darken", &SwfPlayerImpl::BuildClip_Darken, false},
    {"ComplementaryColor", &SwfPlayerImpl::BuildClip_ComplementaryColor, true},
    {"ComplementaryColor2", &SwfPlayerImpl::BuildClip_ComplementaryColor2, true},
    {"Desaturate", &SwfPlayerImpl::BuildClip_Desaturate, true},
    {"ContrastingColor", &SwfPlayerImpl::BuildClip_ContrastingColor, true},
};

}  // namespace

// Runs exactly one builder. The order matters: own builders by name first, then tints, then motion
// paths, then the emphasis effects that need a usable setting. What is left gets BuildClip_Appear
// if it is an entrance and BuildClip_Flash if not.
void SwfPlayerImpl::SelectClipBuilder(SwfPlayerClip& clip, display_info* info, const SwfEffectArgs& args)
{
    const std::string& type = clip.Type;
    const char* name = type.c_str();
    for (const NamedClipBuilder& builder : kStandardBuilders) {
        if (type == builder.name) {
            (this->*builder.build)(info, args);
            return;
        }
    }
    const bool emphasis = IsEmphasisAnim(name);
    const bool foreSet = !clip.ForeColor.IsUnset();
    const SwfClipColor colour = EffectColour(clip);
    for (const NamedTintBuilder& tint : kTintBuilders) {
        if (type == tint.name && (emphasis || !tint.emphasisOnly)) {
            // Without a ForeColor there is no tint, even if FontColor is set.
            if (foreSet)
                (this->*tint.build)(info, colour.r, colour.g, colour.b, args.p);
            else
                BuildClip_Flash(info, args);
            return;
        }
    }
    if (IsPathAnim(name)) {
        // A motion needs at least two points.
        if (clip.path.size() > 1)
            BuildClip_Path(info, clip.path, m_step - clip.startStep, clip.ownLength, name);
        else
            BuildClip_Flash(info, args);
        return;
    }
    // A zero in either target rules out both scaling effects, and such a clip ends in
    // BuildClip_Flash.
    const bool scaled = clip.scaletoX != 0 && clip.scaletoY != 0;
    if (emphasis && type == "GrowShrink" && scaled) {
        BuildClip_GrowShrink(info, args.x0, args.y0, args.x1, args.y1, 0, 0, 100, 100, clip.scaletoX, clip.scaletoY,
                             args.p);
    } else if (emphasis && type == "Spin" && clip.rotationto != 0) {
        BuildClip_Spin(info, args.x0, args.y0, args.x1, args.y1, 0, 360, clip.rotationto, args.p);
    } else if (emphasis && type == "Transparency" && clip.opacity != -1) {
        BuildClip_Transparency(info, clip.opacity, clip.ForeColor.r, clip.ForeColor.g, clip.ForeColor.b, args.p);
    } else if (emphasis && type == "FlashBulb" && scaled && foreSet) {
        BuildClip_FlashBulb(info, args.x0, args.y0, args.x1, args.y1, 0, 0, 100, 100, clip.scaletoX, clip.scaletoY,
                            colour.r, colour.g, colour.b, args.p);
    } else if (!emphasis && IsEntranceAnim(name)) {
        BuildClip_Appear(info, args);
    } else {
        BuildClip_Flash(info, args);
    }
}

void SwfPlayerImpl::BuildClipMask(SwfPlayerClip* clip)
{
    const int now = m_step;
    const double duration = clip->ownLength;
    // Entrances count up and exits count down. With startStep 10, endStep 30 and ownLength 20,
    // step 15 gives 0.25, or 0.75 for an exit. As duration is a double, the division is not cut to
    // whole numbers.
    const float p = static_cast<float>(clip->IsExit ? (clip->endStep - now) / duration
                                                    : (now - clip->startStep) / duration);
    const char* name = clip->MovieClip.c_str();
    // Emptied before any return, so shapes of the clip built before cannot end up on this one.
    m_clipMasks.clear();
    // If the work meter refuses the charge, the layer keeps the masks it had.
    if (m_root == nullptr || !current_work().charge(kClipTurns))
        return;
    // Comes before the window test so that a clip that has just ended loses its last masks.
    m_root->clear_my_layer_mask(name);
    // Outside the clip's window nothing is attached or applied.
    if (!clip->IsRunningAt(now))
        return;
    // A copy, so that a builder's changes do not add up from step to step.
    display_info info = clip->baseInfo;
    SwfEffectArgs args;
    args.x0 = clip->region.x_min;
    args.y0 = clip->region.y_min;
    args.x1 = clip->region.x_max;
    args.y1 = clip->region.y_max;
    // Stage size in twips, 20 to the pixel: a width of 550 gives 11000.
    args.W = m_def != nullptr ? static_cast<float>(m_def->get_width() * 20) : 0;
    args.H = m_def != nullptr ? static_cast<float>(m_def->get_height() * 20) : 0;
    // An exit has both its direction swapped and its progress reversed: a "Wipe" with "Left" plays
    // "Right" backwards.
    args.direction = clip->IsExit ? SwappedDirection(clip->Type, clip->Direction) : clip->Direction;
    args.p = p;
    args.isExit = clip->IsExit;
    args.spokes = clip->Amount;
    SelectClipBuilder(*clip, &info, args);
    for (SwfMaskShape& shape : m_clipMasks)
        m_root->add_my_layer_mask(name, shape.data.data(), shape.count);
    // Takes ForeColor as given, not the clamped choice of EffectColour.
    info.m_color = swf_color(LayerByte(clip->ForeColor.r), LayerByte(clip->ForeColor.g), LayerByte(clip->ForeColor.b),
                             255);
    m_root->set_my_layer_info(name, &info);
}

// Corners go row by row: both x at ya, then both at yb.
void SwfPlayerImpl::AddPieceZ(double xa, double xb, double ya, double yb)
{
    AddPiece({static_cast<float>(xa), static_cast<float>(ya), static_cast<float>(xb), static_cast<float>(ya),
              static_cast<float>(xa), static_cast<float>(yb), static_cast<float>(xb), static_cast<float>(yb)});
}

// The same rectangle column by column: both y at xa, then both at xb.
void SwfPlayerImpl::AddPieceN(double xa, double xb, double ya, double yb)
{
    AddPiece({static_cast<float>(xa), static_cast<float>(ya), static_cast<float>(xa), static_cast<float>(yb),
              static_cast<float>(xb), static_cast<float>(ya), static_cast<float>(xb), static_cast<float>(yb)});
}

void SwfPlayerImpl::AddPiece(const std::vector<float>& floats)
{
    // The last argument counts floats, not points: 8 for four corners.
    m_clipMasks.emplace_back(floats.data(), 2, static_cast<int>(floats.size()));
}

// All four corners coincide, so this adds a shape without area and m_clipMasks is not empty.
void SwfPlayerImpl::AddZeroPiece(float x, float y)
{
    AddPiece({x, y, x, y, x, y, x, y});
}
