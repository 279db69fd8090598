/*
 * Works out where each clip's object starts and logs the result. ParseMovieClipInfo groups the
 * clips by object in m_sharedTargets, then reads each clip's placement and region from m_root. For
 * an object with several clips it calls Calc_DisplayInfo, which carries the effects of the earlier
 * clips into the later one's start. The clips must be bound in list order, because
 * Calc_DisplayInfo reads the baseInfo and region already filled in for the earlier ones. m_root
 * must be set, and the loops over clips and step heads end early once the work meter refuses a
 * charge.
 */
#include <algorithm>

#include "VuzOrev/character.h"
#include "VuzOrev/display_list.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_interface.h"
#include "docplayer/clip_end_state.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

namespace {

// The display objects listed in the summary.
constexpr int kListedObjects = 21;

void ShiftRegion(SwfClipRegion* region, float dx, float dy)
{
    region->x_min += dx;
    region->x_max += dx;
    region->y_min += dy;
    region->y_max += dy;
}

}  // namespace

void SwfPlayerImpl::LogClipState(const SwfPlayerClip* clip)
{
    const SwfClipRegion& r = clip->region;
    // Twips are divided by 20 to print pixels. The second pair is the region's width and height,
    // not its far corner.
    Log(false, "\t Clip[%d] range (%0.3f, %0.3f) - (%0.3f, %0.3f) (%s) - (%s)/(%s)/(%s)/(%s)", clip->number,
        r.x_min / 20, r.y_min / 20, (r.x_max - r.x_min) / 20, (r.y_max - r.y_min) / 20, clip->MovieClip.c_str(),
        clip->Type.c_str(), clip->Direction.c_str(), clip->Speed.c_str(), clip->Trigger.c_str());
    const swf_matrix& m = clip->baseInfo.m_matrix;
    Log(false, "\t\t matrix [%0.3f   %0.3f   %0.3f]   ", m.m_[0][0], m.m_[0][1], m.m_[0][2] / 20);
    Log(false, "\t\t        [%0.3f   %0.3f   %0.3f]   ", m.m_[1][0], m.m_[1][1], m.m_[1][2] / 20);
    const swf_cxform& cx = clip->baseInfo.m_cxform;
    Log(false, "\t\t cxform [%0.3f   %0.3f   %0.3f   %0.3f]   ", cx.m_[0][0], cx.m_[1][0], cx.m_[2][0], cx.m_[3][0]);
    Log(false, "\t\t        [%0.3f   %0.3f   %0.3f   %0.3f]   ", cx.m_[0][1], cx.m_[1][1], cx.m_[2][1], cx.m_[3][1]);
}

void SwfPlayerImpl::ParseMovieClipInfo()
{
    if (display_list* list = m_root->get_my_layer_dlist()) {
        Log(false, "display_object_info sum = (%d)", list->get_character_count());
        for (int i = 0; i < list->get_character_count() && i < kListedObjects; ++i) {
            if (const character* ch = list->get_character(i)) {
                Log(false, "\t display_object_info[%d] character(%s) depth(%d) clip_depth(%d)", i + 1,
                    ch->get_name().c_str(), ch->get_depth(), ch->get_clip_depth());
            }
        }
    }
    Log(false, "rootType = (%s)", rootType.c_str());
    Log(false, "rootSpeed = (%s)", rootSpeed.c_str());

    // The clips of each object animated more than once, in order.
    work_meter& work = current_work();
    for (const auto& clip : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        m_sharedTargets[clip->MovieClip].push_back(clip.get());
    }
    // Dropping objects with a single clip lets mere presence in the map mean "shared", which
    // Calc_DisplayInfo and YieldsToOtherClip rely on. The iterator comes from erase because the
    // erased one is no longer valid.
    for (auto it = m_sharedTargets.begin(); it != m_sharedTargets.end();)
        it = it->second.size() < 2 ? m_sharedTargets.erase(it) : std::next(it);

    for (const auto& owned : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        SwfPlayerClip* clip = owned.get();
        const display_info* info = m_root->get_my_layer_info(clip->MovieClip.c_str());
        if (info == nullptr)
            continue;
        // Starts from a fresh display_info so that nothing left from an earlier binding is
        // concatenated in.
        clip->baseInfo = display_info();
        clip->baseInfo.concatenate(*info);
        LogClipState(clip);
        SwfClipRegion& r = clip->region;
        // Has to come before Calc_DisplayInfo, which shifts this region; read afterwards, the
        // lookup would overwrite the shift.
        m_root->get_my_layer_rgn(clip->MovieClip.c_str(), r.x_min, r.y_min, r.x_max, r.y_max);
        if (m_sharedTargets.count(clip->MovieClip) != 0)
            Calc_DisplayInfo(clip->number, clip->MovieClip, &clip->baseInfo);
        LogClipState(clip);
    }
    Log(false, "autoPlay = (%s)", autoPlay ? "true" : "false");

    for (const SwfPlayerClip* head : m_stepHeads) {
        Log(false, "\tGroupHead____[%d]\t stepSum(%2d)-(%2d)-(%2d)  \tfrom_to(%d - %d)", head->number,
            head->ownLength, head->groupLength, head->stepLength, head->startStep, head->endStep);
        if (!work.charge(kClipTurns))
            break;
        auto logWith = [this, &work](const SwfPlayerClip* clip) {
            for (const SwfPlayerClip* with : clip->withChildren) {
                if (!work.charge(kClipTurns))
                    return;
                Log(false, "\t\t\tItem_[%d]\t stepSum(%2d)            \tfrom_to(%d - %d)", with->number,
                    with->ownLength, with->startStep, with->endStep);
            }
        };
        logWith(head);
        for (const SwfPlayerClip* after : head->afterChildren) {
            if (!work.charge(kClipTurns))
                break;
            Log(false, "\t\tRowHead__[%d]\t stepSum(%2d)-(%2d)        \tfrom_to(%d - %d)", after->number,
                after->ownLength, after->groupLength, after->startStep, after->endStep);
            logWith(after);
        }
    }
    // The movie's length is the latest end step: ends of 10, 45 and 30 give 45. Without clips
    // stepMovie keeps the value it had.
    if (!m_clips.empty()) {
        stepMovie = 0;
        for (const auto& clip : m_clips) {
            if (!work.charge(1))
                break;
            stepMovie = std::max(stepMovie, clip->endStep);
        }
    }
    Log(false, "stepEnter = (%d)", stepEnter);
    Log(false, "stepMovie = (%d)", stepMovie);
}

