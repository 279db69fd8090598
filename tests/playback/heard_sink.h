// The recorded-session player heard as the application hears it: a player
// sink whose sound goes into the library's audio output, played by the
// platform's renderer stand-in, which a thread of the sink pulls as a
// device does, in real time: a 20 ms block every 20 ms, each due by the
// time the two blocks held ahead of it have played, keeping every sample
// heard. Where the output keeps a pull past those two blocks (a look at
// what it holds, then its write callback), the block comes late and that
// much silence is heard, but for what the machine held off meanwhile the
// threads the pull waits on: the pulling thread, the renderer's, and the
// player's thread and its sound thread, which take the output's lock as
// they look at it and hand sound over. The rest of a pull that came late
// is the machine's (the device's thread woken late, this host's own
// work), after which the device plays on as one held off would. Each
// callback is noted with the samples heard by then, so that a test can
// tell what was heard when it came, and how long the machine held the
// player's threads off meanwhile: the one that makes the sink and the
// sound thread (the first other thread that looks at the output). Any
// thread may call the sink. 16 kHz mono.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/audio_output.h"
#include "tests/playback/player_sink.h"
#include "tests/support/held_off_meter.h"

class HeardSink : public PlayerSink
{
public:
    static constexpr int kRate = 16000;
    static constexpr size_t kSamplesPerMs = kRate / 1000;

    // A callback, the samples heard when it came and when it came. A time
    // said is what the player read when it last asked what the output
    // holds: `looked` is what had been heard then. A piece of sound's
    // bytes, and whether it came on the player's thread.
    struct Note
    {
        std::string what;
        DWORD time;
        size_t heard;
        size_t looked;
        HeldOffMeter::Clock::time_point at;
        size_t bytes;
        bool onPlayersThread;
    };

    // The notes in the order the callbacks came; any thread adds them.
    class NoteLog
    {
    public:
        void Add(Note note);
        size_t size() const;
        Note operator[](size_t i) const;
        // The notes whose name begins so, from the `since`th on.
        std::vector<Note> Named(const std::string& prefix, size_t since) const;

    private:
        mutable std::mutex m_mutex;
        std::vector<Note> m_notes;
    };

    HeardSink();
    ~HeardSink() override;
    HeardSink(const HeardSink&) = delete;
    HeardSink& operator=(const HeardSink&) = delete;

    // Runs the main thread (the player's) until `done`; the device plays on
    // by itself.
    bool PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The main thread does nothing for so long (a busy application): the
    // device plays on meanwhile.
    void StallMainThread(std::chrono::milliseconds stall);
    // Keeps the main thread from running, as a busy machine may: the
    // device plays on meanwhile, and the hold counts as held off.
    void HoldMainThread(std::chrono::milliseconds hold);
    // Keeps the device from pulling so long before its next pull, as a
    // busy machine may; the hold counts as held off.
    void HoldDevice(std::chrono::milliseconds hold);
    // The next time a thread other than the player's (the sound feed's)
    // looks at the output or lets it go, it waits so long first, as a
    // thread the machine does not run: the device plays on meanwhile.
    void HoldSoundThread(std::chrono::milliseconds hold) { m_soundThreadHold = hold.count(); }
    // Whether the thread took the hold asked for: it waits in it, or did.
    bool SoundThreadHoldTaken() const { return m_soundThreadHold == 0; }
    // The same, once the output was let go of (a change of speed, a seek)
    // and took sound again: the thread held as it goes on from there.
    void HoldSoundThreadAfterTheNextReset(std::chrono::milliseconds hold) { m_holdAfterReset = hold.count(); }
    // The same, from the next seek on: the thread's next look after the
    // player said the seek.
    void HoldSoundThreadFromTheNextSeek(std::chrono::milliseconds hold) { m_holdAtSeek = hold.count(); }
    // The same, the next time the thread lets the output's sound go: once
    // it went, or before the sound that takes its place where the two go
    // in one step.
    void HoldSoundThreadAsItLetsTheOutputGo(std::chrono::milliseconds hold) { m_holdAtLetGo = hold.count(); }

    // The notes of callbacks whose name begins so, from the `since`th on.
    std::vector<Note> Notes(const std::string& prefix, size_t since = 0) const { return notes.Named(prefix, since); }
    // Every sample heard so far, and how many.
    std::vector<int16_t> Heard() const;
    size_t HeardCount() const;
    // The results OnInit brought, the recording's length it gave, and the
    // stops: read so, not from PlayerSink's members, as the player may call
    // from any thread.
    std::vector<int> Inits() const;
    DWORD TotalTime() const;
    int Stops() const;
    // The first sample heard, from `from` on, that none of the sound the
    // output held before a reset or an in-place hand-over plays at: where
    // the output first let its sound go from there (`from` where it did
    // not). The device takes blocks ahead, so some of that sound may be
    // heard after a control.
    size_t LetGoFrom(size_t from) const;
    // Each gap heard in words: where, how long, and how late its pull came.
    std::vector<std::string> GapsHeard() const;
    // The silence the device played at each gap: from and to, in samples heard.
    std::vector<std::pair<size_t, size_t>> GapSilences() const;

