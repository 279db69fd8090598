#include <algorithm>
#include <vector>

#include "VuzOrev/movie_interface.h"
#include "docplayer/dissolve_cells.h"
#include "docplayer/swf_player_impl.h"

namespace {

using Builder = void (SwfPlayerImpl::*)(float, float, float, float, float);

struct NamedBuilder {
    const char* name;
    Builder build;
};

// Transitions with covers of their own, matched exactly in this order.
const NamedBuilder kExactBuilders[] = {
    {"BlindsVertical", &SwfPlayerImpl::BuildMask_BlindsVertical},
    {"BlindsHorizontal", &SwfPlayerImpl::BuildMask_BlindsHorizontal},
    {"CheckerboardAcross", &SwfPlayerImpl::BuildMask_CheckerboardAcross},
    {"CheckerboardDown", &SwfPlayerImpl::BuildMask_CheckerboardDown},
    {"CoverDown", &SwfPlayerImpl::BuildMask_CoverDown},
    {"CoverUp", &SwfPlayerImpl::BuildMask_CoverUp},
    {"CoverLeft", &SwfPlayerImpl::BuildMask_CoverLeft},
    {"Random", &SwfPlayerImpl::BuildMask_CoverLeft},
    {"CoverRight", &SwfPlayerImpl::BuildMask_CoverRight},
    {"CoverLeftUp", &SwfPlayerImpl::BuildMask_CoverLeftUp},
    {"CoverLeftDown", &SwfPlayerImpl::BuildMask_CoverLeftDown},
    {"CoverRightUp", &SwfPlayerImpl::BuildMask_CoverRightUp},
    {"CoverRightDown", &SwfPlayerImpl::BuildMask_CoverRightDown},
    {"BoxOut", &SwfPlayerImpl::BuildMask_BoxOut},
    {"BoxIn", &SwfPlayerImpl::BuildMask_BoxIn},
    {"SplitHorizontalIn", &SwfPlayerImpl::BuildMask_SplitHorizontalIn},
    {"SplitHorizontalOut", &SwfPlayerImpl::BuildMask_SplitHorizontalOut},
    {"SplitVerticalIn", &SwfPlayerImpl::BuildMask_SplitVerticalIn},
    {"SplitVerticalOut", &SwfPlayerImpl::BuildMask_SplitVerticalOut},
    {"Wedge", &SwfPlayerImpl::BuildMask_Wedge},
    {"CombHorizontal", &SwfPlayerImpl::BuildMask_CombHorizontal},
    {"CombVertical", &SwfPlayerImpl::BuildMask_CombVertical},
    {"Dissolve", &SwfPlayerImpl::BuildMask_Dissolve},
    {"RandomBarsHorizontal", &SwfPlayerImpl::BuildMask_RandomBarsHorizontal},
    {"RandomBarsVertical", &SwfPlayerImpl::BuildMask_RandomBarsVertical},
    {"StripsLeftDown", &SwfPlayerImpl::BuildMask_StripsLeftDown},
    {"StripsLeftUp", &SwfPlayerImpl::BuildMask_StripsLeftUp},
    {"StripsRightDown", &SwfPlayerImpl::BuildMask_StripsRightDown},
    {"StripsRightUp", &SwfPlayerImpl::BuildMask_StripsRightUp},
    {"Wheel1Spoke", &SwfPlayerImpl::BuildMask_Wheel1Spoke},
    {"Wheel2Spokes", &SwfPlayerImpl::BuildMask_Wheel2Spokes},
};

// The other transitions are covered by the word they contain, tested in
// this order.
const NamedBuilder kWordBuilders[] = {
    {"LeftUp", &SwfPlayerImpl::BuildMask_CoverLeftUp},       {"LeftDown", &SwfPlayerImpl::BuildMask_CoverLeftDown},
    {"RightUp", &SwfPlayerImpl::BuildMask_CoverRightUp},     {"RightDown", &SwfPlayerImpl::BuildMask_CoverRightDown},
    {"Down", &SwfPlayerImpl::BuildMask_CoverDown},           {"Up", &SwfPlayerImpl::BuildMask_CoverUp},
    {"Left", &SwfPlayerImpl::BuildMask_CoverLeft},           {"Right", &SwfPlayerImpl::BuildMask_CoverRight},
};

constexpr int kGrid = 10;
constexpr int kCombStrips = 20;
constexpr int kBars = 128;
// Triangles of a transition fan, and the floats of one (C, A, B, C) group.
constexpr int kFanTriangles = 16;
constexpr int kFanGroupFloats = 8;

struct Point {
    float x;
    float y;
};

// Fan triangles (C, A, B) written as groups C, A, B, C of one strip, of which
// the first 4 * m floats are kept: m = trunc((1 - p) * 128) / 4.
class Fan
{
public:
    Fan(float cx, float cy, float p) : m_cx(cx), m_cy(cy), m_m(static_cast<int>((1.0 - p) * 128) / 4) {}

