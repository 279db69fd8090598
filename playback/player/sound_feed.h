// The recording's sound on its way from the reader to the application's
// audio output, on a thread of its own: it decodes the sound units in
// order, plays a silence where the recording has none, changes the speed
// through SoundTouch, and keeps the output about a second ahead of what is
// heard (kSoundLeadMs), handing on more as it plays. So the player's
// thread (the application's, which may be busy) never does that work nor
// waits on it, at any speed, through a change of speed, a start or a seek.
//
// The player's thread gives it the units and the controls. The clock of
// the session (CHeardClock), the sound given and not heard yet and the
// sink are shared under one lock, which every hand-over to the output
// takes as well: whenever either thread looks, the clock matches what the
// output holds; once a control has returned, no sound from before it
// reaches the output, and a sink let go is never called again. Decoding
// and SoundTouch's work, the thread's own, are done outside the lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/types.h"
#include "playback/player/heard_clock.h"
#include "playback/player/sound_stretch.h"
#include "playback/player/unheard_sound.h"

class IOfflinePlayerSink;
class IUniAudioDecoder;

class CSoundFeed
{
public:
    // 16-bit sound of that rate and channel count.
    CSoundFeed(DWORD sampleRate, DWORD channels);
    // Ends the thread; the decoder goes with it.
    ~CSoundFeed();
    CSoundFeed(const CSoundFeed&) = delete;
    CSoundFeed& operator=(const CSoundFeed&) = delete;

    // The player's thread, unless said otherwise.

    // The sink the sound goes to from now on; the one before is not called
    // after this returns.
    void SetSink(IOfflinePlayerSink* sink);
    // Decodes the units with this one from now on (null: none), and
    // destroys it at the end.
    void UseDecoder(IUniAudioDecoder* decoder);
    // Playback begins at `position` (a start, a seek, a stop): what was
    // given and what SoundTouch holds are forgotten, nothing is handed,
    // the clock starts again.
    void Restart(double position);
    // As Restart, for a seek: the output plays on what it holds until the
    // new place's first sound takes its place, so that a late thread is not
    // heard as a break; where the place has no sound at hand, it is let go
    // of at the thread's first look.
    void Seek(double position);
    // An audio unit of the recording, after those given before: its time
    // and its coded payload.
    void Add(DWORD time, std::string payload);
    // The reader has handed the recording over up to `time`.
    void Reached(double time);
    // The reader has handed the recording over to its end.
    void Ended();
    // Plays on at `speed`: the sound not heard yet is handed over again at
    // it, what the output holds going as the first of it takes its place.
    void Speed(double speed);
    void Pause(bool paused);
    // Holds the sound from now on until the first picture shows.
    void HoldForPicture();
    // The first picture, of `time`, shows (any thread): the sound held from
    // that time on goes to the output.
    void PictureShown(double time);
    // Since `tick` the first sound is awaited: TakeFirstSound says when it
    // went to the output.
    void AwaitFirstSound(DWORD tick);
    struct FirstSound
    {
        DWORD awaitedSince;
        DWORD went;
    };
    // Once the first sound awaited went; once.
    std::optional<FirstSound> TakeFirstSound();

    // The recording's time heard now.
    double Heard();
    // Sound given waits to go to the output.
    bool Waiting();
    // Everything given has gone to the output and has been heard.
    bool AllHeard();
    // Tells the sink the time heard, alone, once no piece of sound has
    // said it for `quietMs` and it has moved.
    void SayHeard(DWORD quietMs);

private:
    using Piece = CUnheardSound::Piece;
    // What the thread does next, decided under the lock.
    enum class Step { kWait, kDecode, kHand, kStretch, kEndSound };

