#include "playback/player/sound_feed.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "media/codec/uni_audio_decoder.h"
#include "playback/player/offline_player.h"
#include "playback/reader/sound_lead.h"

namespace {

// A gap in the recording's sound up to this long is played as silence. The
// clock runs on through a silence with the reader: a longer gap is one it
// stood in, while a reader waiting for data handed nothing over, and is
// jumped.
constexpr double kMaxFilledGapMs = 10000;
// The recorder's time stamps wander by a few milliseconds.
constexpr double kGapToleranceMs = 30;
// The reader hands the recording over ahead of its time in the order it
// was recorded, sound and pictures close together: once it has handed
// over this far past where the sound ends, none follows for a while.
constexpr double kSoundEndedMs = 200;
// While the output holds its lead, the thread looks again no sooner.
constexpr double kLeastWaitMs = 10;
// A step of SoundTouch this long is worth a warning.
constexpr DWORD kSlowStretchMs = 10;
// A change to a speed SoundTouch makes hands the output this much of it at
// once: a loaded machine may hold the thread a while right after it.
constexpr double kRespeedLeadMs = 300;

}  // namespace

CSoundFeed::CSoundFeed(DWORD sampleRate, DWORD channels)
    : m_sampleRate(sampleRate),
      m_channels(std::max<DWORD>(channels, 1)),
      m_bytesPerMs(m_channels * m_sampleRate * 2 / 1000.0),
      m_clock(m_bytesPerMs),
      m_unheard(m_bytesPerMs, m_channels * 2),
      m_beforePicture(m_bytesPerMs, m_channels * 2),
      m_stretch(sampleRate, m_channels),
      m_thread([this] { Run(); })
{
}

CSoundFeed::~CSoundFeed()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (IUniAudioDecoder* decoder : {m_decoder, m_newDecoder}) {
        if (decoder) {
            DestroyUniAudioDecode(decoder);
        }
    }
}

void CSoundFeed::SetSink(IOfflinePlayerSink* sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
}

void CSoundFeed::UseDecoder(IUniAudioDecoder* decoder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One the thread has not taken up yet was never used.
    if (m_newDecoder) {
        DestroyUniAudioDecode(m_newDecoder);
    }
    m_newDecoder = decoder;
    m_decoderChanged = true;
    m_wake.notify_all();
}

void CSoundFeed::Restart(double position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RestartAt(position);
}

void CSoundFeed::Seek(double position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RestartAt(position);
    m_outputToReset = true;
}

void CSoundFeed::RestartAt(double position)
{
    m_outputToReset = false;
    m_units.clear();
    m_decodingFrom.reset();
    m_ahead.clear();
    m_unheard.Clear();
    m_beforePicture.Clear();
    m_soundEnd = position;
    m_reached = position;
    m_ended = false;
    // A seek plays on, paused before or not.
    m_paused = false;
    m_stretchHolds = false;
    m_stretchWaiting = false;
    m_stretchFrom.reset();
    m_clock.Restart(position, get_tick_count());
    ++m_restarts;
    m_wake.notify_all();
}

void CSoundFeed::Add(DWORD time, std::string payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_units.push_back({time, std::move(payload)});
    m_wake.notify_all();
}

void CSoundFeed::Reached(double time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock.Reached(time, get_tick_count());
    m_reached = std::max(m_reached, time);
    // At speed SoundTouch may hold the end of a sound no other follows.
    if (m_stretchHolds) {
        m_wake.notify_all();
    }
}

void CSoundFeed::Ended()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_wake.notify_all();
}

void CSoundFeed::Speed(double speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread makes the change (Respeed): the output plays on at the old
    // speed until then, so that a late thread is not heard as a break.
    m_speed = speed;
    m_respeeding = true;
    ++m_respeeds;
    m_wake.notify_all();
}

void CSoundFeed::Pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock.Pause(paused, get_tick_count());
    m_paused = paused;
    m_wake.notify_all();
}

void CSoundFeed::HoldForPicture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

void CSoundFeed::PictureShown(double time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_holding) {
        return;
    }
    m_holding = false;
    // Sound comes ahead of its time: what is of the picture's time on is
    // heard with it, what the clock has passed meanwhile never.
    m_beforePicture.HeardUpTo(Look(get_tick_count()));
    for (Piece& piece : m_beforePicture.TakeFrom(time)) {
        Decoded(std::move(piece));
    }
    m_wake.notify_all();
}

