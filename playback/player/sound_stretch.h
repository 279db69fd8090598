// The recording's sound played faster or slower, its pitch kept:
// SoundTouch changes its tempo. What is given waits in order and goes
// through SoundTouch a step's share at a time, so that its owner hands the
// output its sound step by step, as it plays; what comes out goes on with
// the recording's time it begins at. At the end of a sound (no sound
// follows for a while, or a silence does) what SoundTouch still holds of
// it is pushed out, so that it is heard right after the sound before it,
// not after the stretch that follows; a silence needs no SoundTouch and
// goes on whole. One thread only (the player's sound thread).
#pragma once

#include <SoundTouch.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "base/types.h"
#include "playback/player/stretch_place.h"

class CSoundStretch
{
public:
    // A piece that came out: the recording's time it begins at, its bytes.
    using Hand = std::function<void(double start, const BYTE* pcm, DWORD length)>;

    // 16-bit samples of that rate and channel count.
    CSoundStretch(DWORD sampleRate, DWORD channels);

    // Plays at `speed` from now on, nothing given.
    void Start(double speed);
    // Lets go of what waits and what SoundTouch holds.
    void Clear();
    // The recording's sound from `start` waits to go through.
    void Add(double start, const BYTE* pcm, DWORD length);
    // The recording is silent from `start` for `length` bytes' worth: the
    // sound before it ends there.
    void AddSilence(double start, DWORD length);
    // No sound follows what was given: what SoundTouch holds of its end
    // comes out after it.
    void EndSound();
    // Sound given waits to go through.
    bool Waiting() const { return !m_waiting.empty(); }
    // Sound was given since the last end of a sound: SoundTouch may hold
    // some of it.
    bool Sounding() const { return m_sounding; }
    // Where the first sound (or silence) waiting begins in the recording;
    // none waits.
    std::optional<double> WaitingFrom() const;
    // Puts a step's share of what waits through SoundTouch and hands on
    // all that comes out.
    void Stretch(const Hand& hand);

    // A step's share: as much as the output plays in a tenth of a
    // second.
    static constexpr double kStepMs = 100;

private:
    // What was given and has not gone on yet.
    struct Part
    {
        enum Kind { kSound, kSilence, kEndOfSound } kind;
        double start;
        // The sound, and how much of it went through.
        std::vector<BYTE> pcm;
        size_t done;
        // The silence's frames.
        unsigned silent;
    };

    // Where in the recording the part goes on.
    double GoesOnAt(const Part& part) const;
    // Hands on what SoundTouch has let out, in pieces of up to `most`
    // frames.
    void TakeOut(unsigned most, const Hand& hand);
    // Pushes out what SoundTouch holds, and hands it on.
    void PushOut(const Hand& hand);
    // Hands on a silence of the recording's `frames` frames, sped up.
    void HandSilence(double start, unsigned frames, const Hand& hand);

    const DWORD m_sampleRate;
    const DWORD m_channels;
    soundtouch::SoundTouch m_soundTouch;
    CStretchPlace m_place;
    double m_speed = 1.0;
    std::deque<Part> m_waiting;
    // Sound was given since the last end of a sound.
    bool m_sounding = false;
    std::vector<float> m_in;
    std::vector<float> m_out;
    std::vector<short> m_pcm;
};