    void OnInit(int nResult, BYTE bVideo, DWORD dwTotalTime, const CDocumentPageInfo* pPages, int nPageCount,
                BYTE bSwf) override;
    void OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume) override;
    void OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight) override;
    void OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                const std::string& strPath) override;
    void OnAnnotaion(DWORD dwTimeStamp, const char* szText) override;
    void OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout) override;
    void OnChat(const char* szChat) override;
    void OnSeek(DWORD dwTimeStamp) override;
    void OnStop() override;
    int OnGetAudioQueueLen() override;
    DWORD OnGetAudioDataSize() override;
    CxAudioOutput* GetAudioOutput() override { return &m_output; }
    void MuteAudio(bool bMute) override { m_output.SetMute(bMute); }
    void OnAudioReset() override;
    void OnAudioInPlace(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume) override;

    // How long between `from` and `to` the machine held off the player's
    // thread or its sound thread: what the kernel says either stood ready
    // to run without running, or the thread holding a lock it waited on
    // stood so, or, as the player's thread looked at the output while a
    // pull was under way, the device's thread and the renderer's; and the
    // holds above. Never what the player slept, waited on otherwise or
    // worked.
    double HeldMs(HeldOffMeter::Clock::time_point from, HeldOffMeter::Clock::time_point to) const;
    // How much of `lateMs` that what was heard at `sample` came late by the
    // machine held the player off: the same, over that stretch before the
    // device played the sample.
    double HeldBefore(size_t sample, double lateMs) const;
    // How far the time said in the audio note stood behind `heardMs`, the
    // recording's time heard when the callback came (`rate` milliseconds of
    // it a millisecond), less what the machine held the player off between
    // its look at the output and the callback; negative when ahead.
    double SaidBehindMs(const Note& said, double heardMs, double rate = 1) const;
    // How long the machine held the device off between the samples `from`
    // and `to` while the output held nothing: a clock that runs on through
    // a silence in real time is that much ahead of what was heard there.
    double DryHeldMs(size_t from, size_t to) const;

    // Every callback, noted as it came.
    NoteLog notes;

private:
    using Clock = HeldOffMeter::Clock;

    // Values one thread appends and any thread reads, neither waiting on
    // the other: room for a fixed number, the count told once they are
    // written.
    template <class T>
    class AppendOnly
    {
    public:
        explicit AppendOnly(size_t room) : m_values(new T[room]), m_room(room) {}
        // Dropped once there is no room.
        void Append(const T* values, size_t count)
        {
            const size_t at = m_count.load(std::memory_order_relaxed);
            if (count <= m_room - at) {
                std::copy_n(values, count, m_values.get() + at);
                m_count.store(at + count, std::memory_order_release);
            }
        }
        size_t size() const { return m_count.load(std::memory_order_acquire); }
        // The first size() are written.
        const T* begin() const { return m_values.get(); }

    private:
        const std::unique_ptr<T[]> m_values;
        const size_t m_room;
        std::atomic<size_t> m_count{0};
    };

    // A stretch of time, and how long of it the machine held the player
    // off, spread evenly over it.
    struct Held
    {
        Clock::time_point from;
        Clock::time_point to;
        Clock::duration length;
    };
    // A block played: when it was pulled, and the samples heard with it.
    struct PlayedBlock
    {
        Clock::time_point at;
        size_t heard;
    };
    // A pull the machine held off from an empty output: where, how long.
    struct DryHeld
    {
        size_t sample;
        double heldMs;
    };
    // A pull that came late, where it was heard, and how much of it the
    // machine held off.
    struct Gap
    {
        size_t sample;
        double lateMs;
        double heldMs;
    };

    // The device: pulls the renderer in real time until the sink goes.
    void Play();
    // The run-queue wait so far of the device's thread, the renderer's, the
    // player's and its sound thread (none: 0).
    std::chrono::nanoseconds PullStood(pid_t sound) const;
    // Waits for the device to finish the pull under way, the `pulls`th.
    void AwaitThePull(uint64_t pulls);
    // The sound thread waits out the hold asked of it (HoldSoundThread).
    void HoldIfAsked();
    // Sound handed over: added to the output, or in place of what it held.
    void Took(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume, bool inPlace);
    // A block pulled then, `lateMs` after it was due, `heldMs` of that by
    // the machine.
    void Played(const std::vector<uint8_t>& block, Clock::time_point at, double lateMs, double heldMs, bool dry);
    // The first thread other than the player's to look at the output or
    // hand sound over is its sound thread: from now on it is metered.
    void NoteSoundThread();
    // Notes where the output let go of its sound: what the device plays
    // from here on is none of it.
    void NoteLetGo();
    // Notes a callback as it comes, with what the device has played by
    // then.
    void Remember(const std::string& what, DWORD time, size_t bytes = 0);

    CxAudioOutput m_output;
    HeldOffMeter m_heldOff;
    std::atomic<pid_t> m_soundThread{0};
    mutable std::mutex m_soundMutex;
    std::unique_ptr<HeldOffMeter> m_soundHeldOff;
    const std::thread::id m_playersThread;
    const pid_t m_playersTid;
    // The device keeps what it played so that it never waits on the test
    // or the player, as a device does not.
    AppendOnly<int16_t> m_heard;
    AppendOnly<PlayedBlock> m_playedBlocks;
    AppendOnly<DryHeld> m_dryHeld;
    // The device's pulls begun and ended: odd while one is under way.
    std::atomic<uint64_t> m_pulls{0};
    std::atomic<pid_t> m_device{0};
    pid_t m_renderer = 0;
    // The samples heard when the player last asked what the output holds.
    std::atomic<size_t> m_heardAtLook{0};
    mutable std::mutex m_mutex;
    std::vector<Held> m_held;
    std::vector<size_t> m_letGo;
    mutable std::mutex m_gapsMutex;
    std::vector<Gap> m_gaps;
    std::atomic<int64_t> m_deviceHoldMs{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_soundThreadHold{0};
    std::atomic<int64_t> m_holdAfterReset{0};
    std::atomic<int64_t> m_holdAtSeek{0};
    std::atomic<int64_t> m_holdAtLetGo{0};
    std::atomic<bool> m_holdOnSound{false};
    std::thread m_playing;
};