    void Add(Point a, Point b)
    {
        const float group[kFanGroupFloats] = {m_cx, m_cy, a.x, a.y, b.x, b.y, m_cx, m_cy};
        m_floats.insert(m_floats.end(), group, group + kFanGroupFloats);
    }
    int KeptFloats() const { return 4 * std::max(0, std::min(m_m, kFanTriangles * 2)); }
    SwfMaskShape Shape() const { return SwfMaskShape(m_floats.data(), 2, KeptFloats()); }

private:
    float m_cx;
    float m_cy;
    int m_m;
    std::vector<float> m_floats;
};

}  // namespace

void SwfPlayerImpl::AddCover(double a, double b, double c, double d)
{
    m_rootMasks.emplace_back(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                             static_cast<float>(d));
}

void SwfPlayerImpl::BuildRootMask()
{
    if (m_root == nullptr || stepEnter <= 0)
        return;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    m_root->get_frame_rgn(x1, y1, x2, y2);
    if (m_step >= 0)
        return;
    const float p = static_cast<float>(static_cast<double>(m_step + stepEnter) / stepEnter);
    for (const NamedBuilder& builder : kExactBuilders) {
        if (rootType == builder.name) {
            (this->*builder.build)(x1, y1, x2, y2, p);
            return;
        }
    }
    for (const NamedBuilder& builder : kWordBuilders) {
        if (rootType.find(builder.name) != std::string::npos) {
            (this->*builder.build)(x1, y1, x2, y2, p);
            return;
        }
    }
}

void SwfPlayerImpl::BuildMask_BlindsVertical(float x1, float y1, float x2, float y2, float p)
{
    const double cw = (x2 - x1) / double(kGrid), ch = (y2 - y1) / double(kGrid), m = cw / 2 * p;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j)
            AddCover(x1 + j * cw + m, y1 + i * ch, x1 + j * cw + cw - m, y1 + i * ch + ch);
    }
}

void SwfPlayerImpl::BuildMask_BlindsHorizontal(float x1, float y1, float x2, float y2, float p)
{
    const double cw = (x2 - x1) / double(kGrid), ch = (y2 - y1) / double(kGrid), m = ch / 2 * p;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j)
            AddCover(x1 + j * cw, y1 + i * ch + m, x1 + j * cw + cw, y1 + i * ch + ch - m);
    }
}

void SwfPlayerImpl::BuildMask_CheckerboardAcross(float x1, float y1, float x2, float y2, float p)
{
    const double cw = (x2 - x1) / double(kGrid), ch = (y2 - y1) / double(kGrid);
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            if (j % 2 != i % 2)
                AddCover(x1 + j * cw + cw * p, y1 + i * ch, x1 + j * cw + cw, y1 + i * ch + ch);
        }
    }
}

