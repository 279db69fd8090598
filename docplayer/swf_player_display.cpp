#include <set>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_interface.h"
#include "docplayer/clip_end_state.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

void SwfPlayerImpl::ParseClipFirstVisible()
{
    work_meter& work = current_work();
    for (const auto& clip : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        m_firstVisible[clip->MovieClip] = true;
    }
    // Only an object's first clip decides: an entrance starts it hidden,
    // unless that clip takes a visible object off the page.
    std::set<std::string> seen;
    for (const auto& clip : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        if (!seen.insert(clip->MovieClip).second)
            continue;
        m_firstVisible[clip->MovieClip] = IsEntranceAnim(clip->Type.c_str()) ? clip->IsExit : true;
    }
    m_visible = m_firstVisible;
    Log(false, "ParseClipFirstVisible %s", PosAndVisibleStr().c_str());
}

void SwfPlayerImpl::ProcessChangeForDraw()
{
    work_meter& work = current_work();
    const int t = m_step;
    m_rootMasks.clear();
    if (stepEnter > 0)
        BuildRootMask();

    // Steps 0 ... t, each clip showing its object once begun and hiding it
    // once it has left: whatever a clip writes at an earlier step it writes
    // again at t, so the clips' writes at t alone, in order, decide.
    m_visible = m_firstVisible;
    for (const auto& clip : m_clips) {
        if (t < 0 || !work.charge(kClipTurns))
            break;
        if (clip->startStep < t)
            m_visible[clip->MovieClip] = true;
        if (clip->IsExit && t >= clip->endStep)
            m_visible[clip->MovieClip] = false;
    }
    if (m_root != nullptr) {
        for (const auto& clip : m_clips) {
            if (!work.charge(kClipTurns))
                break;
            m_root->hide_my_layer(clip->MovieClip.c_str(), m_visible[clip->MovieClip]);
        }
    }

    if (m_windowBegin < m_windowEnd && m_windowBegin <= t && t <= m_windowEnd) {
        ForEachInTree([this](SwfPlayerClip* clip) { BuildClipMask(clip); });
    } else {
        m_clipMasks.clear();
        if (m_root != nullptr) {
            for (const auto& clip : m_clips) {
                if (!work.charge(kClipTurns))
                    break;
                m_root->clear_my_layer_mask(clip->MovieClip.c_str());
            }
        }
    }

    for (const auto& clip : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        if (!clip->IsRunningAt(t))
            WriteClipEndState(clip.get(), t);
    }
    if (m_sink != nullptr)
        m_sink->NeedDraw(this);
}

bool SwfPlayerImpl::YieldsToOtherClip(const SwfPlayerClip* clip, int t) const
{
    const auto shared = m_sharedTargets.find(clip->MovieClip);
    if (shared == m_sharedTargets.end())
        return false;
    const std::vector<SwfPlayerClip*>& list = shared->second;
    // Clips sharing an object each look at all of them.
    if (!current_work().charge(static_cast<int64_t>(list.size())))
        return true;
    size_t c = 0;
    while (c < list.size() && list[c]->number != clip->number)
        ++c;
    // An earlier clip still to come or in its window owns the object, and
    // so does a later one that has begun.
    for (size_t e = c; e-- > 0;) {
        if (list[e]->startStep >= t || (list[e]->startStep <= t && t <= list[e]->endStep))
            return true;
    }
    for (size_t l = c + 1; l < list.size(); ++l) {
        if (list[l]->endStep <= t || (list[l]->startStep <= t && t <= list[l]->endStep))
            return true;
    }
    return false;
}

void SwfPlayerImpl::WriteClipEndState(SwfPlayerClip* clip, int t)
{
    if (YieldsToOtherClip(clip, t))
        return;
    display_info state = clip->baseInfo;
    if (t >= clip->endStep) {
        const std::string& type = clip->Type;
        const swf_point centre(clip->region.CenterX(), clip->region.CenterY());
        if (IsPathAnim(type.c_str())) {
            if (clip->path.size() >= 2) {
                swf_matrix move;
                move.m_[0][2] = 20 * clip->path.back().x;
                move.m_[1][2] = 20 * clip->path.back().y;
                state.m_matrix.concatenate(move);
            }
        } else if (type == "Spin") {
            if (clip->rotationto != 0)
                TransformAboutCentre(&state.m_matrix, RotationMatrix(clip->rotationto), centre);
        } else if (type == "GrowShrink") {
            if (clip->scaletoX != 0 && clip->scaletoY != 0)
                TransformAboutCentre(&state.m_matrix, ScaleMatrix(clip->scaletoX / 100, clip->scaletoY / 100),
                                     centre);
        } else if (type == "Transparency") {
            if (clip->Forever)
                state.m_cxform = OpacityCxform(clip->opacity);
        } else if (type == "FlashBulb") {
            TransformAboutCentre(&state.m_matrix, ScaleMatrix(1, 1), centre);
            state.m_cxform = swf_cxform::identity;
        } else {
            ColourEndState(*clip, &state.m_cxform);
        }
    }
    if (m_root != nullptr)
        m_root->set_my_layer_info(clip->MovieClip.c_str(), &state);
}
