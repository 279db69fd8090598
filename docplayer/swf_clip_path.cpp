/*
 * Moves objects along motion paths and prepares the points of those paths. BuildClip_Path looks
 * the effect's name up in a table, refits the points to the effect's length with the matching
 * routine, then moves the object to the point whose index is the elapsed count. BsplinePaths is a
 * separate pass over the stored clips that replaces the points of curved paths with smoothed ones,
 * adding points where the length leaves room. Both rewrite the point vector in place, and both
 * charge the shared work meter before doing so.
 */
#include <algorithm>
#include <cstring>

#include "docplayer/b_spline.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

namespace {

// Selects the routine that runs before the object is placed. kStraight and kArc end in the same
// even refit, because Calc_PathArc only forwards; kSpring and kHeartbeat drop points by index and
// never add any.
enum class Resample
{
    kStraight,
    kArc,
    kSpring,
    kHeartbeat,
};

struct PathPreset {
    const char* name;
    Resample resample;
};

// How each preset's points are fitted to the effect's length. A path name
// in no row ("PathBuzzsaw") is played as stored.
const PathPreset kPathPresets[] = {
    {"PathCircle", Resample::kArc},           {"PathRightTriangle", Resample::kStraight},
    {"PathDiamond", Resample::kStraight},     {"PathHexagon", Resample::kStraight},
    {"Path5PointStar", Resample::kStraight},  {"PathCrescentMoon", Resample::kArc},
    {"PathSquare", Resample::kStraight},      {"PathTrapezoid", Resample::kStraight},
    {"PathHeart", Resample::kArc},            {"PathOctagon", Resample::kStraight},
    {"Path6PointStar", Resample::kStraight},  {"PathFootball", Resample::kArc},
    {"PathEqualTriangle", Resample::kStraight}, {"PathParallelogram", Resample::kStraight},
    {"PathPentagon", Resample::kStraight},    {"Path4PointStar", Resample::kStraight},
    {"Path8PointStar", Resample::kStraight},  {"PathTeardrop", Resample::kArc},
    {"PathPointyStar", Resample::kArc},       {"PathCurvedSquare", Resample::kArc},
    {"PathCurvedX", Resample::kArc},          {"PathVerticalFigure8", Resample::kArc},
    {"PathCurvyStar", Resample::kArc},        {"PathLoopdeLoop", Resample::kArc},
    {"PathHorizontalFigure8", Resample::kArc}, {"PathPeanut", Resample::kArc},
    {"PathFigure8Four", Resample::kArc},      {"PathNeutron", Resample::kArc},
    {"PathSwoosh", Resample::kArc},           {"PathBean", Resample::kArc},
    {"PathPlus", Resample::kArc},             {"PathInvertedTriangle", Resample::kArc},
    {"PathInvertedSquare", Resample::kArc},   {"PathLeft", Resample::kStraight},
    {"PathTurnRight", Resample::kArc},        {"PathArcDown", Resample::kArc},
    {"PathZigzag", Resample::kStraight},      {"PathSCurve2", Resample::kArc},
    {"PathSineWave", Resample::kArc},         {"PathBounceLeft", Resample::kArc},
    {"PathDown", Resample::kStraight},        {"PathTurnUp", Resample::kArc},
    {"PathArcUp", Resample::kArc},            {"PathHeartbeat", Resample::kHeartbeat},
    {"PathSpiralRight", Resample::kArc},      {"PathWave", Resample::kArc},
    {"PathCurvyLeft", Resample::kArc},        {"PathDiagonalDownRight", Resample::kStraight},
    {"PathTurnDown", Resample::kArc},         {"PathArcLeft", Resample::kArc},
    {"PathFunnel", Resample::kArc},           {"PathSpring", Resample::kSpring},
    {"PathBounceRight", Resample::kArc},      {"PathSpiralLeft", Resample::kArc},
    {"PathDiagonalUpRight", Resample::kStraight}, {"PathTurnUpRight", Resample::kArc},
    {"PathArcRight", Resample::kArc},         {"PathSCurve1", Resample::kArc},
    {"PathDecayingWave", Resample::kArc},     {"PathCurvyRight", Resample::kArc},
    {"PathStairsDown", Resample::kStraight},  {"PathUp", Resample::kStraight},
    {"PathRight", Resample::kStraight},       {"Custom", Resample::kArc},
};

// The inner points "PathHeartbeat" keeps for the common lengths.
const std::vector<size_t> kHeartbeat16 = {2, 5, 8, 10, 11, 12, 13, 14, 15, 17, 19, 21, 23, 25, 27};
const std::vector<size_t> kHeartbeat24 = {1,  3,  5,  8,  10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 23, 24, 25, 26, 27};
// Seven entries plus the two ends that Thin keeps by itself make nine points, or eight steps,
// provided the path has at least 27 points. An index beyond the inner points simply never matches.
const std::vector<size_t> kHeartbeat8 = {5, 8, 10, 11, 12, 19, 25};

// Point j of k even steps from a to b: j = 0 is a itself and j = k is b up to rounding. k must not
// be 0.
PathPoint Lerp(const PathPoint& a, const PathPoint& b, float k, float j)
{
    return PathPoint{a.x + ((b.x - a.x) / k) * j, a.y + ((b.y - a.y) / k) * j};
}

// Keeps the first and last points and the inner points `keep` accepts.
template <class Keep>
void Thin(std::vector<PathPoint>& path, Keep keep)
{
    // Both ends are taken unconditionally, so the path needs at least two points: an empty one has
    // no front, and a single point would come out twice. The callers return early below two.
    std::vector<PathPoint> kept = {path.front()};
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        if (keep(i))
            kept.push_back(path[i]);
    }
    kept.push_back(path.back());
    path.swap(kept);
}