// Where a tone sets in after at least 30 ms of quiet, in samples, from
// `from` on (the start counts as quiet).
std::vector<size_t> ToneOnsets(const std::vector<int16_t>& samples, size_t from = 0);

// The marks of the "marked" recording (make_recording.py): one every half
// second, a tone at its start, the first at the recording's 23 ms (its
// sound begins one AAC frame late).
constexpr double kMarkEveryMs = 500;
constexpr double kFirstMarkMs = 1024 * 1000.0 / 44100;

// The marks as heard: where each set in and the recording's time it
// stands for. Which mark it is its pitch tells, among those near the time
// the player said it heard then (`audio`: the player's "audio" notes). A
// tone a gap's silence cut (`gaps`: GapSilences) is one mark: the gap is
// told as such.
struct HeardMark
{
    size_t sample;
    double time;
};
std::vector<HeardMark> HeardMarks(const std::vector<int16_t>& samples, const std::vector<HeardSink::Note>& audio,
                                  const std::vector<std::pair<size_t, size_t>>& gaps);
// The marks the sink heard.
inline std::vector<HeardMark> HeardMarks(const HeardSink& sink)
{
    return HeardMarks(sink.Heard(), sink.Notes("audio"), sink.GapSilences());
}
// Whether `after` is the mark right after `before` in the recording (their
// times, sums of doubles, differ in the last bits).
inline bool OneAfterTheOther(const HeardMark& before, const HeardMark& after)
{
    return std::abs(after.time - before.time - kMarkEveryMs) < 1;
}
// The recording's time heard at `sample`, and the milliseconds of it heard
// a millisecond there, between two marks heard one after the other in the
// recording at the speed of the marks around them; a negative time where
// none brackets it so (a seek, a change of speed).
struct HeardMoment
{
    double time;
    double rate;
};
HeardMoment HeardAt(const std::vector<HeardMark>& marks, size_t sample);
// A stretch of silence heard: how long, in whole milliseconds, and the
// sample that ends it.
struct QuietHeard
{
    double ms;
    size_t end;
};
// The longest stretch of silence in the samples from `from` to `to`.
QuietHeard LongestQuiet(const std::vector<int16_t>& samples, size_t from, size_t to);

// How far what the player hands over may stray from the sound heard, in
// milliseconds of sound (at speed, that much more of the recording): a time
// said from the sound heard as it came; a picture or an event before its
// sound (SoundTouch's splicing and the marks' edges let the sound stray
// 40 ms); an event after it (50 ms and a sync step) and the longest wait
// for the next picture, each besides what the machine held the player off
// meanwhile.
struct HeardStrays
{
    double saidMs = 50;
    double aheadMs = 40;
    double eventBehindMs = 70;
    double pictureGapMs = 150;
};
// What strays so, judged by the marks heard, of the times said, the
// pictures and the `events` named; `checked` counts the times said that
// the marks bracket.
std::vector<std::string> StraysFromTheSound(const HeardSink& sink, const std::vector<HeardMark>& marks,
                                            const std::vector<std::string>& events, size_t& checked,
                                            const HeardStrays& strays = HeardStrays());
