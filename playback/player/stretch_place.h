// Where in the recording the sound SoundTouch hands out stands. SoundTouch
// keeps no time: the pieces put in are noted by the input frame each
// begins at, and what is taken out is counted in input frames at the
// tempo, so that the time of each piece taken out comes from the
// recording's own time stamps: a stretch the recording lacks (a frame the
// recorder lost) moves the time of the sound after it, as at normal speed,
// and the place never drifts from the recording however long it plays.
// Where the recording's time jumps between two pieces put in (a stretch
// without sound the clock ran on through, a break of the recorder's
// clock), what is taken out is cut, so that no piece taken out spans it.
// One thread only (the player's sound thread).
#pragma once

#include <deque>

class CStretchPlace
{
public:
    explicit CStretchPlace(double sampleRate);

    // SoundTouch was emptied, or all put in has been taken out.
    void Clear();
    // A piece of `frames` frames of the recording from `start` went in.
    void Put(double start, unsigned frames);
    // How many frames taken out at `tempo` from the next one go on without
    // a jump in the recording's time; at least one.
    unsigned Continuous(double tempo) const;
    // The recording's time of the next `frames` frames taken out at
    // `tempo`.
    double Take(unsigned frames, double tempo);

private:
    struct Mark
    {
        double input;
        double start;
        // The recording's time jumps where this piece begins.
        bool jump;
    };

    // Drops the marks of the pieces the next frame taken out is past.
    void Forget();

    const double m_msPerFrame;
    // Pieces put in and not wholly taken out, oldest first.
    std::deque<Mark> m_marks;
    double m_input = 0;
    double m_taken = 0;
    // Where the last piece put in ends in the recording.
    double m_end = 0;
};
