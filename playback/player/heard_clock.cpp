#include "playback/player/heard_clock.h"

#include <algorithm>
#include <cstdint>

namespace {

// Milliseconds from `from` to `to` on the wrapping tick.
double Since(DWORD from, DWORD to)
{
    return static_cast<double>(static_cast<int32_t>(to - from));
}

}  // namespace

CHeardClock::CHeardClock(double bytesPerMs) : m_bytesPerMs(bytesPerMs) {}

void CHeardClock::Restart(double position, DWORD now)
{
    m_pieces.clear();
    m_unheardBytes = 0;
    m_end = position;
    m_reached = position;
    m_reachedAny = false;
    m_onItsWay.reset();
    m_restartTick = now;
    m_heard = position;
    m_dryAt = 0;
    m_pausedFor = 0;
    m_paused = false;
}

void CHeardClock::Reached(double time, DWORD now)
{
    if (!m_reachedAny) {
        m_reachedAny = true;
        m_dryAt = std::max(m_dryAt, Elapsed(now));
    }
    m_reached = std::max(m_reached, time);
}

double CHeardClock::Elapsed(DWORD now) const
{
    return Since(m_restartTick, m_paused ? m_pausedAt : now) - m_pausedFor;
}

void CHeardClock::Respeed(double position, double speed, DWORD now)
{
    m_pieces.clear();
    m_unheardBytes = 0;
    m_end = position;
    m_onItsWay.reset();
    // The output is empty from now.
    m_dryAt = Elapsed(now);
    m_speed = speed;
}

void CHeardClock::OnItsWay(std::optional<double> start)
{
    m_onItsWay = start;
}

void CHeardClock::Pause(bool paused, DWORD now)
{
    if (paused == m_paused) {
        return;
    }
    if (paused) {
        m_pausedAt = now;
    } else {
        m_pausedFor += Since(m_pausedAt, now);
    }
    m_paused = paused;
}

double CHeardClock::Unheard(DWORD queued, DWORD now)
{
    const double elapsed = Elapsed(now);
    if (queued > 0) {
        m_dryAt = elapsed + queued / m_bytesPerMs;
    }
    const double unheard =
        std::min(m_unheardBytes, queued > 0 ? queued : std::max(0.0, m_dryAt - elapsed) * m_bytesPerMs);
    // What has been heard leaves the front.
    double heard = m_unheardBytes - unheard;
    while (!m_pieces.empty() && heard >= m_pieces.front().bytes) {
        heard -= m_pieces.front().bytes;
        m_pieces.pop_front();
    }
    if (!m_pieces.empty()) {
        Piece& front = m_pieces.front();
        front.bytes -= heard;
        front.start += heard * front.msPerByte;
    }
    m_unheardBytes = unheard;
    return unheard;
}

double CHeardClock::RunOn(double elapsed) const
{
    const double ranOn = m_end + std::max(0.0, elapsed - m_dryAt) * m_speed;
    return std::max(m_end, std::min({ranOn, m_reached, m_onItsWay.value_or(ranOn)}));
}

double CHeardClock::Heard(DWORD queued, DWORD now)
{
    const double heard = Unheard(queued, now) > 0 ? m_pieces.front().start : RunOn(Elapsed(now));
    // Sound that begins a little before the end of the sound before it (the
    // recorder's time stamps wander), or after the clock ran on to where a
    // late piece begins, is not heard as going back.
    m_heard = std::max(m_heard, heard);
    return m_heard;
}

double CHeardClock::HandedEnd(DWORD queued, DWORD now)
{
    return Unheard(queued, now) > 0 ? m_end : RunOn(Elapsed(now));
}

bool CHeardClock::AllHeard(DWORD queued, DWORD now)
{
    return Unheard(queued, now) == 0;
}

double CHeardClock::HeldMs(DWORD queued, DWORD now)
{
    return Unheard(queued, now) / m_bytesPerMs;
}

void CHeardClock::Handed(double start, DWORD bytes, double speed, DWORD now)
{
    if (bytes == 0) {
        return;
    }
    // After a silence the output plays it from now.
    m_dryAt = std::max(m_dryAt, Elapsed(now)) + bytes / m_bytesPerMs;
    m_pieces.push_back({start, static_cast<double>(bytes), speed / m_bytesPerMs});
    m_unheardBytes += bytes;
    m_end = start + bytes * speed / m_bytesPerMs;
}