void CSoundFeed::AwaitFirstSound(DWORD tick)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_awaitedSince = tick;
    m_firstSound.reset();
}

std::optional<CSoundFeed::FirstSound> CSoundFeed::TakeFirstSound()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_firstSound, std::nullopt);
}

double CSoundFeed::Heard()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Look(get_tick_count());
}

bool CSoundFeed::Waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_units.empty() || !m_ahead.empty() || m_stretchWaiting;
}

bool CSoundFeed::AllHeard()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_units.empty() && m_ahead.empty() && !m_stretchHolds && !m_stretchWaiting &&
           m_clock.AllHeard(Queued(), get_tick_count());
}

void CSoundFeed::SayHeard(DWORD quietMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const DWORD now = get_tick_count();
    if (now - m_saidTick < quietMs) {
        return;
    }
    const double heard = Look(now);
    if (static_cast<DWORD>(heard) != m_saidTime) {
        Say(heard, nullptr, 0, now);
    }
}

void CSoundFeed::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_decoderChanged) {
            if (m_decoder) {
                DestroyUniAudioDecode(m_decoder);
            }
            m_decoder = std::exchange(m_newDecoder, nullptr);
            m_decoderChanged = false;
        }
        if (m_respeeding) {
            Respeed();
            continue;
        }
        // No sound at hand to take the place of the sound before a seek or a
        // change of speed: that sound goes now.
        if (m_outputToReset && m_units.empty() && m_ahead.empty() && !m_stretchWaiting && !m_stretchHolds) {
            ResetOutput();
        }
        if (m_stretchRestarts != m_restarts || m_stretchRespeeds != m_respeeds) {
            m_stretch.Start(m_speed);
            m_stretchRestarts = m_restarts;
            m_stretchRespeeds = m_respeeds;
        }
        double waitMs = 0;
        switch (NextStep(waitMs)) {
        case Step::kDecode:
            Decode(lock);
            break;
        case Step::kHand:
            HandShare();
            break;
        case Step::kStretch:
            Stretch(lock, false);
            break;
        case Step::kEndSound:
            Stretch(lock, true);
            break;
        case Step::kWait:
            if (waitMs > 0) {
                m_wake.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(waitMs * 1000)));
            } else {
                m_wake.wait(lock);
            }
            break;
        }
    }
}

CSoundFeed::Step CSoundFeed::NextStep(double& waitMs)
{
    if (m_stretchWaiting) {
        return Step::kStretch;
    }
    const bool atSpeed = m_speed != 1;
    if (atSpeed && m_stretchHolds && m_units.empty() && m_ahead.empty() &&
        (m_ended || m_reached > m_soundEnd + kSoundEndedMs)) {
        return Step::kEndSound;
    }
    if (m_units.empty() && m_ahead.empty()) {
        return Step::kWait;
    }
    const double held = HeldMs(get_tick_count());
    if (held >= kSoundLeadMs) {
        // A paused output plays nothing: the resume wakes the thread.
        waitMs = m_paused ? 0 : std::max(kLeastWaitMs, held - kSoundLeadMs);
        return Step::kWait;
    }
    const double ahead = m_ahead.empty() ? 0 : m_ahead.back().start - m_ahead.front().start;
    if (!m_units.empty() && ahead < ShareMs()) {
        return Step::kDecode;
    }
    return atSpeed ? Step::kStretch : Step::kHand;
}

void CSoundFeed::Decode(std::unique_lock<std::mutex>& lock)
{
    // A step's share of the recording; stamps that go back (a break of the
    // recorder's clock) end it.
    std::vector<Unit> units;
    const DWORD first = m_units.front().time;
    while (!m_units.empty() && m_units.front().time - first <= ShareMs()) {
        units.push_back(std::move(m_units.front()));
        m_units.pop_front();
    }
    const uint64_t restarts = m_restarts;
    m_decodingFrom = first;
    lock.unlock();
    std::vector<Piece> decoded;
    for (Unit& unit : units) {
        unsigned char* pcm = nullptr;
        unsigned int length = 0;
        unsigned short level = 0;
        if (m_decoder && !unit.payload.empty() &&
            m_decoder->Decode(reinterpret_cast<unsigned char*>(&unit.payload[0]), static_cast<int>(unit.payload.size()),
                              pcm, length, level) == RV_OK &&
            pcm && length > 0) {
            decoded.push_back({static_cast<double>(unit.time), std::vector<BYTE>(pcm, pcm + length), level, false});
        }
    }
    lock.lock();
    m_decodingFrom.reset();
    if (restarts != m_restarts) {
        return;
    }
    for (Piece& piece : decoded) {
        Decoded(std::move(piece));
    }
}

