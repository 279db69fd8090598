// The control tags of a timeline's frames as a definition reads them: one
// list a frame, and the frame that newly read tags join (the show-frame tags
// read so far). Tools write fewer frames in the header than they show (ffmpeg
// writes 0 when it cannot go back), so the list grows to hold every frame
// that is shown or given tags.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

class execute_tag;

class frame_playlist
{
public:
    // Empty lists for frame_count frames; reading starts at frame 0.
    void reset(int frame_count)
    {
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
        hold_loading_frame();
        m_frames[static_cast<size_t>(m_loading_frame)].push_back(tag);
    }

    const std::vector<execute_tag*>& frame(int index) const
    {
        assert(index >= 0 && index < frame_count());
        return m_frames[static_cast<size_t>(index)];
    }

private:
    void hold_loading_frame()
    {
        if (m_loading_frame >= frame_count())
            m_frames.resize(static_cast<size_t>(m_loading_frame) + 1);
    }

    std::vector<std::vector<execute_tag*>> m_frames;
    int m_loading_frame = 0;
};