bool Listed(const std::vector<size_t>& list, size_t i)
{
    return std::find(list.begin(), list.end(), i) != list.end();
}

}  // namespace

// If there are no points, the length is not positive or the work budget refuses, the object keeps
// the matrix it came with.
void SwfPlayerImpl::BuildClip_Path(display_info* info, std::vector<PathPoint>& path, int elapsed, int length,
                                   const char* name)
{
    // Fitting walks the path's points a few times.
    if (path.empty() || length <= 0 || !current_work().charge(4 * static_cast<int64_t>(path.size())))
        return;
    for (const PathPreset& preset : kPathPresets) {
        if (strcmp(name, preset.name) != 0)
            continue;
        if (preset.resample == Resample::kStraight)
            Calc_PathStraight(info, path, length);
        else if (preset.resample == Resample::kArc)
            Calc_PathArc(info, path, length);
        else if (preset.resample == Resample::kSpring)
            BuildClip_PathSpring(info, path, length);
        else
            BuildClip_PathHeartbeat(info, path, length);
        break;
    }
    BuildClip_PathCommon(info, path, elapsed);
}

// Refitting an already fitted path to the same length changes nothing: there is then at least one
// step per segment but fewer than two, so k is 1 and the points are copied as they are.
void SwfPlayerImpl::Calc_PathStraight(display_info*, std::vector<PathPoint>& path, int length)
{
    if (path.empty() || length <= 0)
        return;
    const int m = static_cast<int>(path.size()) - 1;
    std::vector<PathPoint> fitted;
    if (length < m) {
        // Rounded up, so that at most `length` points are taken before the last one: 10 segments
        // at length 4 give stride 3, hence indices 0, 3, 6, 9 and then the end, 10.
        const int stride = m / length + (m % length != 0 ? 1 : 0);
        for (int i = 0; i < m; i += stride)
            fitted.push_back(path[static_cast<size_t>(i)]);
    } else {
        // Rounded down: 3 segments at length 10 get 3 steps each, which makes 10 points with the
        // end. Later counts fall back to the last point in BuildClip_PathCommon. A single point
        // has no segments, so k stays 0.
        const int k = m > 0 ? length / m : 0;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < k; ++j)
                fitted.push_back(Lerp(path[static_cast<size_t>(i)], path[static_cast<size_t>(i) + 1],
                                      static_cast<float>(k), static_cast<float>(j)));
        }
    }
    // Both loops stop short of the end point, so it is added here exactly once.
    fitted.push_back(path.back());
    path.swap(fitted);
}

void SwfPlayerImpl::Calc_PathArc(display_info* info, std::vector<PathPoint>& path, int length)
{
    Calc_PathStraight(info, path, length);
}