    void Run();
    // kWait with `waitMs` 0: until something changes.
    Step NextStep(double& waitMs);
    // Decodes a step's share of the units outside the lock, then lets
    // what came out wait unless a restart came meanwhile.
    void Decode(std::unique_lock<std::mutex>& lock);
    // At 1x, hands a step's share of what waits on to the output.
    void HandShare();
    // At speed, puts a step's share (or the end of a sound) through
    // SoundTouch outside the lock, and hands on what came out unless a
    // restart or a change of speed came meanwhile.
    void Stretch(std::unique_lock<std::mutex>& lock, bool endOfSound);
    // Sound to hand on (what came out of SoundTouch, say): where in the
    // recording each piece begins, and its bytes.
    using Stretched = std::vector<std::pair<double, std::vector<BYTE>>>;
    // Puts the pieces (and the end of a sound) through SoundTouch.
    Stretched StretchWork(const std::vector<Piece>& given, bool endOfSound);

    // Under the lock:
    void RestartAt(double position);
    // The output lets go of what it holds, with no sound to take its place.
    void ResetOutput();
    // Makes a change of speed: the output's reset, the new speed's first
    // sound and the clock's change, together.
    void Respeed();
    // The new speed's first sound, up to kRespeedLeadMs of it, taken and
    // put through SoundTouch at once.
    Stretched StretchLead();
    // A step's share of what waits, given to SoundTouch from now.
    std::vector<Piece> TakeShare(bool endOfSound);
    // Hands on what came out of SoundTouch at `speed`, in one piece.
    void HandStretched(const Stretched& out, double speed);
    // Decoded sound waits to go on, a silence before it filled.
    void Decoded(Piece piece);
    // Hands a piece to the sink with the time heard then.
    void Hand(double start, const BYTE* pcm, DWORD length, double speed);
    // The clock notes a piece handed `now`.
    void Handed(double start, DWORD length, double speed, DWORD now);
    void Say(double heard, const BYTE* pcm, DWORD length, DWORD now);
    DWORD Queued() const;
    // The time heard now, the sound still on its way told to the clock.
    double Look(DWORD now);
    // Milliseconds of sound the output holds.
    double HeldMs(DWORD now);
    double ShareMs() const;

    const DWORD m_sampleRate;
    const DWORD m_channels;
    const double m_bytesPerMs;

    // Guards all below, up to the thread's own.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_paused = false;
    IOfflinePlayerSink* m_sink = nullptr;
    CHeardClock m_clock;
    double m_speed = 1.0;
    // A change of speed given and not made yet.
    bool m_respeeding = false;
    // The output still holds the sound from before a seek or a change of
    // speed, until the first sound after it takes its place: none of it is
    // counted as the session's.
    bool m_outputToReset = false;
    // Units not decoded yet, in order.
    struct Unit
    {
        DWORD time;
        std::string payload;
    };
    std::deque<Unit> m_units;
    // Where the units the thread decodes outside the lock begin.
    std::optional<double> m_decodingFrom;
    // Decoded, not handed on yet, in order.
    std::deque<Piece> m_ahead;
    // Handed on (to the output, or to SoundTouch on its way there) and not
    // heard yet.
    CUnheardSound m_unheard;
    bool m_holding = false;
    CUnheardSound m_beforePicture;
    // Where the decoded sound ends in the recording.
    double m_soundEnd = 0;
    double m_reached = 0;
    bool m_ended = false;
    // Each restart, and each change of speed, voids the work under way.
    uint64_t m_restarts = 0;
    uint64_t m_respeeds = 0;
    // SoundTouch holds sound given since the last end of a sound; given
    // and not through yet, and where in the recording that begins.
    bool m_stretchHolds = false;
    bool m_stretchWaiting = false;
    std::optional<double> m_stretchFrom;
    // A decoder given and not taken up by the thread yet.
    IUniAudioDecoder* m_newDecoder = nullptr;
    bool m_decoderChanged = false;
    // The time last said heard, and when.
    DWORD m_saidTime = 0;
    DWORD m_saidTick = 0;
    std::optional<DWORD> m_awaitedSince;
    std::optional<FirstSound> m_firstSound;

    // The thread's own.
    IUniAudioDecoder* m_decoder = nullptr;
    CSoundStretch m_stretch;
    // The restarts and changes of speed SoundTouch has started afresh at.
    uint64_t m_stretchRestarts = 0;
    uint64_t m_stretchRespeeds = 0;
    // Last: it starts once all the rest is made.
    std::thread m_thread;
};