// Changes info and also the region and path of the clip with this number, going from its nearest
// earlier clip back to the first. An unshared name or an unknown number changes nothing; a refused
// charge returns with the nearer clips already applied.
void SwfPlayerImpl::Calc_DisplayInfo(int number, const std::string& name, display_info* info)
{
    const auto shared = m_sharedTargets.find(name);
    if (shared == m_sharedTargets.end())
        return;
    const std::vector<SwfPlayerClip*>& list = shared->second;
    // Each earlier clip of the object is applied (a turn or a scale about
    // its centre weighs as a clip visited), and a path moved point by point
    // for each.
    work_meter& work = current_work();
    size_t position = 0;
    while (position < list.size() && list[position]->number != number)
        ++position;
    if (position == list.size())
        return;
    SwfPlayerClip* x = list[position];
    const bool xIsPath = IsPathAnim(x->Type.c_str());
    bool pathMet = false;
    // Testing before decrementing keeps the unsigned index from wrapping: position 3 visits 2, 1,
    // 0, and position 0 visits nothing.
    for (size_t k = position; k-- > 0;) {
        if (!work.charge(kClipTurns + (xIsPath ? static_cast<int64_t>(x->path.size()) : 0)))
            return;
        const SwfPlayerClip* e = list[k];
        const swf_point centre(e->region.CenterX(), e->region.CenterY());
        const swf_matrix& b = e->baseInfo.m_matrix;
        // Scales are percentages, so 150 becomes 1.5. Requiring both to be non-zero also protects
        // the path division below.
        if (e->Type == "GrowShrink" && e->scaletoX != 0 && e->scaletoY != 0) {
            const float sx = e->scaletoX / 100;
            const float sy = e->scaletoY / 100;
            const swf_point d = CentreShift(b, ScaleMatrix(sx, sy), centre);
            info->m_matrix.m_[0][0] *= sx;
            info->m_matrix.m_[1][1] *= sy;
            info->m_matrix.m_[0][2] -= d.m_x;
            info->m_matrix.m_[1][2] -= d.m_y;
            ShiftRegion(&x->region, -d.m_x, -d.m_y);
            // Offsets are divided so that the scale cancels out: at 200% an offset of 30 becomes
            // 15, which the scale brings back to 30.
            if (xIsPath) {
                for (PathPoint& p : x->path) {
                    p.x /= sx;
                    p.y /= sy;
                }
            }
        } else if (e->Type == "Spin" && e->rotationto != 0) {
            const swf_matrix turn = RotationMatrix(e->rotationto);
            const swf_point d = CentreShift(b, turn, centre);
            info->m_matrix.concatenate(turn);
            info->m_matrix.m_[0][2] -= d.m_x;
            info->m_matrix.m_[1][2] -= d.m_y;
            ShiftRegion(&x->region, -d.m_x, -d.m_y);
            if (xIsPath) {
                // The offsets get the transposed turn, which is its inverse. With ca 0 and sa -1,
                // (10, 0) becomes (0, -10), which the turn brings back to (10, 0).
                const float ca = turn.m_[0][0];
                const float sa = turn.m_[0][1];
                for (PathPoint& p : x->path)
                    p = PathPoint{ca * p.x - sa * p.y, sa * p.x + ca * p.y};
            }
        } else if (!xIsPath) {
            // Only the nearest earlier motion path moves a clip that is no path itself.
            if (!pathMet && IsPathAnim(e->Type.c_str()) && e->path.size() >= 2) {
                // Path offsets are pixels and the matrix is in twips, so an end point of (30, -10)
                // adds 600 and -200. A path of fewer than two points does not count as met, and
                // the search goes on to older clips.
                const PathPoint& last = e->path.back();
                info->m_matrix.m_[0][2] += 20 * last.x;
                info->m_matrix.m_[1][2] += 20 * last.y;
                ShiftRegion(&x->region, 20 * last.x, 20 * last.y);
                pathMet = true;
            }
        } else if (e->Type == "Transparency") {
            // Reached only when x is itself a path, since the branch above takes all other clips.
            // Opacity carries over only with Forever, the same condition WriteClipEndState
            // applies.
            if (e->Forever)
                info->m_cxform = OpacityCxform(e->opacity);
        } else {
            ColourEndState(*e, &info->m_cxform);
        }
    }
}