void SwfPlayerImpl::BuildClip_PathSpring(display_info*, std::vector<PathPoint>& path, int length)
{
    const size_t count = path.size();
    // Returning below two points also keeps count - 2 from wrapping round. A path with no more
    // steps than the length needs no thinning.
    if (count < 2 || length >= static_cast<int>(count) - 1)
        return;
    // Other lengths leave the points alone. At 24, four of every six indices stay; at 8, one in
    // six does: 1, 7, 13 and so on.
    if (length == 16)
        Thin(path, [count](size_t i) { return i % 2 == 1 && i < count - 2; });
    else if (length == 24)
        Thin(path, [](size_t i) { return i % 6 != 2 && i % 6 != 4; });
    else if (length == 8)
        Thin(path, [](size_t i) { return i % 6 == 1; });
}

void SwfPlayerImpl::BuildClip_PathHeartbeat(display_info*, std::vector<PathPoint>& path, int length)
{
    if (path.size() < 2 || length >= static_cast<int>(path.size()) - 1)
        return;
    if (length == 16)
        Thin(path, [](size_t i) { return Listed(kHeartbeat16, i); });
    else if (length == 24)
        Thin(path, [](size_t i) { return Listed(kHeartbeat24, i); });
    else if (length == 8)
        Thin(path, [](size_t i) { return Listed(kHeartbeat8, i); });
}

void SwfPlayerImpl::BuildClip_PathCommon(display_info* info, std::vector<PathPoint>& path, int elapsed)
{
    if (path.empty())
        return;
    // The cast through unsigned turns a negative count into a huge index, which selects the last
    // point just as a count past the end does.
    const size_t index = static_cast<size_t>(static_cast<unsigned>(elapsed));
    const PathPoint& at = index < path.size() ? path[index] : path.back();
    // This offset is concatenated on the object's side without a prior inverse, so a scale or turn
    // already in the matrix acts on it too.
    info->m_matrix.concatenate_translation(20 * at.x, 20 * at.y);
}

