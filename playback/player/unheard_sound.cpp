/*
 * Keeps pieces in the order added and works out each one's end from its byte count; HeardUpTo
 * drops them from the front, and TakeFrom moves what is left to its caller.
 */
#include "playback/player/unheard_sound.h"

#include <algorithm>
#include <iterator>
#include <utility>

CUnheardSound::CUnheardSound(double bytesPerMs, DWORD frameBytes)
    : m_bytesPerMs(bytesPerMs), m_frameBytes(std::max<DWORD>(frameBytes, 1))
{
}

double CUnheardSound::End(const Piece& piece) const
{
    return piece.start + piece.pcm.size() / m_bytesPerMs;
}

void CUnheardSound::Add(Piece piece)
{
    if (!piece.pcm.empty()) {
        m_pieces.push_back(std::move(piece));
    }
}

void CUnheardSound::HeardUpTo(double time)
{
    // A piece only partly heard stays whole, so its level can still be looked up.
    while (!m_pieces.empty() && End(m_pieces.front()) <= time) {
        m_pieces.pop_front();
    }
}

WORD CUnheardSound::LevelAt(double time) const
{
    for (const Piece& piece : m_pieces) {
        if (piece.start <= time && time < End(piece)) {
            return piece.level;
        }
    }
    return 0;
}

std::vector<CUnheardSound::Piece> CUnheardSound::TakeFrom(double time)
{
    HeardUpTo(time);
    std::vector<Piece> taken(std::make_move_iterator(m_pieces.begin()), std::make_move_iterator(m_pieces.end()));
    m_pieces.clear();
    if (!taken.empty() && taken.front().start < time) {
        Piece& first = taken.front();
        // Rounds down to a whole frame: at 192 bytes a millisecond and 4 a frame, a cut 10.01 ms
        // in removes 480 frames, 1920 bytes, and the start moves by 10 ms.
        const size_t frames = static_cast<size_t>((time - first.start) * m_bytesPerMs) / m_frameBytes;
        const size_t cut = std::min(first.pcm.size(), frames * m_frameBytes);
        first.pcm.erase(first.pcm.begin(), first.pcm.begin() + static_cast<long>(cut));
        first.start += cut / m_bytesPerMs;
    }
    return taken;
}

void CUnheardSound::Clear()
{
    m_pieces.clear();
}
