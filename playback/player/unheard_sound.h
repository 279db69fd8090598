// Decoded sound of the recording not heard yet, with its place and its
// level, as decoded (before any change of speed): what the player has
// handed on towards the audio output (a change of speed hands it over
// again at the new speed; the level said with the time heard is the one of
// the sound heard), or holds until its first picture shows. The player's
// thread only.
#pragma once

#include <deque>
#include <vector>

#include "base/types.h"

class CUnheardSound
{
public:
    struct Piece
    {
        double start;
        std::vector<BYTE> pcm;
        WORD level;
    };

    // The output's format: bytes a millisecond, bytes a sample frame.
    CUnheardSound(double bytesPerMs, DWORD frameBytes);

    // The recording's sound from `start`.
    void Add(double start, const BYTE* pcm, DWORD length, WORD level);
    // The sound before `time` has been heard.
    void HeardUpTo(double time);
    // The level of the sound at `time`; 0 where there is none.
    WORD LevelAt(double time) const;
    // The sound from `time` on, the piece it falls in cut there at a whole
    // frame; none of it is kept.
    std::vector<Piece> TakeFrom(double time);
    void Clear();

private:
    double End(const Piece& piece) const;

    const double m_bytesPerMs;
    const DWORD m_frameBytes;
    std::deque<Piece> m_pieces;
};
