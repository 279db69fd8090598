// Decoded sound of the recording not heard yet, with its place and its
// level, as decoded (before any change of speed): what has been handed on
// towards the audio output (a change of speed hands it over again at the
// new speed; the level said with the time heard is the one of the sound
// heard), or is held until the first picture shows. Not thread-safe: its
// owner guards it.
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
        // A silence played where the recording has no sound.
        bool silence;
    };

    // The output's format: bytes a millisecond, bytes a sample frame.
    CUnheardSound(double bytesPerMs, DWORD frameBytes);

    // A piece of the recording's sound, after those added before.
    void Add(Piece piece);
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
