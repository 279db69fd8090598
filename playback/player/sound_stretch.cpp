/*
 * Queues sound, silences and end marks in one list, and on each Stretch call works through it from
 * the front, passing sound through SoundTouch and giving the results to the caller's callback.
 * Frames put in and taken out are counted in m_place as well, which supplies the time of each
 * piece, so the two are cleared together. Start has to run before the first Stretch, because only
 * it gives SoundTouch its rate and channel count.
 */
#include "playback/player/sound_stretch.h"

#include <algorithm>

namespace {

// The end of a sound pushed out is handed on in pieces of up to this many
// frames.
constexpr unsigned kEndFrames = 1024;

short Clip(float v)
{
    // Processing can overshoot the 16-bit range, and converting such a float to short is
    // undefined, so 40000 becomes 32767.
    return static_cast<short>(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : v));
}

}  // namespace

CSoundStretch::CSoundStretch(DWORD sampleRate, DWORD channels)
    : m_sampleRate(sampleRate), m_channels(std::max<DWORD>(channels, 1)), m_place(sampleRate)
{
}

void CSoundStretch::Start(double speed)
{
    Clear();
    m_speed = speed;
    m_soundTouch.setSampleRate(m_sampleRate);
    m_soundTouch.setChannels(m_channels);
    // SoundTouch takes the change in percent: speed 1.5 gives 50, and 1.0 gives 0.
    m_soundTouch.setTempoChange((speed - 1) * 100);
    m_soundTouch.setPitchSemiTones(0);
    m_soundTouch.setRateChange(0);
    m_soundTouch.setSetting(SETTING_USE_AA_FILTER, 1);
}

void CSoundStretch::Clear()
{
    m_soundTouch.clear();
    m_place.Clear();
    m_waiting.clear();
    m_sounding = false;
}

void CSoundStretch::Add(double start, const BYTE* pcm, DWORD length)
{
    // A trailing partial frame is dropped: in stereo, 10 bytes become 8. Stretch relies on whole
    // frames to make progress.
    const DWORD bytes = length / (m_channels * 2) * m_channels * 2;
    if (bytes > 0) {
        m_waiting.push_back({Part::kSound, start, std::vector<BYTE>(pcm, pcm + bytes), 0, 0});
        m_sounding = true;
    }
}

void CSoundStretch::AddSilence(double start, DWORD length)
{
    EndSound();
    const unsigned frames = length / (m_channels * 2);
    if (frames > 0) {
        m_waiting.push_back({Part::kSilence, start, {}, 0, frames});
    }
}

void CSoundStretch::EndSound()
{
    if (m_sounding) {
        m_waiting.push_back({Part::kEndOfSound, 0, {}, 0, 0});
        m_sounding = false;
    }
}

double CSoundStretch::GoesOnAt(const Part& part) const
{
    return part.start + part.done / (m_channels * 2) * 1000.0 / m_sampleRate;
}

std::optional<double> CSoundStretch::WaitingFrom() const
{
    for (const Part& part : m_waiting) {
        if (part.kind != Part::kEndOfSound) {
            return GoesOnAt(part);
        }
    }
    return std::nullopt;
}

void CSoundStretch::Stretch(const Hand& hand)
{
    const size_t frameBytes = m_channels * 2;
    // The budget counts input frames, so it grows with the speed: at 48000 Hz and 2x, 9600 frames
    // go in for 100 ms of output. Silences and end marks cost nothing, but wait once the budget is
    // spent.
    auto frames = static_cast<unsigned>(kStepMs * m_speed * m_sampleRate / 1000);
    while (frames > 0 && !m_waiting.empty()) {
        Part& part = m_waiting.front();
        if (part.kind == Part::kEndOfSound) {
            PushOut(hand);
        } else if (part.kind == Part::kSilence) {
            // Silence sped up is silence: no SoundTouch work, and heard
            // whole however late the steps after it come.
            HandSilence(part.start, part.silent, hand);
        } else {
            const unsigned put =
                static_cast<unsigned>(std::min<size_t>(frames, (part.pcm.size() - part.done) / frameBytes));
            const short* samples = reinterpret_cast<const short*>(part.pcm.data() + part.done);
            m_in.assign(samples, samples + put * m_channels);
            m_place.Put(GoesOnAt(part), put);
            m_soundTouch.putSamples(m_in.data(), put);
            // What comes out, in pieces no longer than what went in.
            TakeOut(put, hand);
            frames -= put;
            part.done += put * frameBytes;
            if (part.done < part.pcm.size()) {
                continue;
            }
        }
        m_waiting.pop_front();
    }
}

void CSoundStretch::PushOut(const Hand& hand)
{
    m_soundTouch.flush();
    TakeOut(kEndFrames, hand);
    // All that went in has come out.
    m_soundTouch.clear();
    m_place.Clear();
}

void CSoundStretch::HandSilence(double start, unsigned frames, const Hand& hand)
{
    // A silence of 48000 frames at 2x becomes 24000; one too short to leave a frame is skipped.
    m_pcm.assign(static_cast<size_t>(frames / m_speed) * m_channels, 0);
    if (!m_pcm.empty()) {
        hand(start, reinterpret_cast<const BYTE*>(m_pcm.data()), static_cast<DWORD>(m_pcm.size() * 2));
    }
}

void CSoundStretch::TakeOut(unsigned most, const Hand& hand)
{
    m_out.resize(most * m_channels);
    m_pcm.resize(m_out.size());
    // Continuous never returns 0, so a zero from receiveSamples means SoundTouch has nothing
    // ready. Take must then count exactly the n frames received.
    while (const unsigned n = m_soundTouch.receiveSamples(m_out.data(), std::min(most, m_place.Continuous(m_speed)))) {
        std::transform(m_out.begin(), m_out.begin() + n * m_channels, m_pcm.begin(), Clip);
        hand(m_place.Take(n, m_speed), reinterpret_cast<const BYTE*>(m_pcm.data()), n * m_channels * 2);
    }
}
