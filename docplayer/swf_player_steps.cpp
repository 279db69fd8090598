#include <algorithm>
#include <cstdlib>

#include "VuzOrev/engine_context.h"
#include "docplayer/swf_player_impl.h"
#include "docplayer/swf_player_turns.h"

namespace {

bool IsWithPrevious(const SwfPlayerClip* clip)
{
    return clip->Trigger == "WithPrevious";
}

bool IsAfterPrevious(const SwfPlayerClip* clip)
{
    return clip->Trigger == "AfterPrevious";
}

// The longest own length of a clip and the clips that start with it.
int GroupLengthOf(const SwfPlayerClip* clip)
{
    int length = clip->ownLength;
    for (const SwfPlayerClip* with : clip->withChildren)
        length = std::max(length, with->ownLength);
    return length;
}

// Places a clip and its with-children at step t.
void PlaceAt(SwfPlayerClip* clip, int t)
{
    clip->startStep = t;
    clip->endStep = t + clip->ownLength;
    for (SwfPlayerClip* with : clip->withChildren) {
        with->startStep = t;
        with->endStep = t + with->ownLength;
    }
}

}  // namespace

void SwfPlayerImpl::CalcClipStep()
{
    work_meter& work = current_work();
    SwfPlayerClip* lastHead = nullptr;
    SwfPlayerClip* lastStarter = nullptr;
    for (const std::unique_ptr<SwfPlayerClip>& owned : m_clips) {
        if (!work.charge(kClipTurns))
            break;
        SwfPlayerClip* clip = owned.get();
        if (lastHead == nullptr) {
            // The first clip always heads a group; a trigger of its own means
            // the group needs no click.
            if (IsWithPrevious(clip) || IsAfterPrevious(clip))
                autoPlay = true;
        } else if (IsWithPrevious(clip)) {
            lastStarter->withChildren.push_back(clip);
            continue;
        } else if (IsAfterPrevious(clip)) {
            lastHead->afterChildren.push_back(clip);
            lastStarter = clip;
            continue;
        }
        m_stepHeads.push_back(clip);
        lastHead = lastStarter = clip;
    }
    ForEachInTree([this, &work](SwfPlayerClip* clip) {
        if (work.charge(kClipTurns))
            CalcClipSpeed(clip);
    });
    for (SwfPlayerClip* head : m_stepHeads) {
        if (!work.charge(1 + static_cast<int64_t>(head->withChildren.size() + head->afterChildren.size())))
            break;
        head->groupLength = GroupLengthOf(head);
        head->stepLength = head->groupLength;
        for (SwfPlayerClip* after : head->afterChildren) {
            after->groupLength = GroupLengthOf(after);
            head->stepLength += after->groupLength;
        }
    }
    int t = 0;
    for (SwfPlayerClip* head : m_stepHeads) {
        if (!work.charge(1 + static_cast<int64_t>(head->withChildren.size() + head->afterChildren.size())))
            break;
        PlaceAt(head, t);
        t += head->groupLength;
        for (SwfPlayerClip* after : head->afterChildren) {
            PlaceAt(after, t);
            t += after->groupLength;
        }
    }
}

void SwfPlayerImpl::CalcGroupClipMap()
{
    m_mapGroupByClip.clear();
    m_mapClipByGroup.clear();
    m_mapGroupByClip[0] = 0;
    m_mapClipByGroup[0] = 0;
    work_meter& work = current_work();
    int n = 0;
    int g = 0;
    for (SwfPlayerClip* head : m_stepHeads) {
        if (!work.charge(kClipTurns))
            break;
        VisitGroup(head, [&](SwfPlayerClip*) {
            if (!work.charge(kClipTurns))
                return;
            m_mapGroupByClip[n + 1] = g + 1;
            m_mapClipByGroup[g + 1] = n + 1;
            ++n;
        });
        ++g;
    }
    if (n > 0) {
        for (int k = 0; k <= n && work.charge(kClipTurns); ++k)
            Log(false, "\t m_mapGroupByClip[%d] = (%d)", k, m_mapGroupByClip[k]);
    }
    if (g >= 1) {
        for (int k = 0; k <= g && work.charge(kClipTurns); ++k)
            Log(false, "\t m_mapClipByGroup[%d] = (%d)", k, m_mapClipByGroup[k]);
    }
}

int SwfPlayerImpl::GetStepBeginByGroup(int index) const
{
    if (index < 0)
        return -stepEnter;
    if (index < static_cast<int>(m_stepHeads.size()))
        return m_stepHeads[static_cast<size_t>(index)]->startStep;
    return stepMovie;
}

int SwfPlayerImpl::GetStepEndByGroup(int index) const
{
    if (index < 0)
        return 0;
    if (index >= static_cast<int>(m_stepHeads.size()))
        return stepMovie;
    const SwfPlayerClip* head = m_stepHeads[static_cast<size_t>(index)];
    return head->startStep + head->stepLength;
}

int SwfPlayerImpl::GetGroupByStep(int step) const
{
    if (step < 0)
        return 0;
    if (step > stepMovie || m_stepHeads.empty())
        return GetGroupCount() - 1;
    work_meter& work = current_work();
    for (size_t i = 0; i < m_stepHeads.size() && work.charge(1); ++i) {
        const SwfPlayerClip* head = m_stepHeads[i];
        if (head->startStep <= step && step < head->startStep + head->stepLength)
            return static_cast<int>(i) + 1;
    }
    return GetGroupCount() - 1;
}

