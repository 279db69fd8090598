// The control tags of a timeline's frames as a definition reads them: one
// list a frame, and the frame that newly read tags join (the show-frame tags
// read so far). Tools write fewer frames in the header than they show (ffmpeg
// writes 0 when it cannot go back), so the list grows to hold every frame
// that is shown or given tags. Every frame is charged to the page's budget.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"

class execute_tag;

class frame_playlist
{
public:
    // Empty lists for frame_count frames (none once the operation's work
    // meter stops); reading starts at frame 0.
    void reset(int frame_count)
    {
        if (!current_work().charge(frame_count * k_read_frame_turns))
            frame_count = 0;
        current_page_budget().take(int64_t(frame_count) * k_frame_bytes);
        m_frames.assign(static_cast<size_t>(frame_count), std::vector<execute_tag*>());
        m_loading_frame = 0;
    }

    int frame_count() const { return static_cast<int>(m_frames.size()); }
    int loading_frame() const { return m_loading_frame; }
    void show_frame()
    {
        hold_loading_frame();
        ++m_loading_frame;
    }

    void add(execute_tag* tag)
    {
        current_page_budget().take(sizeof(tag));
        hold_loading_frame();
        m_frames[static_cast<size_t>(m_loading_frame)].push_back(tag);
    }

    const std::vector<execute_tag*>& frame(int index) const
    {
        assert(index >= 0 && index < frame_count());
        return m_frames[static_cast<size_t>(index)];
    }

private:
    static constexpr int64_t k_frame_bytes = sizeof(std::vector<execute_tag*>);

    void hold_loading_frame()
    {
        if (m_loading_frame < frame_count())
            return;
        current_page_budget().take((m_loading_frame + 1 - frame_count()) * k_frame_bytes);
        m_frames.resize(static_cast<size_t>(m_loading_frame) + 1);
    }

    std::vector<std::vector<execute_tag*>> m_frames;
    int m_loading_frame = 0;
};
