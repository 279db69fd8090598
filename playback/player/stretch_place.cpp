#include "playback/player/stretch_place.h"

CStretchPlace::CStretchPlace(double sampleRate) : m_msPerFrame(sampleRate > 0 ? 1000.0 / sampleRate : 0) {}

void CStretchPlace::Clear()
{
    m_marks.clear();
    m_input = 0;
    m_taken = 0;
}

void CStretchPlace::Put(double start, unsigned frames)
{
    m_marks.push_back({m_input, start});
    m_input += frames;
}

double CStretchPlace::Take(unsigned frames, double tempo)
{
    // The piece the next frame taken out was put in with.
    while (m_marks.size() > 1 && m_marks[1].input <= m_taken) {
        m_marks.pop_front();
    }
    const double time = m_marks.empty() ? 0 : m_marks.front().start + (m_taken - m_marks.front().input) * m_msPerFrame;
    m_taken += frames * tempo;
    return time;
}