namespace {

// These three lists decide how BsplinePaths adds points when there is room for more than one step
// per segment. In that case a curved path found in none of them keeps its stored points.
constexpr const char* kWholePathNames[] = {"PathArcUp", "PathArcDown", "PathArcLeft", "PathArcRight",
                                           "PathCurvedSquare"};
constexpr const char* kCurveSegmentNames[] = {"PathFootball", "PathCircle",     "PathSCurve1", "PathSCurve2",
                                              "PathPointyStar", "PathPlus", "PathCurvyStar"};
constexpr const char* kTurnNames[] = {"PathTurnUpRight", "PathTurnRight", "PathTurnUp", "PathTurnDown"};

template <size_t N>
bool NameIn(const std::string& name, const char* const (&names)[N])
{
    for (const char* candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

std::vector<tagPosition> Widen(std::vector<PathPoint>::const_iterator from, std::vector<PathPoint>::const_iterator to)
{
    std::vector<tagPosition> points;
    for (auto it = from; it != to; ++it)
        points.emplace_back(it->x, it->y);
    return points;
}

void AppendNarrowed(std::vector<PathPoint>* out, const std::vector<tagPosition>& points, size_t first)
{
    for (size_t i = first; i < points.size(); ++i)
        out->push_back(PathPoint{static_cast<float>(points[i].x), static_cast<float>(points[i].y)});
}

// Windows of four points sharing their ends, for paths of 3w + 1 points.
bool HasWindows(size_t n)
{
    // 7 points make two windows, 0 to 3 and 3 to 6, whereas 6 points cannot be divided this way.
    return n % 3 == 1;
}

// Smooths and fills in points [first, first + 4) with k - 1 points a segment.
std::vector<tagPosition> InterpolateWindow(const std::vector<PathPoint>& path, size_t first, int k)
{
    const CBSpline spline;
    std::vector<tagPosition> window = Widen(path.begin() + first, path.begin() + first + 4);
    spline.ThreeOrderBSplineSmooth(window);
    // Four points enclose three segments, so k = 4 asks for 3 new points in each, 9 in all. The
    // caller must ensure that first + 4 does not pass the end of the path.
    spline.ThreeOrderBSplineInterpolatePt(window, std::vector<int>(3, k - 1));
    return window;
}

std::vector<PathPoint> DoubleSmooth(const std::vector<PathPoint>& path)
{
    const CBSpline spline;
    std::vector<PathPoint> out;
    if (!HasWindows(path.size())) {
        std::vector<tagPosition> all = Widen(path.begin(), path.end());
        spline.ThreeOrderBSplineSmooth(all);
        spline.ThreeOrderBSplineSmooth(all);
        AppendNarrowed(&out, all, 0);
        return out;
    }
    // The windows are cut from the untouched path, so smoothing one does not alter the next. A
    // window's first point is skipped because the previous window, or this line, has already
    // written that position. A lone point passes HasWindows and comes back unchanged.
    out.push_back(path.front());
    for (size_t first = 0; first + 3 < path.size(); first += 3) {
        std::vector<tagPosition> window = Widen(path.begin() + first, path.begin() + first + 4);
        spline.ThreeOrderBSplineSmooth(window);
        spline.ThreeOrderBSplineSmooth(window);
        AppendNarrowed(&out, window, 1);
    }
    return out;
}

std::vector<PathPoint> WholePath(const std::vector<PathPoint>& path, int k)
{
    const CBSpline spline;
    std::vector<tagPosition> all = Widen(path.begin(), path.end());
    spline.ThreeOrderBSplineSmooth(all);
    // Takes one count per segment. The caller comes here only with k above 1, which implies at
    // least two points, so size() - 1 is not 0.
    spline.ThreeOrderBSplineInterpolatePt(all, std::vector<int>(path.size() - 1, k - 1));
    std::vector<PathPoint> out;
    AppendNarrowed(&out, all, 1);
    return out;
}

std::vector<PathPoint> CurveSegments(const std::vector<PathPoint>& path, int k)
{
    std::vector<PathPoint> out = {path.front()};
    for (size_t first = 0; first + 3 < path.size(); first += 3)
        AppendNarrowed(&out, InterpolateWindow(path, first, k), 1);
    return out;
}

// Straight, curved through points 1 ... 4, straight: six points exactly.
std::vector<PathPoint> Turn(const std::vector<PathPoint>& path, int k)
{
    std::vector<PathPoint> out;
    const float steps = static_cast<float>(k);
    // Running j up to k writes point 1 itself. That is why the window is then appended from its
    // second entry and the closing line starts at j = 1.
    for (int j = 0; j <= k; ++j)
        out.push_back(Lerp(path[0], path[1], steps, static_cast<float>(j)));
    AppendNarrowed(&out, InterpolateWindow(path, 1, k), 1);
    for (int j = 1; j <= k; ++j)
        out.push_back(Lerp(path[4], path[5], steps, static_cast<float>(j)));
    return out;
}

}  // namespace

void SwfPlayerImpl::BsplinePaths()
{
    work_meter& work = current_work();
    // A refused charge ends the whole walk, and the remaining clips keep their stored points. The
    // charge comes before the name test, so clips that are then passed over cost budget too.
    for (const auto& clip : m_clips) {
        // Smoothing walks the path's points a few times.
        if (!work.charge(kClipTurns + 4 * static_cast<int64_t>(clip->path.size())))
            break;
        const char* name = clip->Type.c_str();
        if (!IsPathAnimWithArc(name) || IsPathAnimAlreadyBSpline(name) || clip->path.empty())
            continue;
        const size_t n = clip->path.size();
        const int length = clip->ownLength;
        std::vector<PathPoint> prepared;
        if (static_cast<int>(n) < length) {
            // Whole steps available per segment: 7 points at length 24 give 24 / 6 = 4. A single
            // point has no segment to divide by, so it gets 0 and goes to DoubleSmooth.
            const int k = n > 1 ? length / static_cast<int>(n - 1) : 0;
            if (k <= 1)
                prepared = DoubleSmooth(clip->path);
            else if (NameIn(clip->Type, kWholePathNames))
                prepared = WholePath(clip->path, k);
            else if (NameIn(clip->Type, kCurveSegmentNames))
                prepared = HasWindows(n) ? CurveSegments(clip->path, k) : WholePath(clip->path, k);
            else if (NameIn(clip->Type, kTurnNames))
                prepared = n == 6 ? Turn(clip->path, k) : WholePath(clip->path, k);
        } else {
            // With at least as many points as the length there is no room for more, so the path is
            // only smoothed.
            prepared = DoubleSmooth(clip->path);
        }
        if (!prepared.empty())
            clip->path.swap(prepared);
    }
}