void CSoundFeed::Decoded(Piece piece)
{
    const DWORD now = get_tick_count();
    if (m_holding) {
        m_beforePicture.Add(std::move(piece));
        m_beforePicture.HeardUpTo(Look(now));
        return;
    }
    const double end = std::max(m_soundEnd, m_clock.HandedEnd(Queued(), now));
    const double gap = piece.start - end;
    if (gap > kGapToleranceMs && gap <= kMaxFilledGapMs) {
        // The recording has no sound there (the presenter was silent): the
        // output plays as much silence, so that the clock goes through it
        // with the output and the sound after it comes at its time.
        const DWORD frameBytes = m_channels * 2;
        const auto frames = static_cast<size_t>(gap * m_sampleRate / 1000);
        m_ahead.push_back({end, std::vector<BYTE>(frames * frameBytes), 0, true});
    }
    m_soundEnd = piece.start + piece.pcm.size() / m_bytesPerMs;
    m_ahead.push_back(std::move(piece));
}

void CSoundFeed::HandShare()
{
    const double share = ShareMs();
    double given = 0;
    while (!m_ahead.empty() && given < share) {
        // Still on its way as the clock is read for it.
        Piece& piece = m_ahead.front();
        given += piece.pcm.size() / m_bytesPerMs;
        Hand(piece.start, piece.pcm.data(), static_cast<DWORD>(piece.pcm.size()), 1.0);
        m_unheard.Add(std::move(piece));
        m_ahead.pop_front();
    }
}