void SwfPlayerImpl::GotoGroup(int group, bool animated)
{
    if (!m_loaded) {
        Log(true, "GotoGroup SWF Not Ready");
        return;
    }
    const char* mode = animated ? "Animated" : "Direct";
    if (group < 0 || group >= GetGroupCount()) {
        CallKillTimer();
        if (group < 0) {
            m_windowBegin = m_step = 0;
            m_windowEnd = GetStepEndByGroup(0);
        } else {
            m_windowBegin = m_windowEnd = m_step = stepMovie;
        }
        ProcessChangeForDraw();
        Log(false, "GotoGroup (%d, %s) [Out_Of_Range] %s", group, mode, PosAndVisibleStr().c_str());
        return;
    }
    if (animated) {
        m_windowBegin = m_step = GetStepBeginByGroup(group - 1);
        m_windowEnd = GetStepEndByGroup(group - 1);
        ProcessChangeForDraw();
        Log(false, "GotoGroup (%d, %s) %s", group, mode, PosAndVisibleStr().c_str());
        CallSetTimer();
        return;
    }
    CallKillTimer();
    m_windowBegin = m_windowEnd = m_step = GetStepEndByGroup(group - 1);
    ProcessChangeForDraw();
    Log(false, "GotoGroup (%d, %s) %s", group, mode, PosAndVisibleStr().c_str());
}

void SwfPlayerImpl::GotoAnimation(int number, bool animated)
{
    engine_scope scope(&m_engine);
    const int group = m_mapGroupByClip[number];
    if (group >= GetGroupCount())
        return;
    Log(false, "GotoAnimation ->(%d)", number);
    GotoGroup(group, animated);
}

int SwfPlayerImpl::NextAnimation()
{
    engine_scope scope(&m_engine);
    const int group = GetGroupByStep(m_step - 1);
    if (group + 1 >= GetGroupCount())
        return -1;
    const int number = m_mapClipByGroup[group + 1];
    Log(false, "NextAnimation ->(%d)", number);
    GotoGroup(group + 1, true);
    return number;
}

int SwfPlayerImpl::PrevAnimation()
{
    engine_scope scope(&m_engine);
    const int group = GetGroupByStep(m_step - 1);
    if (group - 1 < 0)
        return -1;
    const int number = m_mapClipByGroup[group - 1];
    Log(false, "PrevAnimation ->(%d)", number);
    GotoGroup(group - 1, false);
    return number;
}

int SwfPlayerImpl::NextGroup()
{
    engine_scope scope(&m_engine);
    const int group = GetGroupByStep(m_step - 1);
    Log(false, "NextGroup (%d)->(%d)", group, group + 1);
    GotoGroup(group + 1, true);
    return group + 1;
}

int SwfPlayerImpl::PrevGroup()
{
    engine_scope scope(&m_engine);
    const int group = GetGroupByStep(m_step - 1);
    Log(false, "PrevGroup (%d)->(%d)", group, group - 1);
    GotoGroup(group - 1, false);
    return group - 1;
}

void SwfPlayerImpl::CallSetTimer()
{
    if (m_timerRunning)
        return;
    m_timerRunning = true;
    if (m_sink != nullptr)
        m_sink->OnSetTimer(this);
}

void SwfPlayerImpl::CallKillTimer()
{
    if (!m_timerRunning)
        return;
    m_timerRunning = false;
    if (m_sink != nullptr)
        m_sink->OnKillTimer(this);
}

void SwfPlayerImpl::CallOnTimer()
{
    engine_scope scope(&m_engine);
    m_step = std::min(std::max(m_step, m_windowBegin), m_windowEnd);
    if (m_step == m_windowEnd) {
        CallKillTimer();
        ProcessChangeForDraw();
        Log(false, "OnTimer %s", PosAndVisibleStr().c_str());
        TestAutoTrigger();
        return;
    }
    ++m_step;
    ProcessChangeForDraw();
    Log(false, "OnTimer %s", PosAndVisibleStr().c_str());
    if (m_step == m_windowEnd) {
        CallKillTimer();
        TestAutoTrigger();
    }
}

void SwfPlayerImpl::TestAutoTrigger()
{
    if (autoPlay && m_step == 0 && GetGroupCount() > 1)
        GotoGroup(1, true);
}

std::string SwfPlayerImpl::PosAndVisibleStr() const
{
    std::string text = "step(" + std::to_string(m_step) + ")/(" + std::to_string(m_windowBegin) + ")-(" +
                       std::to_string(m_windowEnd) + ")";
    if (m_visible.empty())
        return text;
    // Objects are named with a three-letter prefix and their number.
    work_meter& work = current_work();
    std::map<int, bool> byNumber;
    for (const auto& entry : m_visible) {
        if (!work.charge(kClipTurns))
            break;
        const std::string& name = entry.first;
        byNumber[atoi(name.size() > 3 ? name.c_str() + 3 : name.c_str())] = entry.second;
    }
    text += " clip_visible(";
    size_t digits = 0;
    for (const auto& entry : byNumber) {
        text += entry.second ? '1' : '0';
        ++digits;
        if (digits % 5 == 0 && digits != m_clips.size())
            text += '-';
    }
    return text + ")";
}