void SwfPlayerImpl::BuildMask_CheckerboardDown(float x1, float y1, float x2, float y2, float p)
{
    const double cw = (x2 - x1) / double(kGrid), ch = (y2 - y1) / double(kGrid);
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            if (j % 2 != i % 2)
                AddCover(x1 + j * cw, y1 + i * ch + ch * p, x1 + j * cw + cw, y1 + i * ch + ch);
        }
    }
}

void SwfPlayerImpl::BuildMask_CoverDown(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1, y2 - (y2 - y1) * (1.0 - p), x2, y2);
}

void SwfPlayerImpl::BuildMask_CoverUp(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1, y1, x2, y1 + (y2 - y1) * (1.0 - p));
}

void SwfPlayerImpl::BuildMask_CoverLeft(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1, y1, x2 - (x2 - x1) * p, y2);
}

void SwfPlayerImpl::BuildMask_CoverRight(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1 + (x2 - x1) * p, y1, x2, y2);
}

void SwfPlayerImpl::BuildMask_CoverLeftUp(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1, y1, x2 - (x2 - x1) * p, y1 + (y2 - y1) * (1.0 - p));
}

void SwfPlayerImpl::BuildMask_CoverLeftDown(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1, y2 - (y2 - y1) * (1.0 - p), x2 - (x2 - x1) * p, y2);
}

void SwfPlayerImpl::BuildMask_CoverRightUp(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1 + (x2 - x1) * p, y1, x2, y1 + (y2 - y1) * (1.0 - p));
}

void SwfPlayerImpl::BuildMask_CoverRightDown(float x1, float y1, float x2, float y2, float p)
{
    AddCover(x1 + (x2 - x1) * p, y2 - (y2 - y1) * (1.0 - p), x2, y2);
}

void SwfPlayerImpl::BuildMask_BoxOut(float x1, float y1, float x2, float y2, float p)
{
    const double b = (1.0 - p) / 2, w = x2 - x1, h = y2 - y1;
    AddCover(x1, y1, x2, y1 + h * b);
    AddCover(x1, y2, x2, y2 - h * b);
    AddCover(x1, y1, x1 + w * b, y2);
    AddCover(x2 - w * b, y1, x2, y2);
}

void SwfPlayerImpl::BuildMask_BoxIn(float x1, float y1, float x2, float y2, float p)
{
    const double w = x2 - x1, h = y2 - y1;
    AddCover(x1 + w * p / 2, y1 + h * p / 2, x2 - w * p / 2, y2 - h * p / 2);
}

void SwfPlayerImpl::BuildMask_SplitHorizontalIn(float x1, float y1, float x2, float y2, float p)
{
    const double h = y2 - y1;
    AddCover(x1, y1 + h * p / 2, x2, y2 - h * p / 2);
}

void SwfPlayerImpl::BuildMask_SplitHorizontalOut(float x1, float y1, float x2, float y2, float p)
{
    const double h = y2 - y1;
    AddCover(x1, y1 + h * (1.0 - p) / 2, x2, y2 - h * (1.0 - p) / 2);
}

void SwfPlayerImpl::BuildMask_SplitVerticalIn(float x1, float y1, float x2, float y2, float p)
{
    const double w = x2 - x1;
    AddCover(x1 + w * p / 2, y1, x2 - w * p / 2, y2);
}

void SwfPlayerImpl::BuildMask_SplitVerticalOut(float x1, float y1, float x2, float y2, float p)
{
    const double w = x2 - x1;
    AddCover(x1 + w * (1.0 - p) / 2, y1, x2 - w * (1.0 - p) / 2, y2);
}

void SwfPlayerImpl::BuildMask_CombHorizontal(float x1, float y1, float x2, float y2, float p)
{
    const double sh = (y2 - y1) / double(kCombStrips), length = (x2 - x1) * (1.0 - p);
    for (int k = 0; k < kCombStrips; ++k) {
        if (k % 2 == 0)
            AddCover(x1, y1 + k * sh, x1 + length, y1 + k * sh + sh);
        else
            AddCover(x2 - length, y1 + k * sh, x2, y1 + k * sh + sh);
    }
}

