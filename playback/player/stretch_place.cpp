/*
 * Turns frames taken out into input frames at the tempo and compares them with the frames put in,
 * both totals restarting together at Clear.
 */
#include "playback/player/stretch_place.h"

#include <cmath>
#include <limits>

namespace {

// Time stamps in whole milliseconds wander by one from the length of the
// sound before them.
constexpr double kJumpMs = 5;

}  // namespace

CStretchPlace::CStretchPlace(double sampleRate) : m_msPerFrame(sampleRate > 0 ? 1000.0 / sampleRate : 0) {}

void CStretchPlace::Clear()
{
    m_marks.clear();
    m_input = 0;
    m_taken = 0;
}

void CStretchPlace::Put(double start, unsigned frames)
{
    // Clear leaves m_end as it was, so the first mark after it is not compared with it.
    m_marks.push_back({m_input, start, !m_marks.empty() && std::abs(start - m_end) > kJumpMs});
    m_input += frames;
    m_end = start + frames * m_msPerFrame;
}

void CStretchPlace::Forget()
{
    // The last mark stays even when passed, so Take can still count on from it.
    while (m_marks.size() > 1 && m_marks[1].input <= m_taken) {
        m_marks.pop_front();
    }
}

unsigned CStretchPlace::Continuous(double tempo) const
{
    for (size_t i = 1; i < m_marks.size(); ++i) {
        if (m_marks[i].jump && m_marks[i].input > m_taken) {
            // With a jump 600 input frames ahead at tempo 1.5, 400 frames may be taken.
            return static_cast<unsigned>(std::max(1.0, std::ceil((m_marks[i].input - m_taken) / tempo)));
        }
    }
    return std::numeric_limits<unsigned>::max();
}

double CStretchPlace::Take(unsigned frames, double tempo)
{
    Forget();
    const double time = m_marks.empty() ? 0 : m_marks.front().start + (m_taken - m_marks.front().input) * m_msPerFrame;
    m_taken += frames * tempo;
    return time;
}
