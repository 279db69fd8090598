// The recording's time of the sound the application hears: the one clock
// of a recorded session, which its pictures and events follow. The player
// notes each piece of sound it hands to the audio output (where in the
// recording it begins, its bytes, and the speed it was played at) and asks
// the output how much it still holds: the sound heard is at the head of
// what it holds. An output that takes no sound (none built, or one that
// drops it) is taken to play in real time what it was given. Where no
// sound is left to hear (a gap, a silent stretch, a recording without
// sound) the clock runs on at the speed from where the sound ended, but
// never past what the reader has handed over, nor past sound on its way to
// the output: a reader that is behind holds it, and so does sound that
// waits to be decoded or sped up. Not thread-safe: its owner guards it.
#pragma once

#include <deque>
#include <optional>

#include "base/types.h"

class CHeardClock
{
public:
    // The output plays this many bytes a millisecond.
    explicit CHeardClock(double bytesPerMs);

    // Playback begins at `position` (a start, a seek): nothing handed,
    // nothing heard, not paused.
    void Restart(double position, DWORD now);
    // The reader has handed over the recording up to `time`; the clock
    // begins to run on when the first of it comes.
    void Reached(double time, DWORD now);
    // The output let go of all it held (a change of speed): the sound goes
    // on from `position`, handed over again at `speed`, at which the
    // recording also runs where it has no sound.
    void Respeed(double position, double speed, DWORD now);
    // While paused the clock stands.
    void Pause(bool paused, DWORD now);
    // Sound of the recording from `start` (none: no sound) is on its way
    // to the output and not handed over yet.
    void OnItsWay(std::optional<double> start);

    // The recording's time heard now, while the output holds `queued`
    // bytes; it never goes back between restarts.
    double Heard(DWORD queued, DWORD now);
    // Where the sound handed over ends; where nothing is left to hear, the
    // time the clock stands at.
    double HandedEnd(DWORD queued, DWORD now);
    // Everything handed over has been heard.
    bool AllHeard(DWORD queued, DWORD now);
    // Milliseconds the output takes to play what it holds of the sound
    // handed over.
    double HeldMs(DWORD queued, DWORD now);
    // A piece of sound went to the output: the recording from `start`,
    // `bytes` of it played at `speed`.
    void Handed(double start, DWORD bytes, double speed, DWORD now);

private:
    struct Piece
    {
        double start;
        double bytes;
        double msPerByte;
    };

    // The bytes handed over and not yet heard: as the output says, or as
    // real-time playing from the hand-over would leave them.
    double Unheard(DWORD queued, DWORD now);
    // Where the clock runs on to with nothing left to hear.
    double RunOn(double now) const;
    // Milliseconds since the restart, standing still while paused.
    double Elapsed(DWORD now) const;

    const double m_bytesPerMs;
    // What the output holds, oldest first; the first may be partly heard.
    std::deque<Piece> m_pieces;
    double m_unheardBytes = 0;
    // The recording's time where the sound handed over ends.
    double m_end = 0;
    DWORD m_restartTick = 0;
    // When the output would have played everything handed over, and the
    // time paused before, in milliseconds since the restart.
    double m_dryAt = 0;
    double m_pausedFor = 0;
    double m_reached = 0;
    bool m_reachedAny = false;
    std::optional<double> m_onItsWay;
    double m_speed = 1.0;
    // The time last found heard.
    double m_heard = 0;
    bool m_paused = false;
    DWORD m_pausedAt = 0;
};