void SwfPlayerImpl::BuildMask_CombVertical(float x1, float y1, float x2, float y2, float p)
{
    const double sw = (x2 - x1) / double(kCombStrips), length = (y2 - y1) * (1.0 - p);
    for (int k = 0; k < kCombStrips; ++k) {
        if (k % 2 == 0)
            AddCover(x1 + k * sw, y1, x1 + k * sw + sw, y1 + length);
        else
            AddCover(x1 + k * sw, y2 - length, x1 + k * sw + sw, y2);
    }
}

void SwfPlayerImpl::BuildMask_Dissolve(float x1, float y1, float x2, float y2, float p)
{
    // stepEnter is at most 24, so groups 1 ... K stay inside the table.
    const int groups = std::min(static_cast<int>((1.0 - p) * stepEnter), kDissolveGroups - 1);
    const double cw = (x2 - x1) / double(kDissolveGroupSize), ch = (y2 - y1) / double(kDissolveGroupSize);
    for (int g = 1; g <= groups; ++g) {
        for (int v : kDissolveCells[g]) {
            const int row = v / kDissolveGroupSize, column = v % kDissolveGroupSize;
            AddCover(x1 + column * cw, y1 + row * ch, x1 + column * cw + cw, y1 + row * ch + ch);
        }
    }
}

namespace {

// The slow bars reach further while the transition begins.
double BarExtra(int k, float p)
{
    return (k % 7 == 0 || k % 10 == 0) ? (1.0 - p) / 2 : 0;
}

}  // namespace

void SwfPlayerImpl::BuildMask_RandomBarsHorizontal(float x1, float y1, float x2, float y2, float p)
{
    const double pitch = (y2 - y1) / double(kBars);
    for (int k = 0; k < kBars; ++k) {
        const double a = y1 + k * pitch;
        AddCover(x1, a, x2, a + pitch * (1.0 - p + BarExtra(k, p)));
    }
}

void SwfPlayerImpl::BuildMask_RandomBarsVertical(float x1, float y1, float x2, float y2, float p)
{
    const double pitch = (x2 - x1) / double(kBars);
    for (int k = 0; k < kBars; ++k) {
        const double a = x1 + k * pitch;
        AddCover(a, y1, a + pitch * (1.0 - p + BarExtra(k, p)), y2);
    }
}

void SwfPlayerImpl::BuildStrips(float x1, float y1, float x2, float y2, float p, bool fromRight, bool fromDown)
{
    const int n = stepEnter;
    const double cw = (x2 - x1) / double(n), ch = (y2 - y1) / double(n);
    const int k = static_cast<int>((1.0 - p) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int d = (fromRight ? n - j : j) + (fromDown ? n - i : i);
            if (d < 2 * k)
                AddCover(x1 + j * cw, y1 + i * ch, x1 + j * cw + cw, y1 + i * ch + ch);
        }
    }
}

void SwfPlayerImpl::BuildMask_StripsLeftDown(float x1, float y1, float x2, float y2, float p)
{
    BuildStrips(x1, y1, x2, y2, p, false, true);
}

void SwfPlayerImpl::BuildMask_StripsLeftUp(float x1, float y1, float x2, float y2, float p)
{
    BuildStrips(x1, y1, x2, y2, p, false, false);
}

void SwfPlayerImpl::BuildMask_StripsRightDown(float x1, float y1, float x2, float y2, float p)
{
    BuildStrips(x1, y1, x2, y2, p, true, true);
}

void SwfPlayerImpl::BuildMask_StripsRightUp(float x1, float y1, float x2, float y2, float p)
{
    BuildStrips(x1, y1, x2, y2, p, true, false);
}