void CSoundFeed::Respeed()
{
    m_respeeding = false;
    const DWORD now = get_tick_count();
    const double heard = Look(now);
    // The sound from the place heard goes again at the new speed, so that
    // the change is heard at once, pictures and events with it. SoundTouch
    // starts afresh: what it held is among the sound again.
    std::vector<Piece> again = m_unheard.TakeFrom(heard);
    m_ahead.insert(m_ahead.begin(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
    m_stretchHolds = false;
    m_stretchWaiting = false;
    m_stretchFrom.reset();
    m_stretch.Start(m_speed);
    m_stretchRestarts = m_restarts;
    m_stretchRespeeds = m_respeeds;
    // Its first sound is made under the lock: what the output holds at the
    // old speed goes only as that sound takes its place, the clock changing
    // with them, so the output is never empty between the two.
    Stretched first;
    if (m_speed != 1) {
        first = StretchLead();
    }
    m_outputToReset = true;
    m_clock.Respeed(heard, m_speed, get_tick_count());
    if (m_speed != 1) {
        HandStretched(first, m_speed);
    } else {
        HandShare();
    }
}

CSoundFeed::Stretched CSoundFeed::StretchLead()
{
    Stretched lead;
    double made = 0;
    while (made < kRespeedLeadMs) {
        const std::vector<Piece> given = TakeShare(false);
        Stretched out = StretchWork(given, false);
        m_stretchWaiting = m_stretch.Waiting();
        if (given.empty() && out.empty()) {
            break;
        }
        for (auto& piece : out) {
            made += piece.second.size() / m_bytesPerMs;
            lead.push_back(std::move(piece));
        }
    }
    return lead;
}

std::vector<CSoundFeed::Piece> CSoundFeed::TakeShare(bool endOfSound)
{
    // What SoundTouch is given is handed on: a change of speed finds it
    // among the sound not heard yet.
    std::vector<Piece> given;
    const double share = ShareMs();
    double taken = 0;
    while (!endOfSound && !m_stretchWaiting && !m_ahead.empty() && taken < share) {
        taken += m_ahead.front().pcm.size() / m_bytesPerMs;
        given.push_back(m_ahead.front());
        m_unheard.Add(std::move(m_ahead.front()));
        m_ahead.pop_front();
    }
    if (!given.empty()) {
        m_stretchFrom = given.front().start;
        m_stretchWaiting = true;
    }
    return given;
}

CSoundFeed::Stretched CSoundFeed::StretchWork(const std::vector<Piece>& given, bool endOfSound)
{
    if (endOfSound) {
        m_stretch.EndSound();
    }
    for (const Piece& piece : given) {
        const auto length = static_cast<DWORD>(piece.pcm.size());
        if (piece.silence) {
            m_stretch.AddSilence(piece.start, length);
        } else {
            m_stretch.Add(piece.start, piece.pcm.data(), length);
        }
    }
    Stretched out;
    const DWORD start = get_tick_count();
    m_stretch.Stretch([&](double from, const BYTE* pcm, DWORD length) {
        out.emplace_back(from, std::vector<BYTE>(pcm, pcm + length));
    });
    if (get_tick_count() - start > kSlowStretchMs) {
        RV_LOG_WARN_THIS("SoundTouch handle too slow,diff time =" << get_tick_count() - start);
    }
    return out;
}

void CSoundFeed::HandStretched(const Stretched& out, double speed)
{
    // In one hand-over, so that the output never holds a part of it alone;
    // what SoundTouch was given stays on its way as the clock is read for
    // it.
    if (!out.empty()) {
        std::vector<BYTE> pcm;
        for (const auto& piece : out) {
            pcm.insert(pcm.end(), piece.second.begin(), piece.second.end());
        }
        const DWORD now = get_tick_count();
        Say(Look(now), pcm.data(), static_cast<DWORD>(pcm.size()), now);
        for (const auto& [start, bytes] : out) {
            Handed(start, static_cast<DWORD>(bytes.size()), speed, now);
        }
    }
    m_stretchWaiting = m_stretch.Waiting();
    m_stretchFrom = m_stretch.WaitingFrom();
    m_stretchHolds = m_stretch.Sounding();
}

void CSoundFeed::Stretch(std::unique_lock<std::mutex>& lock, bool endOfSound)
{
    const std::vector<Piece> given = TakeShare(endOfSound);
    const uint64_t restarts = m_restarts;
    const uint64_t respeeds = m_respeeds;
    const double speed = m_speed;
    lock.unlock();
    const Stretched out = StretchWork(given, endOfSound);
    lock.lock();
    // A restart or a change of speed starts SoundTouch afresh.
    if (restarts != m_restarts || respeeds != m_respeeds) {
        return;
    }
    HandStretched(out, speed);
}

void CSoundFeed::Hand(double start, const BYTE* pcm, DWORD length, double speed)
{
    const DWORD now = get_tick_count();
    Say(Look(now), pcm, length, now);
    Handed(start, length, speed, now);
}

void CSoundFeed::Handed(double start, DWORD length, double speed, DWORD now)
{
    m_clock.Handed(start, length, speed, now);
    if (m_awaitedSince) {
        m_firstSound = FirstSound{*m_awaitedSince, now};
        m_awaitedSince.reset();
    }
}

void CSoundFeed::Say(double heard, const BYTE* pcm, DWORD length, DWORD now)
{
    m_saidTime = static_cast<DWORD>(heard);
    m_saidTick = now;
    // The first sound of a seek's place or of a new speed takes the place
    // of the sound before.
    const bool inPlace = pcm != nullptr && m_outputToReset;
    if (inPlace) {
        m_outputToReset = false;
    }
    if (m_sink == nullptr) {
        return;
    }
    const WORD level = m_unheard.LevelAt(heard);
    if (inPlace) {
        m_sink->OnAudioInPlace(m_saidTime, pcm, length, level);
    } else {
        m_sink->OnAudio(m_saidTime, pcm, length, level);
    }
}

DWORD CSoundFeed::Queued() const
{
    return m_sink && !m_outputToReset ? m_sink->OnGetAudioDataSize() : 0;
}

void CSoundFeed::ResetOutput()
{
    m_outputToReset = false;
    if (m_sink) {
        m_sink->OnAudioReset();
    }
}

double CSoundFeed::Look(DWORD now)
{
    // The clock runs on no further than the sound still on its way, in
    // order: in SoundTouch, decoded, being decoded, given.
    std::optional<double> onItsWay = m_stretchFrom;
    if (!onItsWay && !m_ahead.empty()) {
        onItsWay = m_ahead.front().start;
    }
    if (!onItsWay) {
        onItsWay = m_decodingFrom;
    }
    if (!onItsWay && !m_units.empty()) {
        onItsWay = m_units.front().time;
    }
    m_clock.OnItsWay(onItsWay);
    const double heard = m_clock.Heard(Queued(), now);
    m_unheard.HeardUpTo(heard);
    return heard;
}

double CSoundFeed::HeldMs(DWORD now)
{
    return m_clock.HeldMs(Queued(), now);
}

double CSoundFeed::ShareMs() const
{
    return CSoundStretch::kStepMs * m_speed;
}