void SwfPlayerImpl::BuildMask_Wedge(float x1, float y1, float x2, float y2, float p)
{
    const float cx = static_cast<float>((x1 + x2) / 2.0), cy = static_cast<float>((y1 + y2) / 2.0);
    const float dx = static_cast<float>((x2 - x1) / 8.0), dy = static_cast<float>((y2 - y1) / 8.0);
    Fan left(cx, cy, p), right(cx, cy, p);
    for (int k = 1; k <= 4; ++k) {
        left.Add({cx, y2}, {cx - k * dx, y2});
        right.Add({cx, y2}, {cx + k * dx, y2});
    }
    for (int k = 1; k <= 8; ++k) {
        left.Add({x1, y2}, {x1, y2 - k * dy});
        right.Add({x2, y2}, {x2, y2 - k * dy});
    }
    for (int k = 1; k <= 4; ++k) {
        left.Add({x1, y1}, {x1 + k * dx, y1});
        right.Add({x2, y1}, {x2 - k * dx, y1});
    }
    if (left.KeptFloats() < 4)
        return;
    m_rootMasks.push_back(left.Shape());
    m_rootMasks.push_back(right.Shape());
}

namespace {

// Triangles (C, P(k - 1), P(k)) along a walk of 17 perimeter points.
void AddWalk(Fan* fan, const std::vector<Point>& walk)
{
    for (size_t k = 1; k < walk.size(); ++k)
        fan->Add(walk[k - 1], walk[k]);
}

}  // namespace

void SwfPlayerImpl::BuildMask_Wheel1Spoke(float x1, float y1, float x2, float y2, float p)
{
    const float cx = static_cast<float>((x1 + x2) / 2.0), cy = static_cast<float>((y1 + y2) / 2.0);
    const float qw = static_cast<float>((x2 - x1) / 4.0), qh = static_cast<float>((y2 - y1) / 4.0);
    Fan fan(cx, cy, p);
    AddWalk(&fan, {{cx, y1},           {x1 + qw, y1},     {x1, y1},          {x1, y1 + qh},    {x1, y1 + 2 * qh},
                   {x1, y1 + 3 * qh},  {x1, y2},          {x1 + qw, y2},     {x1 + 2 * qw, y2}, {x1 + 3 * qw, y2},
                   {x2, y2},           {x2, y2 - qh},     {x2, y2 - 2 * qh}, {x2, y2 - 3 * qh}, {x2, y1},
                   {x2 - qw, y1},      {cx, y1}});
    m_rootMasks.push_back(fan.Shape());
}

void SwfPlayerImpl::BuildMask_Wheel2Spokes(float x1, float y1, float x2, float y2, float p)
{
    const float cx = static_cast<float>((x1 + x2) / 2.0), cy = static_cast<float>((y1 + y2) / 2.0);
    const float ew = static_cast<float>((x2 - x1) / 8.0), eh = static_cast<float>((y2 - y1) / 8.0);
    // The second walk is the first turned half way round the centre.
    std::vector<Point> first = {{cx, y1}, {x1 + 3 * ew, y1}, {x1 + 2 * ew, y1}, {x1 + ew, y1}, {x1, y1}};
    std::vector<Point> second = {{cx, y2}, {x2 - 3 * ew, y2}, {x2 - 2 * ew, y2}, {x2 - ew, y2}, {x2, y2}};
    for (int k = 1; k <= 7; ++k) {
        first.push_back({x1, y1 + k * eh});
        second.push_back({x2, y2 - k * eh});
    }
    first.insert(first.end(), {{x1, y2}, {x1 + ew, y2}, {x1 + 2 * ew, y2}, {x1 + 3 * ew, y2}, {cx, y2}});
    second.insert(second.end(), {{x2, y1}, {x2 - ew, y1}, {x2 - 2 * ew, y1}, {x2 - 3 * ew, y1}, {cx, y1}});
    Fan one(cx, cy, p), two(cx, cy, p);
    AddWalk(&one, first);
    AddWalk(&two, second);
    m_rootMasks.push_back(one.Shape());
    m_rootMasks.push_back(two.Shape());
}
